#pragma once

// Lists that leave the application as files: the context menu of a list
// grid (right click or the menu key) with "CSVファイルに書き出す…",
// "Excelファイルに書き出す…" and "PDFファイルに保存…", the save dialog, the progress with its
// cancel, and the messages when a file cannot be written. Open to everyone who can see the list.

#include "CsvWriter.h"

#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace velmora {

class DataGrid;

namespace ListExport {

enum class FileKind { Csv, Xlsx, Pdf };

struct SaveChoice {
    QString path;
    CsvEncoding encoding = CsvEncoding::Utf8Bom; // CSV only
};

// Gives `grid` its context menu; `printTitle` is the list's print title.
void attach(DataGrid* grid, const QString& printTitle);
// The menu itself, shown as a popup at `globalPos` (deleted when it closes).
QMenu* popupMenu(DataGrid* grid, const QString& printTitle, const QPoint& globalPos);

// The commands, each asking for a file first.
void exportCsv(DataGrid* grid, const QString& printTitle);
void exportXlsx(DataGrid* grid, const QString& printTitle);
void savePdf(DataGrid* grid, const QString& printTitle);

// A command a window adds to its grid's menu, below the export (a list's
// import): `shown` is asked each time the menu opens, `run` is called once
// the menu has closed.
struct GridCommand {
    QString text;
    QString objectName;
    std::function<bool()> shown;
    std::function<void()> run;
};
void addCommand(DataGrid* grid, GridCommand command);

// Tests answer the save dialog; an empty function restores the real one.
using SaveDialog = std::function<std::optional<SaveChoice>(FileKind, const QString& suggested)>;
void setSaveDialogForTesting(SaveDialog dialog);

} // namespace ListExport
} // namespace velmora
