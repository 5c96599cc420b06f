#include "SqliteEngine.h"

#include "SqliteConnection.h"
#include "SqliteFile.h"
#include "StockSums.h"

#include <QFile>

namespace velmora {

QString SqliteEngine::identityColumn() const
{
    // AUTOINCREMENT so that the ID of a row never comes back for another one.
    return QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT");
}

QStringList SqliteEngine::connectionSetup() const
{
    // FULL: in WAL mode NORMAL leaves the last commits in the unsynced log,
    // and a power cut would take back writes the user was told were saved.
    // The cache holds 64 MiB rather than SQLite's 2 MiB: the stock list
    // looks up a product for every movement, in no order, and with the
    // products' pages evicted each lookup went to the file. What a list
    // leaves there is given back after it (afterListRead).
    return {QStringLiteral("PRAGMA foreign_keys = ON"), QStringLiteral("PRAGMA synchronous = FULL"),
            QStringLiteral("PRAGMA cache_size = -65536")};
}

void SqliteEngine::setUpJournal(SqlConnection& connection) const
{
    // Readers do not block the writer, nor the writer the readers. Set once
    // when the file is made; an older file is switched on opening.
    Query mode(connection.execute(QStringLiteral("PRAGMA journal_mode"), {}));
    const bool wal = mode.next() && mode.value(0).toString().compare(QLatin1String("wal"),
                                                                     Qt::CaseInsensitive) == 0;
    mode = Query();
    if (!wal)
        connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"), {});
}

QStringList SqliteEngine::movedFromTracking() const
{
    // A counter of its own from the STOCK table's sequence, whichever of
    // the movement's triggers runs first.
    const QString record =
        QStringLiteral("BEGIN UPDATE VELMORA_CHANGES SET SEQ = SEQ + 1 WHERE TABLENAME = 'STOCK'; "
                       "INSERT OR REPLACE INTO VELMORA_MOVEDFROM (ID, CHANGESEQ) "
                       "SELECT OLD.PRODUCTID, SEQ FROM VELMORA_CHANGES WHERE TABLENAME = 'STOCK'; "
                       "END");
    return {
        QStringLiteral("CREATE TRIGGER STOCK_MOVEDFROM AFTER UPDATE OF PRODUCTID ON STOCK "
                       "WHEN NEW.PRODUCTID <> OLD.PRODUCTID ") +
            record,
        QStringLiteral("CREATE TRIGGER STOCK_REMOVEDFROM AFTER DELETE ON STOCK ") + record,
    };
}

QStringList SqliteEngine::rowVersioning(const QString& table) const
{
    // After the row is written, whoever wrote it: the file has no rights to
    // keep anyone from these columns, so the triggers overwrite them. An
    // inner UPDATE does not fire its own trigger again (recursive triggers
    // are off), but the insert's would fire the update's: that one steps
    // aside for a write that sets CHANGESEQ to the counter just taken.
    const QString next =
        QStringLiteral("UPDATE VELMORA_CHANGES SET SEQ = SEQ + 1 WHERE TABLENAME = '%1'; ")
            .arg(table);
    const QString seq =
        QStringLiteral("(SELECT SEQ FROM VELMORA_CHANGES WHERE TABLENAME = '%1')").arg(table);
    return {
        QStringLiteral("CREATE TRIGGER %1_ADDED AFTER INSERT ON %1 BEGIN ").arg(table) + next +
            QStringLiteral("UPDATE %1 SET VERSION = 1, CHANGESEQ = ").arg(table) + seq +
            QStringLiteral(" WHERE ID = NEW.ID; END"),
        QStringLiteral("CREATE TRIGGER %1_CHANGED AFTER UPDATE ON %1 "
                       "WHEN NOT (NEW.CHANGESEQ <> OLD.CHANGESEQ AND NEW.CHANGESEQ = ")
                .arg(table) +
            seq + QStringLiteral(") BEGIN ") + next +
            QStringLiteral("UPDATE %1 SET VERSION = OLD.VERSION + 1, CHANGESEQ = ").arg(table) +
            seq + QStringLiteral(" WHERE ID = NEW.ID; END"),
    };
}

QStringList SqliteEngine::bulkVersionSteps(const QString& table) const
{
    // One step of the counter for the whole statement; the change trigger
    // steps aside for rows written with it (see rowVersioning).
    return {QStringLiteral("UPDATE VELMORA_CHANGES SET SEQ = SEQ + 1 WHERE TABLENAME = '%1'")
                .arg(table)};
}

QString SqliteEngine::bulkVersionAssignments(const QString& table) const
{
    return QStringLiteral(", VERSION = VERSION + 1, CHANGESEQ = (SELECT SEQ FROM VELMORA_CHANGES "
                          "WHERE TABLENAME = '%1')")
        .arg(table);
}

QStringList SqliteEngine::stockSumKeeping() const
{
    // Filled from the movements, then kept by triggers on every change of a
    // movement. What one movement adds to its product's STOCK and BACKORDER.
    const auto stock = [](const char* row) { return stocksums::stockTerm(QLatin1String(row)); };
    const auto backorder = [](const char* row) {
        return stocksums::backorderTerm(QLatin1String(row));
    };
    const auto add = [&](const char* row, const char* sign) {
        return QStringLiteral("UPDATE PRODUCTSTOCK SET STOCK = STOCK %2 (%3), "
                              "BACKORDER = BACKORDER %2 (%4) WHERE PRODUCTID = %1.PRODUCTID;")
            .arg(QLatin1String(row), QLatin1String(sign), stock(row), backorder(row));
    };
    return {QStringLiteral("CREATE TABLE PRODUCTSTOCK (PRODUCTID INTEGER PRIMARY KEY, "
                           "STOCK INTEGER NOT NULL DEFAULT 0, "
                           "BACKORDER INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("INSERT INTO PRODUCTSTOCK (PRODUCTID, STOCK, BACKORDER) "
                           "SELECT P.ID, COALESCE(SUM(%1), 0), COALESCE(SUM(%2), 0) "
                           "FROM PRODUCT P LEFT JOIN STOCK S ON S.PRODUCTID = P.ID GROUP BY P.ID")
                .arg(stock("S"), backorder("S")),
            QStringLiteral("CREATE TRIGGER PRODUCTSTOCK_NEWPRODUCT AFTER INSERT ON PRODUCT "
                           "BEGIN INSERT INTO PRODUCTSTOCK (PRODUCTID) VALUES (NEW.ID); END"),
            QStringLiteral("CREATE TRIGGER PRODUCTSTOCK_NOPRODUCT AFTER DELETE ON PRODUCT "
                           "BEGIN DELETE FROM PRODUCTSTOCK WHERE PRODUCTID = OLD.ID; END"),
            QStringLiteral("CREATE TRIGGER PRODUCTSTOCK_ADD AFTER INSERT ON STOCK BEGIN ") +
                add("NEW", "+") + QStringLiteral(" END"),
            QStringLiteral("CREATE TRIGGER PRODUCTSTOCK_CHANGE AFTER UPDATE OF PRODUCTID, "
                           "NUMBER, CONFIRMEDFLAG, DELETEDFLAG ON STOCK BEGIN ") +
                add("OLD", "-") + u' ' + add("NEW", "+") + QStringLiteral(" END"),
            QStringLiteral("CREATE TRIGGER PRODUCTSTOCK_REMOVE AFTER DELETE ON STOCK BEGIN ") +
                add("OLD", "-") + QStringLiteral(" END")};
}

namespace {

// A line's shipment takes the slip's dates, state and deleted mark and its
// latest stamp; `onlyWhenDifferent` leaves a shipment that already says what
// the line and its slip say (with its own stamp) as it is.
QStringList slipLineTriggers(bool onlyWhenDifferent)
{
    const QString confirmed = QStringLiteral("CASE WHEN S.STATE > 0 THEN 1 ELSE 0 END");
    const auto due = [&](const char* line) {
        return QStringLiteral("CASE WHEN %1.QUANTITY > 0 OR S.STATE > 0 THEN S.DELIVERYDATE END")
            .arg(QLatin1String(line));
    };
    QString line =
        QStringLiteral("UPDATE STOCK SET PRODUCTID = NEW.PRODUCTID, NUMBER = -NEW.QUANTITY, "
                       "MEMO = NEW.MEMO, DATE = S.SLIPDATE, DUEDATE = %1, CONFIRMEDFLAG = %2, "
                       "DELETEDFLAG = S.DELETEDFLAG, LASTUSER = S.LASTUSER, LASTDATE = S.LASTDATE "
                       "FROM SLIP S WHERE S.ID = NEW.SLIPID AND STOCK.SLIPID = NEW.SLIPID AND "
                       "STOCK.SLIPLINENO = NEW.LINENO;")
            .arg(due("NEW"), confirmed);
    if (onlyWhenDifferent) {
        line.chop(1);
        line += QStringLiteral(" AND (STOCK.PRODUCTID, STOCK.NUMBER, STOCK.MEMO, STOCK.DATE, "
                               "STOCK.DUEDATE, STOCK.CONFIRMEDFLAG, STOCK.DELETEDFLAG) IS NOT "
                               "(NEW.PRODUCTID, -NEW.QUANTITY, NEW.MEMO, S.SLIPDATE, %1, %2, "
                               "S.DELETEDFLAG);")
                    .arg(due("NEW"), confirmed);
    }
    return {
        QStringLiteral("CREATE TRIGGER SLIPLINE_SHIPMENT_ADD AFTER INSERT ON SLIPLINE BEGIN ") +
            line +
            QStringLiteral(
                "INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, DUEDATE, "
                "SLIPID, SLIPLINENO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                "SELECT NEW.PRODUCTID, S.SLIPDATE, -NEW.QUANTITY, NEW.MEMO, %1, %2, S.ID, "
                "NEW.LINENO, S.LASTUSER, S.LASTDATE, S.LASTUSER, S.LASTDATE, S.DELETEDFLAG "
                "FROM SLIP S WHERE S.ID = NEW.SLIPID AND NOT EXISTS (SELECT 1 FROM STOCK "
                "WHERE SLIPID = NEW.SLIPID AND SLIPLINENO = NEW.LINENO); END")
                .arg(confirmed, due("NEW")),
        QStringLiteral("CREATE TRIGGER SLIPLINE_SHIPMENT_CHANGE AFTER UPDATE ON SLIPLINE BEGIN ") +
            line + QStringLiteral(" END"),
    };
}

} // namespace

QStringList SqliteEngine::slipShipmentKeeping() const
{
    // A line going away marks its shipment deleted, and a line of that
    // number coming back takes the same row again. Confirmed once the slip
    // is delivered; a counter-slip's negative lines come back in as
    // receipts, dated when confirmed.
    const QString confirmed = QStringLiteral("CASE WHEN S.STATE > 0 THEN 1 ELSE 0 END");
    const auto due = [&](const char* line) {
        return QStringLiteral("CASE WHEN %1.QUANTITY > 0 OR S.STATE > 0 THEN S.DELIVERYDATE END")
            .arg(QLatin1String(line));
    };
    return slipLineTriggers(false) +
           QStringList{
               QStringLiteral(
                   "CREATE TRIGGER SLIPLINE_SHIPMENT_REMOVE AFTER DELETE ON SLIPLINE BEGIN "
                   "UPDATE STOCK SET DELETEDFLAG = 1, LASTUSER = S.LASTUSER, "
                   "LASTDATE = S.LASTDATE FROM SLIP S WHERE S.ID = OLD.SLIPID AND "
                   "STOCK.SLIPID = OLD.SLIPID AND STOCK.SLIPLINENO = OLD.LINENO; END"),
               // Invoicing a delivered slip leaves its shipments as they are.
               QStringLiteral(
                   "CREATE TRIGGER SLIP_SHIPMENTS AFTER UPDATE OF SLIPDATE, DELIVERYDATE, "
                   "STATE, DELETEDFLAG ON SLIP WHEN (OLD.STATE > 0) <> (NEW.STATE > 0) OR "
                   "OLD.DELETEDFLAG <> NEW.DELETEDFLAG OR OLD.SLIPDATE <> NEW.SLIPDATE OR "
                   "OLD.DELIVERYDATE <> NEW.DELIVERYDATE BEGIN "
                   "UPDATE STOCK SET DATE = S.SLIPDATE, DUEDATE = %1, CONFIRMEDFLAG = %2, "
                   "DELETEDFLAG = S.DELETEDFLAG, LASTUSER = S.LASTUSER, LASTDATE = S.LASTDATE "
                   "FROM SLIP S JOIN SLIPLINE L ON L.SLIPID = S.ID WHERE S.ID = NEW.ID AND "
                   "STOCK.SLIPID = NEW.ID AND STOCK.SLIPLINENO = L.LINENO; END")
                   .arg(due("L"), confirmed),
           };
}

QStringList SqliteEngine::quietSlipShipments() const
{
    // A copied office brings its shipments first, then its lines: those
    // that agree keep the stamps they came with, as on the server.
    return QStringList{QStringLiteral("DROP TRIGGER SLIPLINE_SHIPMENT_ADD"),
                       QStringLiteral("DROP TRIGGER SLIPLINE_SHIPMENT_CHANGE")} +
           slipLineTriggers(true);
}

void SqliteEngine::afterListRead(SqlConnection& connection) const
{
    // The next read takes its pages from the system's file cache again,
    // which costs a list far less than the big cache saves it within one
    // read.
    static_cast<SqliteConnection&>(connection).releaseCache(kSmallCacheBytes);
}

QString SqliteEngine::tableExistsQuery() const
{
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
}

QString SqliteEngine::tableCountQuery() const
{
    return QStringLiteral("SELECT COUNT(*) FROM sqlite_master");
}

SqlEngine::Opened SqliteEngine::open(const QString& location, const OpenOptions& options,
                                     const Fill& fill) const
{
    return SqliteFile::open(location, options, fill);
}

void SqliteEngine::removeDatabase(const QString& location) const
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(location + QString::fromLatin1(suffix));
}

