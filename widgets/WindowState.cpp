#include "WindowState.h"

#include "ConfigFiles.h"

#include <QSettings>
#include <QUrl>
#include <algorithm>

namespace velmora {

namespace {
const QString kPlace = QStringLiteral("place");
const QString kShownFields = QStringLiteral("shownFields");
const QString kSort = QStringLiteral("sort");
const QString kSortAscending = QStringLiteral("sortAscending");
const QString kSearchField = QStringLiteral("searchField");

// A login may hold the characters QSettings takes for group separators.
QString groupOf(const QString& list, const QString& login)
{
    return QStringLiteral("Lists/%1/%2")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(login)), list);
}

template <class T> std::optional<T> read(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid() || !value.canConvert<T>())
        return std::nullopt;
    return value.value<T>();
}

template <class T>
void write(QSettings& settings, const QString& key, const std::optional<T>& value)
{
    if (value)
        settings.setValue(key, QVariant::fromValue(*value));
}
} // namespace

QString windowStateFile()
{
    return configFile(QStringLiteral("window.conf"));
}

ListLayout ListLayout::load(const QString& list, const QString& login)
{
    ListLayout layout;
    if (login.isEmpty())
        return layout;
    QSettings settings(windowStateFile(), QSettings::IniFormat);
    settings.beginGroup(groupOf(list, login));
    layout.place = read<QRect>(settings, kPlace);
    if (layout.place && !layout.place->isValid())
        layout.place.reset();
    // QSettings hands an empty list back as an invalid value; a list saved
    // with no column shown still reads as one.
    if (settings.contains(kShownFields))
        layout.shownFields = settings.value(kShownFields).toStringList();
    layout.sort = read<QString>(settings, kSort);
    layout.sortAscending = read<bool>(settings, kSortAscending);
    layout.searchField = read<QString>(settings, kSearchField);
    return layout;
}

void ListLayout::save(const QString& list, const QString& login, const ListLayout& layout)
{
    if (login.isEmpty())
        return;
    QSettings settings(windowStateFile(), QSettings::IniFormat);
    settings.beginGroup(groupOf(list, login));
    write(settings, kPlace, layout.place);
    write(settings, kShownFields, layout.shownFields);
    write(settings, kSort, layout.sort);
    write(settings, kSortAscending, layout.sortAscending);
    write(settings, kSearchField, layout.searchField);
}

QRect keepInside(const QRect& place, const QRect& area)
{
    const int left =
        std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width()));
    const int top = std::max(area.top(), std::min(place.top(), area.bottom() + 1 - place.height()));
    return QRect(QPoint(left, top), place.size());
}

} // namespace velmora
