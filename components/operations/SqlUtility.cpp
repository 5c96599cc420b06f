#include "SqlUtility.h"

#include "Clock.h"
#include "ComponentError.h"
#include "Rights.h"
#include "Schema.h"
#include "SqlValues.h"
#include "UserRights.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace velmora {

SqlUtility::SqlUtility(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

qint32 SqlUtility::GetUserRights()
{
    return m_database->transact(Transaction::Read, [&] {
        const qint32 rights = m_database->rights();
        return rights;
    });
}

QString SqlUtility::GetUserName()
{
    return m_database->login();
}

DatabaseIdentity SqlUtility::GetDatabaseIdentity()
{
    const Database& db = *m_database;
    DatabaseIdentity identity;
    identity.layout = QStringLiteral("schema %1").arg(Schema::latestVersion());
    identity.remote = db.isServer();
    if (!db.isServer()) {
        const QFileInfo file(db.path());
        identity.location =
            file.canonicalFilePath().isEmpty() ? file.absoluteFilePath() : file.canonicalFilePath();
        return identity;
    }
    // The server and the database, as the URI names them: its user and
    // password are no part of where the data lives.
    const QUrl uri(db.path());
    const QUrlQuery query(uri);
    const QString host =
        uri.host().isEmpty() ? query.queryItemValue(QStringLiteral("host")) : uri.host();
    const QString port = query.hasQueryItem(QStringLiteral("port"))
                             ? query.queryItemValue(QStringLiteral("port"))
                             : QString::number(uri.port(5432));
    QString database = uri.path().mid(1);
    if (query.hasQueryItem(QStringLiteral("dbname")))
        database = query.queryItemValue(QStringLiteral("dbname"));
    identity.location = QStringLiteral("postgresql://%1:%2/%3").arg(host, port, database);
    return identity;
}

ChangeMark SqlUtility::GetChangeMark()
{
    Database& db = *m_database;
    Database::Watch& watch = db.watch();
    // Both questions asked each time: each also resets what it watches.
    const bool others = db.connection().othersMayHaveChanged();
    if (others)
        ++watch.notices;
    const int silent = db.connection().silentChangesMs();
    const bool overdue = silent > 0 && watch.read.isValid() && watch.read.hasExpired(silent);
    if (watch.valid && !others && !overdue && watch.writesSeen == watch.writes)
        return watch.mark;
    // Each row: a table's mark (Null where there is none) and, from a
    // server, the rights; else `rights`.
    const auto read = [&](Query& query, std::optional<qint32> rights) {
        ChangeMark mark;
        while (query.next()) {
            const QString table = query.value(0).toString();
            const qint64 seq = query.value(1).toLongLong();
            if (table == QLatin1String("CUSTOMER"))
                mark.customer = seq;
            else if (table == QLatin1String("PRODUCT"))
                mark.product = seq;
            else if (table == QLatin1String("STOCK"))
                mark.stock = seq;
            else if (table == QLatin1String("SLIP"))
                mark.slip = seq;
            else if (table == QLatin1String("BILL"))
                mark.bill = seq;
            else if (table == QLatin1String("PAYMENT"))
                mark.payment = seq;
            else if (table == QLatin1String("GENERATION"))
                mark.generation = seq; // put there by a restore
            if (!rights)
                mark.rights = query.value(2).toInt();
        }
        if (rights)
            mark.rights = *rights;
        mark.notices = watch.notices;
        watch.mark = mark;
        watch.valid = true;
        watch.read.start();
        watch.writesSeen = watch.writes;
        return mark;
    };
    if (!db.isServer() || db.inTransaction()) {
        return db.transact(Transaction::Read, [&] {
            Query query = db.run(db.engine().changeMarks());
            return read(query, db.rights());
        });
    }
    const SqlStatement question = UserRights::rightsQuery(db.login());
    const QString marks = QStringLiteral("SELECT M.TABLENAME, M.SEQ, R.RIGHTS FROM (SELECT (") +
                          question.sql + QStringLiteral(") AS RIGHTS) AS R LEFT JOIN (") +
                          db.engine().changeMarks() + QStringLiteral(") AS M ON 1 = 1");
    // On a server the one statement is a transaction of its own: no BEGIN,
    // and no COMMIT whose answer the list's read of its changes, next, would
    // wait for. A lost session is made again and asked again, as a read's
    // transaction is.
    for (int losses = 0;; ++losses) {
        try {
            Query query = db.run(marks, question.values);
            return read(query, std::nullopt);
        } catch (const SqlError& error) {
            if (error.kind() != SqlErrorKind::ConnectionLost || losses >= 3 ||
                !db.connection().canReconnect())
                throw;
        }
    }
}

// The history ---------------------------------------------------------------

namespace {
// Whether the user may see record `id` of `table`: the tables' own rule of
// who sees deleted rows (on a server its policies say the same again).
QString visibleRecord(const history::Table& table)
{
    if (table.name == QLatin1String("PRODUCT"))
        return QStringLiteral("SELECT 1 FROM PRODUCT WHERE ID = ? AND (DELETEDFLAG = 0 OR ? <> 0 "
                              "OR EXISTS (SELECT 1 FROM STOCK M WHERE M.PRODUCTID = PRODUCT.ID "
                              "AND M.DELETEDFLAG = 0))");
    return QStringLiteral("SELECT 1 FROM %1 WHERE ID = ? AND (DELETEDFLAG = 0 OR ? <> 0)")
        .arg(table.name);
}
} // namespace

QList<HistoryEntry> SqlUtility::GetHistory(const QString& tableName, qint32 id)
{
    const history::Table* table = history::findTable(tableName);
    if (!table)
        throw ComponentError(QStringLiteral("「%1」の変更履歴はありません").arg(tableName));
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        const qint32 rights = db.requireReader();
        const qint32 seeDeleted = table->name == QLatin1String("CUSTOMER")
                                      ? Rights::SeeDeletedCustomers
                                      : Rights::SeeDeletedStock;
        // One refusal for a record that is not there and one the user may
        // not see: the history tells nothing of either.
        if (!db.run(visibleRecord(*table), {id, rights & seeDeleted}).next())
            throw ComponentError(
                QStringLiteral("%1 %2 のデータが見つかりません").arg(table->idCaption).arg(id));
        Query query = db.run(QStringLiteral("SELECT CHANGEDATE, LOGIN, FIELD, OLDVALUE, NEWVALUE "
                                            "FROM VELMORA_HISTORY WHERE TABLENAME = ? AND "
                                            "RECORDID = ? ORDER BY VERSION DESC, ID"),
                             {table->name, id});
        QList<HistoryEntry> entries;
        while (query.next())
            entries.append({db.fromDatabase(query.value(0)).toDateTime(), query.value(1).toString(),
                            query.value(2).toString(), sqlvalue::text(query.value(3)),
                            sqlvalue::text(query.value(4))});
        return entries;
    });
}

