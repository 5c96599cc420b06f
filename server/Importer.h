#pragma once

// Velmora.Import: customers, products and opening stock read in from a CSV
// file, every row through the same operations the editors call, in one write
// transaction: all of it is stored, or, when any row is refused, none of it,
// and each refused row is reported with its row, its column and the reason.
//
// The columns are found by the captions the lists show (the CSV export's own
// header reads back as it is); a column the import does not take (the
// number, the stamps, 削除ずみ, the stock sums) is passed over. Another file's
// columns are named by a mapping: for each field, the file's column.

#include "Components.h"
#include "CsvReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmora {

inline const QString kImportComponent = QStringLiteral("Velmora.Import");

enum class ImportKind { Customers, Products, Stock };

// One field an import takes.
struct ImportField {
    QString key;     // the list's column (NAME, PRODUCTID …)
    QString caption; // the list's caption for it
    bool required = false;
};

// The fields of `kind` in the order the mapping shows them. A stock row names
// its product by 製品番号 when the file has that column (its 製品名 must then
// agree), else by 製品名, which must name one product that is not deleted.
QList<ImportField> importFields(ImportKind kind);
// For each of importFields(kind), the column of `header` with its caption,
// or -1.
QList<int> matchColumns(ImportKind kind, const QStringList& header);
// The fields that must be mapped and are not (for stock, 製品番号 or 製品名).
QStringList missingFields(ImportKind kind, const QList<int>& columns);
// The kind as velmora-admin names it: customers, products, stock.
QString importKindName(ImportKind kind);

struct ImportProblem {
    qint64 row = 0; // in the file, the header being row 1; 0: the file
    QString column; // the file's caption; empty when it is the row as a whole
    QString reason; // the server's own words
    QString text() const;
};

struct ImportOptions {
    // For each of importFields(kind), the file's column (0-based) or -1;
    // empty: matched by caption.
    QList<int> columns;
    // Everything runs and is checked, then undone.
    bool dryRun = false;
    // Called now and then with the bytes read and the file's size; false
    // cancels (nothing is stored).
    std::function<bool(qint64 done, qint64 total)> progress;
};

struct ImportReport {
    qint64 rows = 0;               // data rows read
    QList<ImportProblem> problems; // the first kMostProblems of them
    qint64 problemCount = 0;
    bool stored = false;
    bool cancelled = false;
    static constexpr int kMostProblems = 1000;
};

class IImport : public virtual Component {
public:
    // Reads `file` from its first data row to its end, opening it first
    // unless it is open. Throws
    // ComponentError where the database cannot be reached; everything about
    // the file and its rows is in the report.
    virtual ImportReport Import(ImportKind kind, CsvReader& file, const ImportOptions& options) = 0;
};

} // namespace velmora
