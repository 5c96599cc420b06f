#include "FormImport.h"

#include "ComponentRegistry.h"
#include "DataGrid.h"
#include "FormBrowser.h"
#include "Guarded.h"
#include "ListExport.h"
#include "MessageBox.h"
#include "Rights.h"
#include "ServerHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString kCommand = QStringLiteral("インポート…");
const QString kTitle = QStringLiteral("インポート");
const QString kNotRead = QStringLiteral("（読み込まない）");

FormImport::OpenDialog& testDialog()
{
    static FormImport::OpenDialog dialog;
    return dialog;
}

QString askForFile(QWidget* parent)
{
    if (testDialog())
        return testDialog()();
    QFileDialog dialog(parent, kCommand);
    dialog.setObjectName(QStringLiteral("FileDialog_Import"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("CSV ファイル (*.csv *.txt)"), QStringLiteral("すべてのファイル (*)")});
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

ImportKind FormImport::importKind(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::Customer:
        return ImportKind::Customers;
    case BrowserKind::Product:
        return ImportKind::Products;
    case BrowserKind::Stock:
    case BrowserKind::Slip:
    case BrowserKind::Bill:
        break;
    }
    return ImportKind::Stock;
}

void FormImport::attach(FormBrowser* browser)
{
    QPointer<FormBrowser> target(browser);
    ListExport::addCommand(browser->grid(), {kCommand, QStringLiteral("Menu_Import"),
                                             [target] {
                                                 return target && (target->rights() &
                                                                   target->table().maskNewDelete &
                                                                   Rights::All) != 0;
                                             },
                                             [target] {
                                                 if (target)
                                                     importFile(target, target->table().kind);
                                             }});
}

void FormImport::importFile(QWidget* parent, BrowserKind kind)
{
    const QString path = askForFile(parent);
    if (path.isEmpty())
        return;
    FormImport dialog(kind, path, parent);
    if (!dialog.isReadable())
        return;
    dialog.exec();
}

void FormImport::setOpenDialogForTesting(OpenDialog dialog)
{
    testDialog() = std::move(dialog);
}

FormImport::FormImport(BrowserKind kind, const QString& path, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_path(path), m_fields(importFields(importKind(kind)))
{
    setObjectName(QStringLiteral("FormImport"));
    setWindowTitle(BrowserTable::of(kind).caption + QStringLiteral("のインポート"));
    auto* layout = new QVBoxLayout(this);
    LBL_FILE = new QLabel(QFileInfo(path).fileName(), this);
    LBL_FILE->setObjectName(QStringLiteral("LBL_FILE"));
    layout->addWidget(LBL_FILE);

    auto* form = new QFormLayout;
    CMB_ENCODING = new QComboBox(this);
    CMB_ENCODING->setObjectName(QStringLiteral("CMB_ENCODING"));
    CMB_ENCODING->addItem(QStringLiteral("UTF-8"));
    CMB_ENCODING->addItem(QStringLiteral("Shift_JIS (CP932)"));
    CMB_ENCODING->setCurrentIndex(CsvReader::guessEncoding(path) == CsvInputEncoding::Cp932);
    form->addRow(QStringLiteral("文字コード"), CMB_ENCODING);
    for (const ImportField& field : m_fields) {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("CMB_FIELD_") + field.key);
        form->addRow(field.required ? field.caption + QStringLiteral("（必須）") : field.caption,
                     box);
        m_fieldBoxes << box;
    }
    layout->addLayout(form);

    CHK_DRYRUN = new QCheckBox(QStringLiteral("確かめるだけで保存しない"), this);
    CHK_DRYRUN->setObjectName(QStringLiteral("CHK_DRYRUN"));
    layout->addWidget(CHK_DRYRUN);
    LST_PROBLEMS = new QListWidget(this);
    LST_PROBLEMS->setObjectName(QStringLiteral("LST_PROBLEMS"));
    LST_PROBLEMS->setVisible(false);
    layout->addWidget(LST_PROBLEMS);

    auto* buttons = new QDialogButtonBox(this);
    BTN_IMPORT = buttons->addButton(QStringLiteral("読み込む"), QDialogButtonBox::AcceptRole);
    BTN_IMPORT->setObjectName(QStringLiteral("BTN_IMPORT"));
    BTN_CLOSE = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    BTN_CLOSE->setObjectName(QStringLiteral("BTN_CLOSE"));
    layout->addWidget(buttons);
    // The import itself decides whether the dialog closes.
    connect(BTN_IMPORT, &QPushButton::clicked, this, &FormImport::BTN_IMPORT_Click);
    connect(BTN_CLOSE, &QPushButton::clicked, this, &QDialog::reject);

    openFile();
    connect(CMB_ENCODING, &QComboBox::currentIndexChanged, this, [this] { openFile(); });
}

