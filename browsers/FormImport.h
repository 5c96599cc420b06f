#pragma once

// A list's import: "インポート…" in the menu of its grid, for a user whose
// rights pass the window's add mask. It asks for a CSV file, shows which of
// the file's columns fills each field (matched by the list's captions, each
// changeable), reads the file with a progress bar that can be cancelled, and
// lists every refused row with its row, column and the server's reason, in
// which case nothing is stored.

#include "BrowserTable.h"
#include "CsvReader.h"
#include "Importer.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace velmora {

class FormBrowser;

class FormImport : public QDialog {
    Q_OBJECT
public:
    FormImport(BrowserKind kind, const QString& path, QWidget* parent = nullptr);
    ~FormImport() override;

    // Adds the command to `browser`'s grid menu.
    static void attach(FormBrowser* browser);
    // Asks for a file, then shows the dialog for it.
    static void importFile(QWidget* parent, BrowserKind kind);

    // Tests answer the file dialog (the path, or empty for a cancel); an
    // empty function restores the real one.
    using OpenDialog = std::function<QString()>;
    static void setOpenDialogForTesting(OpenDialog dialog);

    // Whether the file could be read up to its header.
    bool isReadable() const { return m_readable; }
    const ImportReport& report() const { return m_report; }

    void BTN_IMPORT_Click();

    static ImportKind importKind(BrowserKind kind);

private:
    void openFile();
    void fillColumns();
    QList<int> chosenColumns() const;

    BrowserKind m_kind;
    QString m_path;
    std::unique_ptr<CsvReader> m_reader;
    bool m_readable = false;
    ImportReport m_report;
    QList<ImportField> m_fields;

    QLabel* LBL_FILE = nullptr;
    QComboBox* CMB_ENCODING = nullptr;
    QList<QComboBox*> m_fieldBoxes;
    QCheckBox* CHK_DRYRUN = nullptr;
    QListWidget* LST_PROBLEMS = nullptr;
    QPushButton* BTN_IMPORT = nullptr;
    QPushButton* BTN_CLOSE = nullptr;
};

} // namespace velmora
