#include "ListExport.h"

#include "DataGrid.h"
#include "FileWrite.h"
#include "FormPrinting.h"
#include "GridReport.h"
#include "GridSnapshot.h"
#include "Logging.h"
#include "MessageBox.h"
#include "PdfFile.h"
#include "PrintError.h"
#include "Printer.h"
#include "XlsxWriter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>

namespace velmora::ListExport {

namespace {

const QString kCsvCommand = QStringLiteral("CSVファイルに書き出す…");
const QString kXlsxCommand = QStringLiteral("Excelファイルに書き出す…");
const QString kPdfCommand = QStringLiteral("PDFファイルに保存…");
const QString kCsvError = QStringLiteral("CSVファイルの書き出しエラー");
const QString kXlsxError = QStringLiteral("Excelファイルの書き出しエラー");
const QString kPdfError = QStringLiteral("PDFファイルの保存エラー");
const QString kCsvUtf8Filter = QStringLiteral("CSV ファイル UTF-8 (*.csv)");
const QString kCsvCp932Filter = QStringLiteral("CSV ファイル Shift_JIS (*.csv)");
const QString kXlsxFilter = QStringLiteral("Excel ファイル (*.xlsx)");
const QString kPdfFilter = QStringLiteral("PDF ファイル (*.pdf)");

SaveDialog& testDialog()
{
    static SaveDialog dialog;
    return dialog;
}

// The folder the last file went to, for the next one of this session.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

QString suggestedPath(const QString& title, const char* suffix)
{
    QString folder = lastFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    QString name = title.isEmpty() ? QStringLiteral("一覧") : title;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir(folder).filePath(name + QLatin1Char('.') + QLatin1String(suffix));
}

const char* suffixOf(FileKind kind)
{
    return kind == FileKind::Csv ? "csv" : kind == FileKind::Xlsx ? "xlsx" : "pdf";
}

std::optional<SaveChoice> askForFile(QWidget* parent, FileKind kind, const QString& title)
{
    const QString suggested = suggestedPath(title, suffixOf(kind));
    std::optional<SaveChoice> choice;
    if (testDialog()) {
        choice = testDialog()(kind, suggested);
    } else {
        QFileDialog dialog(parent, kind == FileKind::Csv    ? kCsvCommand
                                   : kind == FileKind::Xlsx ? kXlsxCommand
                                                            : kPdfCommand);
        dialog.setObjectName(QStringLiteral("FileDialog_Export"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QString::fromLatin1(suffixOf(kind)));
        dialog.setNameFilters(kind == FileKind::Csv ? QStringList{kCsvUtf8Filter, kCsvCp932Filter}
                              : kind == FileKind::Xlsx ? QStringList{kXlsxFilter}
                                                       : QStringList{kPdfFilter});
        dialog.selectFile(suggested);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        choice = SaveChoice{dialog.selectedFiles().constFirst(),
                            dialog.selectedNameFilter() == kCsvCp932Filter ? CsvEncoding::Cp932
                                                                           : CsvEncoding::Utf8Bom};
    }
    if (choice)
        lastFolder() = QFileInfo(choice->path).absolutePath();
    return choice;
}

// The commands windows added to a grid, kept by the grid itself.
class GridCommands : public QObject {
public:
    explicit GridCommands(QObject* grid) : QObject(grid) { setObjectName(name()); }
    static QString name() { return QStringLiteral("ListExportCommands"); }
    static GridCommands* of(const QObject* grid)
    {
        return dynamic_cast<GridCommands*>(
            grid->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly));
    }
    QList<GridCommand> commands;
};

} // namespace

void attach(DataGrid* grid, const QString& printTitle)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid,
                     [grid, printTitle](const QPoint& pos) {
                         popupMenu(grid, printTitle, grid->viewport()->mapToGlobal(pos));
                     });
}

