#include "Schema.h"

#include "ComponentError.h"
#include "DatabaseLocation.h"
#include "Rights.h"
#include "SqlSession.h"

namespace velmora {

namespace {

const QString kApplication = QStringLiteral("VelmoraUI");

// The movements' sums of each product are read from an index that holds
// NUMBER, so that no movement row is visited; where the engine keeps them,
// PRODUCTSTOCK holds them outright (see SqlEngine::stockSumKeeping()).
QStringList stockSums(const SqlEngine& d)
{
    QStringList step{
        QStringLiteral("CREATE INDEX STOCK_PRODUCT_NUMBER ON STOCK (PRODUCTID, DELETEDFLAG, "
                       "CONFIRMEDFLAG, NUMBER)"),
        QStringLiteral("DROP INDEX STOCK_PRODUCT"),
    };
    if (d.keepsStockSums())
        step << d.stockSumKeeping();
    return step;
}

// Every record's VERSION, which each change moves on (the optimistic check
// of a save), and each table's change sequence: CHANGESEQ is the table's
// counter when the row last changed, so that a list reads only the rows
// changed since it last looked. The database keeps both, whoever writes.
QStringList versioningStep(const SqlEngine& d)
{
    const QString integer = d.integerType();
    QStringList step{
        QStringLiteral("CREATE TABLE VELMORA_CHANGES (TABLENAME %1 NOT NULL PRIMARY KEY, "
                       "SEQ %2 NOT NULL)")
            .arg(d.textType(), d.bigIntegerType()),
    };
    for (const char* name : {"CUSTOMER", "PRODUCT", "STOCK"}) {
        const QString table = QString::fromLatin1(name);
        step << QStringLiteral("INSERT INTO VELMORA_CHANGES (TABLENAME, SEQ) VALUES ('%1', 0)")
                    .arg(table)
             << QStringLiteral("ALTER TABLE %1 ADD COLUMN VERSION %2 NOT NULL DEFAULT 0")
                    .arg(table, integer)
             << QStringLiteral("ALTER TABLE %1 ADD COLUMN CHANGESEQ %2 NOT NULL DEFAULT 0")
                    .arg(table, d.bigIntegerType())
             << QStringLiteral("CREATE INDEX %1_CHANGESEQ ON %1 (CHANGESEQ)").arg(table)
             << d.rowVersioning(table);
    }
    return step;
}

// The products (by ID) a movement has left, moved to another product or
// removed, with the STOCK table's change sequence then: a list of products
// reads such a product's STOCK and BACKORDER again although no movement
// names it now.
QStringList movedFromStep(const SqlEngine& d)
{
    return QStringList{QStringLiteral("CREATE TABLE VELMORA_MOVEDFROM (ID %1 NOT NULL "
                                      "PRIMARY KEY, CHANGESEQ %2 NOT NULL)")
                           .arg(d.integerType(), d.bigIntegerType())} +
           d.movedFromTracking();
}

// The history of the records ------------------------------------------------

// Every change of a customer, product or stock movement, one row a changed
// field, written by the database's own triggers only: who and when (the
// change's stamps), the field, and its values before and after as text.
// VERSION is the record's version the change made, which orders a record's
// changes; CHANGEDATE is what pruning by age reads.
QStringList historyStep(const SqlEngine& d)
{
    QStringList step{
        QStringLiteral("CREATE TABLE VELMORA_HISTORY (%1, TABLENAME %2 NOT NULL, "
                       "RECORDID %3 NOT NULL, VERSION %3 NOT NULL, CHANGEDATE %4 NOT NULL, "
                       "LOGIN %2 NOT NULL, FIELD %2 NOT NULL, OLDVALUE %2, NEWVALUE %2)")
            .arg(d.identityColumn(), d.textType(), d.integerType(), d.dateTimeType()),
        QStringLiteral("CREATE INDEX VELMORA_HISTORY_RECORD ON VELMORA_HISTORY "
                       "(TABLENAME, RECORDID, VERSION)"),
        QStringLiteral("CREATE INDEX VELMORA_HISTORY_DATE ON VELMORA_HISTORY (CHANGEDATE)"),
    };
    for (const history::Table& table : history::tables())
        step << d.historyKeeping(table);
    return step;
}

// -----------------------------------------------------------------------------

// The sales half: slips and their lines (each line's shipment is a STOCK
// row of the slip, kept by the database with the line), invoices by closing
// day, payments, and the office's own details (one row). Amounts are 64-bit;
// a slip is entered (0), delivered (1) or invoiced (2), and invoiced exactly
// while an invoice holds it.
QStringList salesStep(const SqlEngine& d)
{
    const QString text = d.textType();
    const QString integer = d.integerType();
    const QString money = d.bigIntegerType();
    const QString boolean = d.booleanType();
    const QString date = d.dateTimeType();
    const QString stamps = QStringLiteral("MADEUSER %1 NOT NULL, MADEDATE %2 NOT NULL, "
                                          "LASTUSER %1 NOT NULL, LASTDATE %2 NOT NULL, "
                                          "DELETEDFLAG %3 NOT NULL DEFAULT 0 "
                                          "CHECK (DELETEDFLAG IN (0, 1))")
                               .arg(text, date, boolean);
    const QString versioning = QStringLiteral("VERSION %1 NOT NULL DEFAULT 0, "
                                              "CHANGESEQ %2 NOT NULL DEFAULT 0")
                                   .arg(integer, money);
    const QString totals =
        QStringLiteral("SALES10 %1 NOT NULL DEFAULT 0, TAX10 %1 NOT NULL DEFAULT 0, "
                       "SALES8 %1 NOT NULL DEFAULT 0, TAX8 %1 NOT NULL DEFAULT 0")
            .arg(money);
    QStringList step{
        QStringLiteral("CREATE TABLE OFFICE (ID %1 NOT NULL PRIMARY KEY CHECK (ID = 1), "
                       "NAME %2 NOT NULL DEFAULT '', ADDRESS %2 NOT NULL DEFAULT '', "
                       "TELEPHONE %2 NOT NULL DEFAULT '', REGISTRATION %2 NOT NULL DEFAULT '', "
                       "BANK %2 NOT NULL DEFAULT '', "
                       "ROUNDING %1 NOT NULL DEFAULT 0 CHECK (ROUNDING IN (0, 1, 2)), "
                       "LASTUSER %2, LASTDATE %3, %4)")
            .arg(integer, text, date, versioning),
        QStringLiteral("INSERT INTO OFFICE (ID) VALUES (1)"),
        QStringLiteral("ALTER TABLE PRODUCT ADD COLUMN TAXRATE %1 NOT NULL DEFAULT 10 "
                       "CHECK (TAXRATE IN (8, 10))")
            .arg(integer),
        QStringLiteral("CREATE TABLE BILL (%1, CUSTOMERID %2 NOT NULL REFERENCES CUSTOMER (ID), "
                       "CLOSINGDATE %3 NOT NULL, PREVIOUSDATE %3, PREVIOUS %4 NOT NULL, "
                       "PAID %4 NOT NULL, CARRIED %4 NOT NULL, %5, DUE %4 NOT NULL, %6, %7, "
                       "CHECK (CARRIED = PREVIOUS - PAID), "
                       "CHECK (DUE = CARRIED + SALES10 + TAX10 + SALES8 + TAX8))")
            .arg(d.identityColumn(), integer, date, money, totals, stamps, versioning),
        QStringLiteral("CREATE UNIQUE INDEX BILL_CLOSING ON BILL (CUSTOMERID, CLOSINGDATE) "
                       "WHERE DELETEDFLAG = 0"),
        QStringLiteral("CREATE INDEX BILL_DATE ON BILL (CLOSINGDATE)"),
        QStringLiteral("CREATE TABLE SLIP (%1, CUSTOMERID %2 NOT NULL REFERENCES CUSTOMER (ID), "
                       "SLIPDATE %3 NOT NULL, DELIVERYDATE %3 NOT NULL, MEMO %4 NOT NULL, "
                       "STATE %2 NOT NULL DEFAULT 0 CHECK (STATE IN (0, 1, 2)), "
                       "COUNTERSLIPID %2 REFERENCES SLIP (ID), BILLID %2 REFERENCES BILL (ID), "
                       "%5, TOTAL %6 NOT NULL DEFAULT 0, %7, %8, "
                       "CHECK ((STATE = 2) = (BILLID IS NOT NULL)), "
                       "CHECK (TOTAL = SALES10 + TAX10 + SALES8 + TAX8))")
            .arg(d.identityColumn(), integer, date, text, totals, money, stamps, versioning),
        QStringLiteral("CREATE INDEX SLIP_CUSTOMER ON SLIP (CUSTOMERID, STATE, SLIPDATE)"),
        QStringLiteral("CREATE INDEX SLIP_BILL ON SLIP (BILLID)"),
        // The closing's slips: delivered, up to its date.
        QStringLiteral("CREATE INDEX SLIP_STATE ON SLIP (STATE, SLIPDATE)"),
        QStringLiteral("CREATE TABLE SLIPLINE (SLIPID %1 NOT NULL REFERENCES SLIP (ID), "
                       "LINENO %1 NOT NULL, PRODUCTID %1 NOT NULL REFERENCES PRODUCT (ID), "
                       "QUANTITY %1 NOT NULL CHECK (QUANTITY <> 0), UNITPRICE %2 NOT NULL "
                       "CHECK (UNITPRICE >= 0), TAXRATE %1 NOT NULL CHECK (TAXRATE IN (8, 10)), "
                       "AMOUNT %2 NOT NULL CHECK (AMOUNT = QUANTITY * UNITPRICE), "
                       "MEMO %3 NOT NULL, PRIMARY KEY (SLIPID, LINENO))")
            .arg(integer, money, text),
        QStringLiteral("CREATE TABLE PAYMENT (%1, CUSTOMERID %2 NOT NULL REFERENCES CUSTOMER (ID), "
                       "PAYDATE %3 NOT NULL, AMOUNT %4 NOT NULL, "
                       "KIND %2 NOT NULL CHECK (KIND BETWEEN 0 AND 4), MEMO %5 NOT NULL, %6, %7)")
            .arg(d.identityColumn(), integer, date, money, text, stamps, versioning),
        QStringLiteral("CREATE INDEX PAYMENT_CUSTOMER ON PAYMENT (CUSTOMERID, PAYDATE)"),
        // Which line of its slip a shipment is.
        QStringLiteral("ALTER TABLE STOCK ADD COLUMN SLIPLINENO %1").arg(integer),
        QStringLiteral("CREATE INDEX STOCK_SLIP ON STOCK (SLIPID, SLIPLINENO)"),
    };
    for (const char* name : {"SLIP", "BILL", "PAYMENT", "OFFICE"}) {
        const QString table = QString::fromLatin1(name);
        step << QStringLiteral("INSERT INTO VELMORA_CHANGES (TABLENAME, SEQ) VALUES ('%1', 0)")
                    .arg(table);
        if (table != QLatin1String("OFFICE"))
            step << QStringLiteral("CREATE INDEX %1_CHANGESEQ ON %1 (CHANGESEQ)").arg(table);
        step << d.rowVersioning(table);
    }
    return step << d.slipShipmentKeeping();
}

// Step i brings the schema from version i to version i + 1. Never change a
// step that has shipped; append a new one.
QList<QStringList> migrations(const SqlEngine& d)
{
    const QString text = d.textType();
    const QString integer = d.integerType();
    const QString boolean = d.booleanType();
    const QString date = d.dateTimeType();
    const QString stamps = QStringLiteral("MADEUSER %1 NOT NULL, MADEDATE %2 NOT NULL, "
                                          "LASTUSER %1 NOT NULL, LASTDATE %2 NOT NULL, "
                                          "DELETEDFLAG %3 NOT NULL DEFAULT 0")
                               .arg(text, date, boolean);
    return {
        // 0 -> 1
        {
            QStringLiteral("CREATE TABLE VELMORA_SCHEMA (APPLICATION %1 NOT NULL, "
                           "VERSION %2 NOT NULL)")
                .arg(text, integer),
            QStringLiteral("CREATE TABLE USERS (LOGIN %1 NOT NULL PRIMARY KEY, "
                           "RIGHTS %2 NOT NULL DEFAULT 0, MADEDATE %3 NOT NULL)")
                .arg(text, integer, date),
            QStringLiteral("CREATE TABLE CUSTOMER (%1, NAME %2 NOT NULL, YOMIGANA %2 NOT NULL, "
                           "ZIP %2 NOT NULL, ADDRESS %2 NOT NULL, TELEPHONE %2 NOT NULL, "
                           "FAX %2 NOT NULL, MEMO %2 NOT NULL, "
                           "BILLDAY %3 CHECK (BILLDAY BETWEEN 1 AND 31), %4)")
                .arg(d.identityColumn(), text, integer, stamps),
            QStringLiteral("CREATE TABLE PRODUCT (%1, PRODUCTNAME %2 NOT NULL, "
                           "YOMIGANA %2 NOT NULL, PRICE %3 NOT NULL CHECK (PRICE >= 0), "
                           "MEMO %2 NOT NULL, %4)")
                .arg(d.identityColumn(), text, d.bigIntegerType(), stamps),
            QStringLiteral("CREATE TABLE STOCK (%1, PRODUCTID %2 NOT NULL REFERENCES PRODUCT (ID), "
                           "DATE %3 NOT NULL, NUMBER %2 NOT NULL, MEMO %4 NOT NULL, "
                           "CONFIRMEDFLAG %5 NOT NULL DEFAULT 0, DUEDATE %3, SLIPID %2, %6)")
                .arg(d.identityColumn(), integer, date, text, boolean, stamps),
            QStringLiteral("CREATE INDEX STOCK_PRODUCT ON STOCK (PRODUCTID, DELETEDFLAG, "
                           "CONFIRMEDFLAG)"),
            QStringLiteral("CREATE INDEX STOCK_DATE ON STOCK (DATE)"),
        },
        // The writes a server has done, by their token, so that a client
        // whose answer to COMMIT was lost can ask whether its write was
        // made (and under which new ID). Kept for a day.
        d.recordsWrites() ? QStringList{
            QStringLiteral("CREATE TABLE VELMORA_WRITES (TOKEN %1 NOT NULL PRIMARY KEY, "
                           "LOGIN %1 NOT NULL, NEWID %2, MADEDATE %3 NOT NULL)")
                .arg(text, integer, date),
            QStringLiteral("CREATE INDEX VELMORA_WRITES_DATE ON VELMORA_WRITES (MADEDATE)"),
        } : QStringList{},
        versioningStep(d),
        stockSums(d),
        movedFromStep(d),
        historyStep(d),
        salesStep(d),
    };
}

} // namespace

int Schema::latestVersion()
{
    // Every engine has the same steps, each in its own words.
    return int(migrations(SqlEngine::forLocation(QString())).size());
}

SchemaDefinition Schema::definition(const SqlEngine& engine)
{
    return {kApplication, migrations(engine), Rights::Creator};
}

bool Schema::createOnServer(const QString& location)
{
    const SqlEngine& engine = SqlEngine::forLocation(location);
    return engine.createDatabase(location, definition(engine));
}

void Schema::notOurs(const QString& location)
{
    throw ComponentError(
        QStringLiteral("「%1」は VelmoraUI のデータベースではありません").arg(location));
}

void Schema::create()
{
    Transaction transaction(m_database, Transaction::Write);
    writeNew();
    transaction.commit();
}

void Schema::writeNew()
{
    migrate(0);
    // Whoever makes a database administers it.
    m_database.run(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) VALUES (?, ?, ?)"),
                   {m_database.login(), Rights::Creator, m_database.now()});
}