qint64 SqlUtility::PruneHistory(qint32 days)
{
    if (days < 0)
        throw ComponentError(QStringLiteral("日数は 0 以上で指定してください"));
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::Administrator);
        const QVariant cutoff = db.toDatabase(currentDateTime().addDays(-days));
        return db.engine().pruneHistory(db.connection(), days, cutoff);
    });
}

QList<LoginRights> SqlUtility::ListUsers()
{
    UserRights users(*m_database);
    users.requireRights(Rights::Administrator);
    QList<LoginRights> result;
    for (const UserEntry& user : users.users())
        result.append({user.login, user.rights});
    return result;
}

QString SqlUtility::unknownUser(const QString& login)
{
    return QStringLiteral("利用者「%1」はいません。新しい利用者として作るときは、そう指定して"
                          "ください")
        .arg(login);
}

void SqlUtility::SetUserRights(const QString& login, qint32 mask, bool newLogin)
{
    UserRights users(*m_database);
    users.requireRights(Rights::Administrator);
    // A mistyped name is not a new login unless the caller says it is.
    if (!newLogin && !users.exists(login))
        throw ComponentError(unknownUser(login));
    users.grant(login, mask);
}

void SqlUtility::RemoveUser(const QString& login)
{
    UserRights(*m_database).revoke(login);
}

} // namespace velmora
