#pragma once

// What the application remembers of its windows from one run to the next, in
// its own window.conf: never in velmora.conf, which is the administrator's,
// written by hand and only read. A list window keeps its layout per login, so
// that people sharing a desk each find their own.

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// The file the windows' places and layouts are kept in.
QString windowStateFile();

// One list window's layout for one login. Each part is unset until the window
// was closed once with it; a part left unset on saving keeps what the file had.
struct ListLayout {
    std::optional<QRect> place;             // in the workspace, frame included
    std::optional<QStringList> shownFields; // the DataField of each shown column
    std::optional<QString> sort;            // as g_strSort
    std::optional<bool> sortAscending;      // the direction of the next header click
    std::optional<QString> searchField;     // DataField of the search column

    // Nothing for an empty login: a user the database did not name has no
    // layout of their own.
    static ListLayout load(const QString& list, const QString& login);
    static void save(const QString& list, const QString& login, const ListLayout& layout);
};

// `place` moved, without changing its size, to lie inside `area` as far as it
// can; a place wider or higher than the area keeps to its left or top edge.
QRect keepInside(const QRect& place, const QRect& area);

} // namespace velmora