void Schema::check(const std::function<void()>& alongside)
{
    // The schema is made by velmora-admin init, by a role that may create
    // it; the application never creates it on the side.
    int version = 0;
    QString application;
    try {
        // One statement: no transaction of its own to start and end. What
        // the opener reads besides goes with it, in its round trip.
        m_database.connection().deferRead(
            QStringLiteral("SELECT APPLICATION, VERSION FROM VELMORA_SCHEMA"), {},
            [&](SqlCursor& rows) {
                if (rows.next()) {
                    application = rows.value(0).toString();
                    version = int(rows.int64(1));
                }
            });
        if (alongside)
            alongside();
        m_database.connection().flush();
    } catch (const SqlError& error) {
        // Only a database without our table is told to run init; a lost
        // connection or a refusal says just what happened.
        bool missing = false;
        if (error.kind() == SqlErrorKind::Other) {
            try {
                missing = !m_database
                               .run(m_database.engine().tableExistsQuery(),
                                    {QStringLiteral("VELMORA_SCHEMA")})
                               .next();
            } catch (const SqlError&) {
            }
        }
        throw ComponentError(
            QStringLiteral("データベース「%1」を開けません: %2%3")
                .arg(DatabaseLocation::displayLocation(m_database.path()), error.databaseText(),
                     missing ? QStringLiteral("（velmora-admin init で作成してください）")
                             : QString()));
    }
    if (application != kApplication)
        notOurs(m_database.path());
    if (version > latestVersion())
        throw ComponentError(QStringLiteral("データベース「%1」はこの版の VelmoraUI "
                                            "より新しい形式です (版 %2)")
                                 .arg(DatabaseLocation::displayLocation(m_database.path()),
                                      QString::number(version)));
    if (version < latestVersion())
        throw ComponentError(QStringLiteral("データベース「%1」は古い形式です (版 %2)。"
                                            "velmora-admin init で更新してください")
                                 .arg(DatabaseLocation::displayLocation(m_database.path()),
                                      QString::number(version)));
}

