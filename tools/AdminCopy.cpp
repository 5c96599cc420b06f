#include "AdminCopy.h"

#include "ComponentError.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "LoginName.h"
#include "OsLogin.h"
#include "SqlEngine.h"
#include "UserRights.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace velmora {

namespace {

struct Table {
    const char* name;
    QStringList columns; // ID first where the table has one
};

QStringList columns(const char* list)
{
    return QString::fromLatin1(list).split(QStringLiteral(", "));
}

// The records of an office in the order foreign keys need them.
const Table kCustomer{"CUSTOMER",
                      columns("ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, "
                              "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG")};
const Table kProduct{"PRODUCT", columns("ID, PRODUCTNAME, YOMIGANA, PRICE, TAXRATE, MEMO, "
                                        "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG")};
const Table kStock{"STOCK", columns("ID, PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, DUEDATE, "
                                    "SLIPID, SLIPLINENO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                                    "DELETEDFLAG")};
// The sales half, after the movements: a slip's lines find their shipments
// already there and leave them as they are.
const Table kBill{"BILL", columns("ID, CUSTOMERID, CLOSINGDATE, PREVIOUSDATE, PREVIOUS, PAID, "
                                  "CARRIED, SALES10, TAX10, SALES8, TAX8, DUE, MADEUSER, MADEDATE, "
                                  "LASTUSER, LASTDATE, DELETEDFLAG")};
const Table kSlip{"SLIP", columns("ID, CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, "
                                  "COUNTERSLIPID, BILLID, SALES10, TAX10, SALES8, TAX8, TOTAL, "
                                  "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG")};
const Table kSlipLine{"SLIPLINE", columns("SLIPID, LINENO, PRODUCTID, QUANTITY, UNITPRICE, "
                                          "TAXRATE, AMOUNT, MEMO")};
const Table kPayment{"PAYMENT", columns("ID, CUSTOMERID, PAYDATE, AMOUNT, KIND, MEMO, MADEUSER, "
                                        "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG")};
const Table kOffice{"OFFICE", columns("NAME, ADDRESS, TELEPHONE, REGISTRATION, BANK, ROUNDING")};
const Table kUsers{"USERS", columns("LOGIN, RIGHTS, MADEDATE")};
// The records' history, after the records.
const Table kHistory{"VELMORA_HISTORY", columns("ID, TABLENAME, RECORDID, VERSION, CHANGEDATE, "
                                                "LOGIN, FIELD, OLDVALUE, NEWVALUE")};

// Rows per INSERT: well inside both engines' limits on bound values, and
// few enough round trips that 100,000 customers move in seconds.
constexpr int kBatchRows = 200;

// Refusals made before anything was written speak for themselves.
class Refusal : public ComponentError {
public:
    using ComponentError::ComponentError;
};

QString tableName(const Table& table)
{
    return QString::fromLatin1(table.name);
}

qint64 single(Database& database, const QString& sql, const QVariantList& values = {})
{
    Query query = database.run(sql, values);
    return query.next() && !query.value(0).isNull() ? query.value(0).toLongLong() : 0;
}

bool exempt(Database& database)
{
    Query query = database.run(QStringLiteral("SELECT velmora_exempt()"));
    return query.next() && query.value(0).toLongLong() != 0;
}

// The highest ID the table's counter has handed out, which may be above the
// highest ID left in the table.
qint64 idCounter(Database& database, const Table& table)
{
    return database.engine().idCounter(database.connection(), tableName(table));
}

void setIdCounter(Database& database, const Table& table, qint64 counter)
{
    database.engine().setIdCounter(database.connection(), tableName(table), counter);
}

// Writes rows in batches of multi-row INSERTs.
class BatchInsert {
public:
    BatchInsert(Database& database, const Table& table) : m_database(database), m_table(table) {}

    void add(Query& source)
    {
        for (int i = 0; i < m_table.columns.size(); ++i) {
            const QVariant value = source.value(i);
            // A file keeps a NUL that the server would cut the text at: the
            // record is named so that it can be put right at the source.
            if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(u'\0')))
                throw ComponentError(
                    QStringLiteral("コピー元の %1（%2 %3）の %4 に NUL 文字 (U+0000) が含まれて"
                                   "います。その文字を取り除いてからコピーしてください")
                        .arg(tableName(m_table), m_table.columns.first(),
                             source.value(0).toString(), m_table.columns.at(i)));
            m_values.append(value);
        }
        if (++m_rows == kBatchRows)
            flush();
    }

    void flush()
    {
        if (m_rows == 0)
            return;
        const QString row =
            u'(' + QStringList(m_table.columns.size(), QStringLiteral("?")).join(u',') + u')';
        m_database.run(QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                               .arg(tableName(m_table), m_table.columns.join(u',')) +
                           QStringList(m_rows, row).join(u','),
                       m_values);
        m_total += m_rows;
        m_rows = 0;
        m_values.clear();
    }

    int total() const { return m_total; }

private:
    Database& m_database;
    const Table& m_table;
    QVariantList m_values;
    int m_rows = 0;
    int m_total = 0;
};

int copyRows(Database& source, Database& target, const Table& table)
{
    Query rows = source.run(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID")
                                .arg(table.columns.join(u','), tableName(table)));
    BatchInsert insert(target, table);
    while (rows.next())
        insert.add(rows);
    insert.flush();
    // Past the copied IDs and past any the source had already handed out.
    setIdCounter(
        target, table,
        std::max(idCounter(source, table),
                 single(target, QStringLiteral("SELECT MAX(ID) FROM ") + tableName(table))));
    return insert.total();
}

// The slips' lines, which have no ID of their own.
int copyLines(Database& source, Database& target)
{
    Query rows = source.run(QStringLiteral("SELECT %1 FROM SLIPLINE ORDER BY SLIPID, LINENO")
                                .arg(kSlipLine.columns.join(u',')));
    BatchInsert insert(target, kSlipLine);
    while (rows.next())
        insert.add(rows);
    insert.flush();
    return insert.total();
}

void copyOffice(Database& source, Database& target)
{
    Query row = source.run(
        QStringLiteral("SELECT %1 FROM OFFICE WHERE ID = 1").arg(kOffice.columns.join(u',')));
    if (!row.next())
        return;
    QVariantList values;
    QStringList assignments;
    for (int i = 0; i < kOffice.columns.size(); ++i) {
        assignments << kOffice.columns.at(i) + QStringLiteral(" = ?");
        values << row.value(i);
    }
    target.run(QStringLiteral("UPDATE OFFICE SET ") + assignments.join(u',') +
                   QStringLiteral(" WHERE ID = 1"),
               values);
}

QString sameLocationKey(const QString& location)
{
    if (DatabaseLocation::isServerLocation(location))
        return location;
    const QFileInfo info(location);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

CopyCounts copyInto(Database& source, Database& target)
{
    const QString shownTarget = DatabaseLocation::displayLocation(target.path());
    CopyCounts counts;

    // One snapshot of the source, whatever its users do meanwhile.
    Transaction reading(source, Transaction::Read);
    if (!(source.engine().hasRowSecurity() && exempt(source)) &&
        (source.rights() & Rights::Administrator) == 0)
        throw Refusal(QStringLiteral("この操作を行う権限がありません"));

    Transaction writing(target, Transaction::Write);
    if (target.engine().hasRowSecurity()) {
        // Only the owner keeps the office's own stamps and IDs; the
        // database's triggers would write the copier and today for anyone else.
        if (!exempt(target))
            throw Refusal(QStringLiteral("コピー先「%1」にはデータベースの所有者で接続して"
                                         "ください（所有者だけが記録の作成者と日時を"
                                         "そのまま書き込めます）")
                              .arg(shownTarget));
        target.run(QStringLiteral("SET LOCAL velmora.copy = 'on'"));
    }

    // A fresh database holds its creator and nothing else.
    const qint64 customers = single(target, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER"));
    const qint64 products = single(target, QStringLiteral("SELECT COUNT(*) FROM PRODUCT"));
    const qint64 movements = single(target, QStringLiteral("SELECT COUNT(*) FROM STOCK"));
    const qint64 users = single(target, QStringLiteral("SELECT COUNT(*) FROM USERS"));
    if (customers + products + movements > 0 || users > 1)
        throw Refusal(QStringLiteral("コピー先「%1」には既に記録があります（顧客 %2 件、"
                                     "製品 %3 件、入出庫 %4 件、利用者 %5 人）。"
                                     "コピーは新しいデータベースにだけできます")
                          .arg(shownTarget, QString::number(customers), QString::number(products),
                               QString::number(movements), QString::number(users)));
    QString creator;
    if (users == 1) {
        Query query = target.run(QStringLiteral("SELECT LOGIN FROM USERS"));
        if (query.next())
            creator = query.value(0).toString();
    }

    // The users: the source's rights win; the target's creator stays unless
    // the source has its own entry for that login.
    Query sourceUsers = source.run(
        QStringLiteral("SELECT %1 FROM USERS ORDER BY LOGIN").arg(kUsers.columns.join(u',')));
    BatchInsert insertUsers(target, kUsers);
    const QString sessionUser = target.login();
    while (sourceUsers.next()) {
        const QString login = sourceUsers.value(0).toString();
        if (const QString problem = loginLengthProblem(login);
            target.engine().managesRoles() && !problem.isEmpty())
            throw Refusal(problem);
        if (login == creator)
            target.run(QStringLiteral("DELETE FROM USERS WHERE LOGIN = ?"), {login});
        // What `velmora-admin grant` does for a login new to the server,
        // inside the copy's transaction: a failed copy leaves no logins.
        if (target.engine().managesRoles() && login != sessionUser)
            target.engine().ensureLoginWithin(target.connection(), login);
        insertUsers.add(sourceUsers);
    }
    insertUsers.flush();
    counts.users = insertUsers.total();

    counts.customers = copyRows(source, target, kCustomer);
    counts.products = copyRows(source, target, kProduct);
    counts.movements = copyRows(source, target, kStock);
    counts.invoices = copyRows(source, target, kBill);
    counts.slips = copyRows(source, target, kSlip);
    copyLines(source, target);
    counts.payments = copyRows(source, target, kPayment);
    copyOffice(source, target);
    // The target's triggers wrote the copied records as new ones; the
    // history they bring is the source's own.
    target.run(QStringLiteral("DELETE FROM VELMORA_HISTORY"));
    copyRows(source, target, kHistory);

    writing.commit();
    reading.commit();
    return counts;
}

} // namespace

CopyCounts OfficeCopy::copy(const QString& from, const QString& to, const QString& login)
{
    if (sameLocationKey(from) == sameLocationKey(to))
        throw ComponentError(QStringLiteral("コピー元とコピー先が同じデータベースです"));
    const bool fromServer = DatabaseLocation::isServerLocation(from);
    const bool toServer = DatabaseLocation::isServerLocation(to);
    // Opening a file creates it; a source that is not there is a typing error.
    if (!fromServer && !QFileInfo(from).isFile())
        throw ComponentError(QStringLiteral("コピー元「%1」がありません").arg(from));

    Database source(from, login);
    const bool targetExisted = toServer || QFileInfo::exists(to);
    auto target = std::make_unique<Database>(to, login);
    try {
        return copyInto(source, *target);
    } catch (const ComponentError& error) {
        // A file this copy created goes again with the copy.
        target.reset();
        if (!targetExisted)
            SqlEngine::forLocation(to).removeDatabase(to);
        if (dynamic_cast<const Refusal*>(&error))
            throw;
        throw ComponentError(
            QStringLiteral("コピーを取り消しました（コピー先「%1」は元のままです）: %2")
                .arg(DatabaseLocation::displayLocation(to), error.description()));
    }
}

int runCopyCommand(const QString& from, const QString& to, QTextStream& out, QTextStream& err)
{
    try {
        const CopyCounts counts = OfficeCopy::copy(from, to, osLoginName());
        // One arg() for all: a location may itself hold '%' (a URI's escapes).
        out << QStringLiteral("%1 から %2 へコピーしました: 利用者 %3 人、顧客 %4 件、製品 %5 件、"
                              "入出庫 %6 件、伝票 %7 件、請求書 %8 件、入金 %9 件\n")
                   .arg(DatabaseLocation::displayLocation(from),
                        DatabaseLocation::displayLocation(to), QString::number(counts.users),
                        QString::number(counts.customers), QString::number(counts.products),
                        QString::number(counts.movements), QString::number(counts.slips),
                        QString::number(counts.invoices), QString::number(counts.payments));
        out.flush();
        return 0;
    } catch (const ComponentError& error) {
        err << "velmora-admin: " << error.description() << '\n';
        err.flush();
        return 1;
    }
}

} // namespace velmora
