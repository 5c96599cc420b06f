#pragma once

// A list as a CSV file, as the grid shows it: the shown columns in their
// order with their captions as the header row, the rows in their present
// order, each value as its cell shows it (a Null is an empty field).
// RFC 4180: fields holding a comma, a quote or a line break are quoted, quotes
// doubled; every record ends in CR LF.
//
// UTF-8 with a byte-order mark, so that a Japanese spreadsheet reads it right,
// or Shift_JIS as Windows has it (CP932). A character CP932 cannot hold is
// found before anything is written and reported with where it is; nothing is
// replaced. The yen sign is written as CP932's own yen, 0x5C.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace velmora {

class DataGrid;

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

    // Reads what `grid` shows now; the grid must outlive the writer.
    explicit CsvWriter(const DataGrid& grid);

    int rowCount() const;
    // The captions of the shown columns, in their order.
    QStringList header() const;

    // The whole file. `progress` is called now and then with the rows done;
    // returning false cancels.
    Result render(CsvEncoding encoding,
                  const std::function<bool(int done, int total)>& progress = {}) const;

    // One field, quoted when it must be.
    static QString field(const QString& text);

private:
    const DataGrid& m_grid;
    QList<int> m_columns; // logical indexes of the shown columns, in shown order
};

} // namespace velmora