namespace {
struct SchemaState {
    enum { Ours, Empty, Foreign } kind = Foreign;
    int version = 0;
};
} // namespace

bool Schema::prepare(bool initialize)
{
    const auto readState = [this] {
        SchemaState state;
        if (m_database
                .run(m_database.engine().tableExistsQuery(), {QStringLiteral("VELMORA_SCHEMA")})
                .next()) {
            Query query =
                m_database.run(QStringLiteral("SELECT APPLICATION, VERSION FROM VELMORA_SCHEMA"));
            if (query.next() && query.value(0).toString() == kApplication) {
                state.kind = SchemaState::Ours;
                state.version = query.value(1).toInt();
            }
        } else {
            // Only a database with nothing in it becomes ours; anything else
            // belongs to someone else.
            Query count = m_database.run(m_database.engine().tableCountQuery());
            if (count.next() && count.value(0).toInt() == 0)
                state.kind = SchemaState::Empty;
        }
        return state;
    };
    // Whether the schema must change; throws when it may not.
    const auto workDue = [this, initialize](const SchemaState& state) {
        if (state.kind == SchemaState::Foreign)
            notOurs(m_database.path());
        if (state.kind == SchemaState::Empty) {
            if (!initialize)
                throw ComponentError(
                    QStringLiteral("データベース「%1」には何も入っていません。新しく作る場合は "
                                   "velmora-admin init を実行してください")
                        .arg(m_database.path()));
            return true;
        }
        if (state.version > latestVersion())
            throw ComponentError(QStringLiteral("データベース「%1」はこの版の VelmoraUI "
                                                "より新しい形式です (版 %2)。新しい版の "
                                                "VelmoraUI を使ってください")
                                     .arg(m_database.path(), QString::number(state.version)));
        return state.version < latestVersion();
    };

    // A read first: an up-to-date schema (nearly every open) takes no lock
    // that another user's long write could hold up.
    SchemaState state;
    {
        Transaction transaction(m_database, Transaction::Read);
        state = readState();
        transaction.commit();
    }
    if (!workDue(state))
        return false;
    // Another process may have done the work while we waited for the lock.
    Transaction transaction(m_database, Transaction::Write);
    bool created = false;
    state = readState();
    if (workDue(state)) {
        if (state.kind == SchemaState::Empty) {
            writeNew();
            created = true;
        } else {
            migrate(state.version);
        }
    }
    transaction.commit();
    return created;
}

void Schema::migrate(int from)
{
    const QList<QStringList> steps = migrations(m_database.engine());
    for (int version = from; version < steps.size(); ++version) {
        for (const QString& statement : steps.at(version))
            m_database.run(statement);
    }
    if (from == 0)
        m_database.run(
            QStringLiteral("INSERT INTO VELMORA_SCHEMA (APPLICATION, VERSION) VALUES (?, ?)"),
            {kApplication, int(steps.size())});
    else
        m_database.run(QStringLiteral("UPDATE VELMORA_SCHEMA SET VERSION = ?"),
                       {int(steps.size())});
}

int Schema::version()
{
    Transaction transaction(m_database, Transaction::Read);
    Query query = m_database.run(QStringLiteral("SELECT VERSION FROM VELMORA_SCHEMA"));
    const int version = query.next() ? query.value(0).toInt() : 0;
    transaction.commit();
    return version;
}

} // namespace velmora
