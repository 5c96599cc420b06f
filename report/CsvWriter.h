#pragma once

// A list as a CSV file that a spreadsheet reads as values: the shown columns
// in their order with their captions as the header row, the rows in their
// present order (a Null is an empty field). Numbers (integer and currency
// columns) are plain numbers, without yen sign or grouping, so that they sum;
// dates are yyyy-MM-dd and date-times yyyy-MM-dd HH:mm:ss, which the common
// spreadsheets read as dates in any locale; texts and Boolean marks are as
// the cell shows them, a text that would start a formula guarded so that it
// stays text.
// RFC 4180: fields holding a comma, a quote or a line break are quoted, quotes
// doubled; every record ends in CR LF.
//
// UTF-8 with a byte-order mark, so that a Japanese spreadsheet reads it right,
// or Shift_JIS as Windows has it (CP932). The characters Japanese input
// methods give in their JIS forms (〜 − ‖ — ¢ £ ¬) and the yen sign are
// written as the CP932 characters that Windows shows for them, as the common
// converters do. A character CP932 still cannot hold is found before anything
// is written and reported with where it is; nothing is replaced.

#include "ListSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace velmora {

enum class CsvEncoding { Utf8Bom, Cp932 };

class CsvWriter {
public:
    // Where the first character the encoding cannot hold stands.
    struct Unencodable {
        int row = 0;     // 0: the header row; 1 onwards: the list's rows
        QString caption; // of its column
        QString character;
    };
    struct Result {
        QByteArray bytes;
        std::optional<Unencodable> unencodable; // then bytes is empty
        bool cancelled = false;                 // then bytes is empty
    };

    // Writes what the list showed when `list` was taken, its deleted rows
    // marked (ListSnapshot::withDeletedMarks).
    explicit CsvWriter(ListSnapshot list);

    int rowCount() const;
    // The captions of the shown columns, in their order.
    QStringList header() const;

    // The whole file. `progress` is called now and then with the rows done;
    // returning false cancels.
    Result render(CsvEncoding encoding,
                  const std::function<bool(int done, int total)>& progress = {}) const;

    // What the user is told of it: where it is, and that nothing was written.
    static QString describe(const Unencodable& where);

    // One field, quoted when it must be.
    static QString field(const QString& text);
    // A text as a spreadsheet must not run it: one that starts as a formula
    // does gets a leading apostrophe.
    static QString guardFormula(const QString& text);

private:
    enum class Kind { Text, Number, Date, DateTime };
    struct Shown {
        int column = 0; // in the snapshot
        Kind kind = Kind::Text;
    };
    // The field as written, before quoting; `row` counts from the header's 0.
    QString text(int row, const Shown& shown) const;

    ListSnapshot m_list;
    QList<Shown> m_columns; // the shown columns, in shown order
};

} // namespace velmora