qint64 SqliteEngine::idCounter(SqlConnection& connection, const QString& table) const
{
    Query query(connection.execute(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"),
                                   {table}));
    return query.next() && !query.value(0).isNull() ? query.value(0).toLongLong() : 0;
}

void SqliteEngine::setIdCounter(SqlConnection& connection, const QString& table,
                                qint64 counter) const
{
    connection.execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table});
    if (counter > 0)
        connection.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                           {table, counter});
}

// The history ---------------------------------------------------------------

QStringList SqliteEngine::historyKeeping(const history::Table& table) const
{
    // After the row is written, from its stamps: the file has no rights of
    // its own, and the components stamp every change with the login and the
    // clock. One row a field whose value changed; an add keeps the fields
    // that hold something (a flag that is set). The version is the one the
    // change made (see rowVersioning), which orders a record's changes. An
    // UPDATE OF the kept fields only: the versioning triggers' own writes
    // do not come here.
    QStringList added, changed, columns;
    for (qsizetype i = 0; i < table.fields.size(); ++i) {
        const history::Field& f = table.fields.at(i);
        const QString oldValue = QStringLiteral("CAST(OLD.%1 AS TEXT)").arg(f.column);
        const QString newValue = QStringLiteral("CAST(NEW.%1 AS TEXT)").arg(f.column);
        const QString key = QStringLiteral("SELECT %1 AS K, '%2' AS F, ").arg(i).arg(f.column);
        added << key +
                     (f.kind == history::FieldKind::Flag
                          ? QStringLiteral("NULLIF(%1, '0')").arg(newValue)
                          : newValue) +
                     QStringLiteral(" AS N");
        changed << key + oldValue + QStringLiteral(" AS O, ") + newValue + QStringLiteral(" AS N");
        columns << f.column;
    }
    const QString into =
        QStringLiteral("INSERT INTO VELMORA_HISTORY (TABLENAME, RECORDID, VERSION, "
                       "CHANGEDATE, LOGIN, FIELD, OLDVALUE, NEWVALUE) ");
    const QString union_ = QStringLiteral(" UNION ALL ");
    return {
        QStringLiteral("CREATE TRIGGER %1_HISTORY_ADDED AFTER INSERT ON %1 BEGIN ")
                .arg(table.name) +
            into +
            QStringLiteral("SELECT '%1', NEW.ID, 1, NEW.LASTDATE, NEW.LASTUSER, F, NULL, N "
                           "FROM (%2) WHERE N IS NOT NULL AND N <> '' ORDER BY K; END")
                .arg(table.name, added.join(union_)),
        QStringLiteral("CREATE TRIGGER %1_HISTORY_CHANGED AFTER UPDATE OF %2 ON %1 BEGIN ")
                .arg(table.name, columns.join(QStringLiteral(", "))) +
            into +
            QStringLiteral(
                "SELECT '%1', NEW.ID, OLD.VERSION + 1, NEW.LASTDATE, NEW.LASTUSER, F, O, "
                "N FROM (%2) WHERE O IS NOT N ORDER BY K; END")
                .arg(table.name, changed.join(union_)),
    };
}

} // namespace velmora