QMenu* popupMenu(DataGrid* grid, const QString& printTitle, const QPoint& globalPos)
{
    auto* menu = new QMenu(grid);
    menu->setObjectName(QStringLiteral("Menu_ListExport"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* csv = menu->addAction(kCsvCommand);
    csv->setObjectName(QStringLiteral("Menu_ExportCsv"));
    QAction* xlsx = menu->addAction(kXlsxCommand);
    xlsx->setObjectName(QStringLiteral("Menu_ExportXlsx"));
    QAction* pdf = menu->addAction(kPdfCommand);
    pdf->setObjectName(QStringLiteral("Menu_SavePdf"));
    // Without a list there is nothing to write; one still coming in is
    // written once every row is.
    const bool loading = grid->property("velmoraLoading").toBool();
    const bool hasList = grid->DataSource() != nullptr && !loading;
    if (loading)
        menu->setToolTip(QStringLiteral("読み込み中…"));
    csv->setEnabled(hasList);
    xlsx->setEnabled(hasList);
    pdf->setEnabled(hasList);
    QPointer<DataGrid> target(grid);
    // Queued: the menu has closed before a dialog opens.
    QObject::connect(
        csv, &QAction::triggered, grid,
        [target, printTitle] {
            if (target)
                exportCsv(target, printTitle);
        },
        Qt::QueuedConnection);
    QObject::connect(
        xlsx, &QAction::triggered, grid,
        [target, printTitle] {
            if (target)
                exportXlsx(target, printTitle);
        },
        Qt::QueuedConnection);
    QObject::connect(
        pdf, &QAction::triggered, grid,
        [target, printTitle] {
            if (target)
                savePdf(target, printTitle);
        },
        Qt::QueuedConnection);
    if (auto* added = GridCommands::of(grid)) {
        bool separated = false;
        for (const GridCommand& command : added->commands) {
            if (command.shown && !command.shown())
                continue;
            if (!separated)
                menu->addSeparator();
            separated = true;
            QAction* action = menu->addAction(command.text);
            action->setObjectName(command.objectName);
            QObject::connect(action, &QAction::triggered, grid, command.run, Qt::QueuedConnection);
        }
    }
    menu->popup(globalPos);
    return menu;
}

void addCommand(DataGrid* grid, GridCommand command)
{
    auto* added = GridCommands::of(grid);
    if (!added)
        added = new GridCommands(grid);
    added->commands << std::move(command);
}

void exportCsv(DataGrid* grid, const QString& printTitle)
{
    QWidget* parent = grid->window();
    const auto choice = askForFile(parent, FileKind::Csv, printTitle);
    if (!choice)
        return;
    // The rows as they are now: changes that arrive while it writes wait.
    const CsvWriter writer(gridSnapshot(*grid, printTitle));
    QProgressDialog progress(QStringLiteral("CSVファイルに書き出しています"),
                             QStringLiteral("キャンセル"), 0, qMax(1, writer.rowCount()), parent);
    progress.setObjectName(QStringLiteral("FormCsvProgress"));
    progress.setWindowTitle(kCsvCommand);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500); // short lists write before it would show
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    const CsvWriter::Result result = writer.render(choice->encoding, [&progress](int done, int) {
        progress.setValue(done);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    if (result.cancelled)
        return;
    if (result.unencodable) {
        MessageBox::error(parent, CsvWriter::describe(*result.unencodable), kCsvError);
        return;
    }
    QString error;
    if (!writeWholeFile(choice->path, result.bytes, error)) {
        qCWarning(lcUi) << "CSV not written:" << choice->path;
        MessageBox::error(parent, error, kCsvError);
    }
}

void exportXlsx(DataGrid* grid, const QString& printTitle)
{
    QWidget* parent = grid->window();
    const auto choice = askForFile(parent, FileKind::Xlsx, printTitle);
    if (!choice)
        return;
    const XlsxWriter writer(gridSnapshot(*grid, printTitle));
    QProgressDialog progress(QStringLiteral("Excelファイルに書き出しています"),
                             QStringLiteral("キャンセル"), 0, qMax(1, writer.rowCount()), parent);
    progress.setObjectName(QStringLiteral("FormXlsxProgress"));
    progress.setWindowTitle(kXlsxCommand);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    const XlsxWriter::Result result = writer.write(choice->path, [&progress](int done, int) {
        progress.setValue(done);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    if (!result.error.isEmpty()) {
        qCWarning(lcUi) << "workbook not written:" << choice->path;
        MessageBox::error(parent, result.error, kXlsxError);
    }
}

void savePdf(DataGrid* grid, const QString& printTitle)
{
    QWidget* parent = grid->window();
    const auto choice = askForFile(parent, FileKind::Pdf, printTitle);
    if (!choice)
        return;
    // The pages of the print: its settings, the renderer, and the list as
    // it stands when the file begins.
    report::Input in;
    in.title = printTitle;
    in.table = report::gridTable(grid);
    in.settings = report::printSettings();
    in.cancelRequested = [] { return FormPrinting::instance()->bCancelFlag; };
    PdfFile pdf(choice->path, printTitle, in.settings, Printer::current().Font());
    if (!pdf.open()) {
        MessageBox::error(parent, pdf.error(), kPdfError);
        return;
    }
    FormPrinting* printing = FormPrinting::instance();
    printing->bCancelFlag = false;
    printing->show();
    try {
        if (report::layOutGrid(pdf, 1, 65535, in).cancelled)
            MessageBox::information(parent, report::kCancelledText, report::kCancelledTitle);
    } catch (const PrintError& e) {
        MessageBox::error(parent, e.description(), kPrintErrorTitle);
    }
    printing->hide();
    if (!pdf.saved() && !pdf.killed() && !pdf.error().isEmpty())
        MessageBox::error(parent, pdf.error(), kPdfError);
}

void setSaveDialogForTesting(SaveDialog dialog)
{
    testDialog() = std::move(dialog);
}

} // namespace velmora::ListExport
