#include "SqlUtility.h"

#include "ComponentError.h"
#include "Rights.h"
#include "UserRights.h"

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

ChangeMark SqlUtility::GetChangeMark()
{
    Database& db = *m_database;
    Database::Watch& watch = db.watch();
    // Both questions asked each time: each also resets what it watches.
    const bool others = db.connection().othersMayHaveChanged();
    if (others)
        ++watch.notices;
    if (watch.valid && !others && watch.writesSeen == watch.writes)
        return watch.mark;
    return db.transact(Transaction::Read, [&] {
        ChangeMark mark;
        Query query = db.run(db.engine().changeMarks());
        while (query.next()) {
            const QString table = query.value(0).toString();
            const qint64 seq = query.value(1).toLongLong();
            if (table == QLatin1String("CUSTOMER"))
                mark.customer = seq;
            else if (table == QLatin1String("PRODUCT"))
                mark.product = seq;
            else if (table == QLatin1String("STOCK"))
                mark.stock = seq;
        }
        mark.rights = db.rights();
        mark.notices = watch.notices;
        watch.mark = mark;
        watch.valid = true;
        watch.writesSeen = watch.writes;
        return mark;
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
