#pragma once

// The search box of the list windows: moves the list's cursor to the next row
// whose value in the chosen column matches the typed text. Texts match by
// prefix, dates by day (or exactly when a time is typed), anything else by
// numeric equality. With nothing further on, it goes on from the other end of
// the list and says so in the status bar. It only moves the cursor and never
// reaches the server.

#include <QDateTime>
#include <QString>
#include <functional>

class QWidget;

namespace velmora {

class DataGrid;
class RowSet;

inline const QString kSearchErrorTitle = QStringLiteral("検索エラー");

struct SearchRequest {
    int columnIndex = -1; // grid column; -1 when no search column is chosen
    QString text;         // exactly as typed
    bool upward = false;
    QString invalidTextMessage; // the window's wording for a find that fails
    // Whether the row set's current row is shown (the list is filtered);
    // a find goes on past the rows it says are not. Unset: every row is.
    std::function<bool(const RowSet&)> rowShown = {};
};

// Runs the search on `rowSet` (null when the window has no list) and reports
// every outcome in a message box parented to `parent`.
void runSearch(QWidget* parent, RowSet* rowSet, const DataGrid& grid, const SearchRequest& request);

// One find step of the day loop: Find(criteria, 1, direction) on the row set.
using FindStep = std::function<void(RowSet&, const QString& criteria, int direction)>;

// Finds, in `direction`, the next row whose `field` lies on the day that
// begins at `day`, with `criteria` being field >= #day#. Stops at BOF or EOF.
// Returns false when a find failed; the loop then ends where that find left
// the cursor.
bool searchDay(RowSet& rowSet, const QString& criteria, const QString& field, const QDateTime& day,
               int direction, const FindStep& find = {});

} // namespace velmora
