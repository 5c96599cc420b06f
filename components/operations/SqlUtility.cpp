#include "SqlUtility.h"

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
        Query query = db.run(db.dialect().changeMarks());
        while (query.next()) {
            const QString table = query.value(0).toString();
            const qint64 seq = query.value(1).toLongLong();
            if (table == QLatin1String("CUSTOMER"))
                mark.customer = seq;
            else if (table == QLatin1String("PRODUCT"))
                mark.product = seq;
            else if (table == QLatin1String("STOCK"))
                mark.stock = seq;
            else if (table == QLatin1String("GENERATION"))
                mark.generation = seq; // put there by a restore
        }
        mark.rights = db.rights();
        mark.notices = watch.notices;
        watch.mark = mark;
        watch.valid = true;
        watch.writesSeen = watch.writes;
        return mark;
    });
}

} // namespace velmora
