#include "SqlEngine.h"

#include "ComponentError.h"
#include "Conversions.h"
#include "DatabaseLocation.h"
#include "PostgresEngine.h"
#include "SqliteEngine.h"

namespace velmora {

namespace {

// Fixed positions of "yyyy-MM-dd HH:mm:ss"; lists read many of these, so no
// format parsing.
int digits(QStringView s, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

[[noreturn]] void onlyForFiles()
{
    throw ComponentError(
        QStringLiteral("検査、バックアップと復元はファイルのデータベースにだけ使えます"));
}

} // namespace

const SqlEngine& SqlEngine::forLocation(const QString& location)
{
    static const SqliteEngine file;
    static const PostgresEngine server;
    if (DatabaseLocation::isServerLocation(location))
        return server;
    return file;
}

SqlStatement SqlEngine::recordWrite(const QString&, const QVariant&) const
{
    return {};
}

std::optional<QVariant> SqlEngine::findWrite(SqlConnection&, const QString&) const
{
    return std::nullopt;
}

SqlStatement SqlEngine::setDeletedFlag(const QString& table, qint32 id, bool deleted,
                                       const QString& login, const QVariant& now) const
{
    return {QStringLiteral("UPDATE ") + table +
                QStringLiteral(" SET DELETEDFLAG = ?, LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
            {deleted ? 1 : 0, login, now, id}};
}

SqlStatement SqlEngine::changedSince(const QString& table, qint64 since) const
{
    return {QStringLiteral("SELECT ID, ") +
                (table == QLatin1String("STOCK") ? QStringLiteral("PRODUCTID")
                                                 : QStringLiteral("0 AS PRODUCTID")) +
                QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE CHANGESEQ > ?"),
            {since}};
}

SqlStatement SqlEngine::endSession(int) const
{
    return {};
}

QVariant SqlEngine::toDatabase(const QDateTime& value) const
{
    if (!value.isValid())
        return QVariant();
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant SqlEngine::fromDatabase(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    const QString text = value.toString();
    if (text.size() < 10)
        return QVariant();
    const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
    QTime time(0, 0);
    if (text.size() >= 19)
        time = QTime(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2));
    if (!date.isValid() || !time.isValid())
        return QVariant();
    return conv::makeDateTime(date, time);
}

QStringList SqlEngine::check(const QString&, int) const
{
    onlyForFiles();
}

void SqlEngine::backup(SqlConnection&, const QString&, const QString&, const QDateTime&, int) const
{
    onlyForFiles();
}

void SqlEngine::checkCopy(const QString&, int) const
{
    onlyForFiles();
}

void SqlEngine::restore(SqlConnection*, const QString&, const QString&, int) const
{
    onlyForFiles();
}

// The history ---------------------------------------------------------------

qint64 SqlEngine::pruneHistory(SqlConnection& connection, qint32 days, const QVariant& cutoff) const
{
    (void)days;
    const QVariantList values{cutoff};
    Query count(connection.execute(
        QStringLiteral("SELECT COUNT(*) FROM VELMORA_HISTORY WHERE CHANGEDATE <= ?"), values));
    const qint64 removed = count.next() ? count.value(0).toLongLong() : 0;
    count = Query();
    connection.execute(QStringLiteral("DELETE FROM VELMORA_HISTORY WHERE CHANGEDATE <= ?"), values);
    return removed;
}

} // namespace velmora