FormImport::~FormImport() = default;

void FormImport::openFile()
{
    m_reader = std::make_unique<CsvReader>(m_path, CMB_ENCODING->currentIndex() == 1
                                                       ? CsvInputEncoding::Cp932
                                                       : CsvInputEncoding::Utf8);
    m_readable = m_reader->open();
    if (!m_readable)
        MessageBox::error(
            this, QFileInfo(m_path).fileName() + QStringLiteral(": ") + m_reader->errorText(),
            kTitle);
    fillColumns();
    BTN_IMPORT->setEnabled(m_readable);
}

void FormImport::fillColumns()
{
    const QStringList header = m_readable ? m_reader->header() : QStringList();
    const QList<int> matched = matchColumns(importKind(m_kind), header);
    for (int i = 0; i < m_fieldBoxes.size(); ++i) {
        QComboBox* box = m_fieldBoxes.at(i);
        box->clear();
        box->addItem(kNotRead, -1);
        for (int c = 0; c < header.size(); ++c)
            box->addItem(
                header.at(c).isEmpty() ? QStringLiteral("%1 列目").arg(c + 1) : header.at(c), c);
        box->setCurrentIndex(matched.value(i, -1) + 1);
    }
}

QList<int> FormImport::chosenColumns() const
{
    QList<int> columns;
    for (const QComboBox* box : m_fieldBoxes)
        columns << box->currentData().toInt();
    return columns;
}

void FormImport::BTN_IMPORT_Click()
{
    if (!m_readable)
        return;
    const ImportKind kind = importKind(m_kind);
    ImportOptions options;
    options.columns = chosenColumns();
    options.dryRun = CHK_DRYRUN->isChecked();
    const QStringList missing = missingFields(kind, options.columns);
    if (!missing.isEmpty()) {
        MessageBox::error(
            this, QStringLiteral("%1に使う列を選んでください").arg(missing.join(u'、')), kTitle);
        return;
    }
    QProgressDialog progress(QStringLiteral("%1 を読み込んでいます").arg(LBL_FILE->text()),
                             QStringLiteral("キャンセル"), 0, 1000, this);
    progress.setObjectName(QStringLiteral("FormImportProgress"));
    progress.setWindowTitle(kTitle);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.show();
    options.progress = [&progress](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };
    LST_PROBLEMS->clear();
    LST_PROBLEMS->setVisible(false);
    // The import's transaction is this connection's until it ends: the open
    // lists' watches wait meanwhile.
    const bool waiting = ServerHooks::waiting();
    ServerHooks::setWaiting(true);
    const bool ran = guarded(this, kTitle, [&] {
        m_report = CreateObject<IImport>(kImportComponent)->Import(kind, *m_reader, options);
    });
    ServerHooks::setWaiting(waiting);
    progress.close();
    if (!ran)
        return;
    if (m_report.cancelled) {
        MessageBox::information(
            this, QStringLiteral("インポートを取り消しました。何も保存していません"), kTitle);
        return;
    }
    if (m_report.problemCount > 0) {
        for (const ImportProblem& problem : m_report.problems)
            LST_PROBLEMS->addItem(problem.text());
        if (m_report.problemCount > m_report.problems.size())
            LST_PROBLEMS->addItem(QStringLiteral("ほかに %L1 件あります")
                                      .arg(m_report.problemCount - m_report.problems.size()));
        LST_PROBLEMS->setVisible(true);
        MessageBox::error(this,
                          QStringLiteral("%L1 件の問題があったため、何も保存していません。"
                                         "問題の行は一覧のとおりです")
                              .arg(m_report.problemCount),
                          kTitle);
        return;
    }
    if (options.dryRun) {
        MessageBox::information(this,
                                QStringLiteral("%L1 行を確かめました。すべて保存できます"
                                               "（保存はしていません）")
                                    .arg(m_report.rows),
                                kTitle);
        return;
    }
    MessageBox::information(this, QStringLiteral("%L1 件を読み込みました").arg(m_report.rows),
                            kTitle);
    accept();
}

} // namespace velmora
