#include "SqlDialect.h"

#include "ComponentError.h"
#include "Conversions.h"

namespace velmora {

std::unique_ptr<SqlDialect> SqlDialect::forEngine(const QString& engine)
{
    if (engine == QLatin1String("sqlite"))
        return std::make_unique<SqliteDialect>();
    throw ComponentError(QStringLiteral("データベースの種類 %1 には対応していません").arg(engine));
}

QString SqliteDialect::identityColumn() const
{
    // AUTOINCREMENT so that the ID of a row never comes back for another one.
    return QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT");
}

QStringList SqliteDialect::connectionSetup() const
{
    return {QStringLiteral("PRAGMA foreign_keys = ON"),
            QStringLiteral("PRAGMA synchronous = NORMAL")};
}

QStringList SqliteDialect::journalSetup() const
{
    // Readers do not block the writer, nor the writer the readers.
    return {QStringLiteral("PRAGMA journal_mode = WAL")};
}

QString SqliteDialect::upsertUserRights() const
{
    return QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) VALUES (?, ?, ?) "
                          "ON CONFLICT (LOGIN) DO UPDATE SET RIGHTS = excluded.RIGHTS");
}

QString SqliteDialect::tableExistsQuery() const
{
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
}

QString SqliteDialect::tableCountQuery() const
{
    return QStringLiteral("SELECT COUNT(*) FROM sqlite_master");
}

QVariant SqliteDialect::toDatabase(const QDateTime& value) const
{
    if (!value.isValid())
        return QVariant();
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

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
} // namespace

QVariant SqliteDialect::fromDatabase(const QVariant& value) const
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

} // namespace velmora
