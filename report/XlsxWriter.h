#pragma once

// A list as a workbook of one sheet, for a spreadsheet to take as values: the
// shown columns in their order with their captions as the header row (frozen
// while the rows scroll), each at the width the list gave it, and the rows in
// their present order. Integer and currency columns are numbers (grouped as
// the list groups them, so that they sum), date columns are dates and other
// date-time columns date-times (the time alone when the value holds only
// one), shown as the list shows them; texts and Boolean marks are strings as
// the cell shows them, never formulas. A Null leaves the cell empty.
//
// The file is written beside its place and moved there once complete, so a
// failure or a cancel leaves whatever was there before.

#include "ListSnapshot.h"

#include <QString>
#include <functional>

namespace velmora {

class XlsxWriter {
public:
    // The most rows a sheet holds, the header row among them.
    static constexpr int kMaxSheetRows = 1048576;

    struct Result {
        QString error;          // empty when the file was written
        bool cancelled = false; // then nothing was written
        bool ok() const { return error.isEmpty() && !cancelled; }
    };

    // Writes what the list showed when `list` was taken, its deleted rows
    // marked (ListSnapshot::withDeletedMarks).
    explicit XlsxWriter(ListSnapshot list);

    int rowCount() const { return m_list.rowCount(); }

    // `progress` is called now and then with the rows done; returning false
    // cancels.
    Result write(const QString& path,
                 const std::function<bool(int done, int total)>& progress = {}) const;

private:
    ListSnapshot m_list;
};

} // namespace velmora
