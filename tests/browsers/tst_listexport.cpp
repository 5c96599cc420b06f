// Lists leaving the application: the list grid's context menu, the CSV file
// it writes, the PDF it saves (read back with pdftotext and pdffonts), and
// files that cannot be written, which leave nothing behind.

#include "BrowserFixture.h"
#include "Conversions.h"
#include "DataGrid.h"
#include "Design.h"
#include "FormPrintPreview.h"
#include "FormPrinting.h"
#include "GridSnapshot.h"
#include "ListExport.h"
#include "PrintSettings.h"
#include "Printer.h"
#include "TestSupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace velmora;

namespace {

QStringList messages()
{
    QStringList v;
    for (const MessageRecord& r : MessageBox::takeRecords())
        v << r.title + QLatin1Char('|') + r.text;
    return v;
}

// Answers every save dialog with `path` and `encoding`, and counts them.
struct SaveAnswer {
    QString path;
    CsvEncoding encoding = CsvEncoding::Utf8Bom;
    int asked = 0;
    QList<ListExport::FileKind> kinds;
};

void answerSaveDialogs(SaveAnswer& answer)
{
    ListExport::setSaveDialogForTesting(
        [&answer](ListExport::FileKind kind,
                  const QString&) -> std::optional<ListExport::SaveChoice> {
            ++answer.asked;
            answer.kinds << kind;
            return ListExport::SaveChoice{answer.path, answer.encoding};
        });
}

// Customers with Japanese names, an ID and a yen balance.
std::unique_ptr<DataGrid> customerGrid(int rows)
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("CUSTOMERNAME"), FieldType::VarWChar},
        {QStringLiteral("BALANCE"), FieldType::Currency},
    });
    for (int i = 1; i <= rows; ++i)
        rs->appendRow({i, QStringLiteral("株式会社山田商店%1").arg(i), qint64(i) * 1000});
    auto grid = std::make_unique<DataGrid>();
    GridColumnDef id{QStringLiteral("顧客番号"), QStringLiteral("ID")};
    id.width = 1200;
    GridColumnDef name{QStringLiteral("顧客名"), QStringLiteral("CUSTOMERNAME")};
    name.width = 3600;
    GridColumnDef balance{QStringLiteral("売掛残高"), QStringLiteral("BALANCE"), GridPattern::Yen};
    balance.width = 1800;
    balance.alignment = GridAlign::Right;
    grid->setColumnDefs({id, name, balance});
    grid->setHeadFont(design::font(design::kPGothic, 9));
    grid->setFont(design::font(design::kPMincho, 9));
    grid->setDataSource(rs);
    return grid;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Root writes anywhere; for a read-only folder to be one, this thread gives
// up overriding file permissions for as long as it is held.
class WithoutDacOverride {
public:
    WithoutDacOverride() { m_changed = set(false); }
    ~WithoutDacOverride()
    {
        if (m_changed)
            set(true);
    }

private:
    static bool set(bool on)
    {
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &head, data) != 0)
            return false;
        const quint32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (on)
            data[0].effective |= bits & data[0].permitted;
        else
            data[0].effective &= ~bits;
        return syscall(SYS_capset, &head, data) == 0;
    }
    bool m_changed = false;
};

QMenu* openMenuByRightClick(DataGrid* grid)
{
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    return grid->findChild<QMenu*>(QStringLiteral("Menu_ListExport"));
}

} // namespace

class TestListExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        design::installFontSubstitutions();
        MessageBox::setTestMode(true);
        QVERIFY(m_dir.isValid());
    }
    void init()
    {
        MessageBox::clear();
        Printer::setInstalledForTesting(QList<InstalledPrinter>{});
    }
    void cleanup()
    {
        ListExport::setSaveDialogForTesting({});
        report::PrintSettings::current() = report::PrintSettings();
    }

    void everyUserGetsTheMenuOnTheList();
    void menuKeyOpensTheMenu();
    void csvInBothEncodings_data();
    void csvInBothEncodings();
    void characterCp932LacksWritesNothing();
    void pdfHoldsThePreviewsPagesAsText();
    void pdfEmbedsTheFallbackFace();
    void pdfKeepsNumbersWhole();
    void pdfTakesTheMarginsInUse();
    void cancelledPdfLeavesNoFile();
    void unwritableFileLeavesNothing_data();
    void unwritableFileLeavesNothing();

private:
    QTemporaryDir m_dir;
};

void TestListExport::everyUserGetsTheMenuOnTheList()
{
    test::BrowserFixture db;
    db.customer(QStringLiteral("山田商店"));
    db.setRights(0x08); // the least a login that sees the list can have
    FormBrowser window(BrowserKind::Customer);
    window.show();
    window.Form_Load();
    QVERIFY(window.recordSet());

    QMenu* menu = openMenuByRightClick(window.grid());
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QStringList entries;
    for (QAction* a : menu->actions()) {
        QVERIFY(a->isEnabled());
        entries << a->text();
    }
    // This login may add customers: the list's import follows the export.
    QCOMPARE(entries, (QStringList{QStringLiteral("CSVファイルに書き出す…"),
                                   QStringLiteral("Excelファイルに書き出す…"),
                                   QStringLiteral("PDFファイルに保存…"), QString(),
                                   QStringLiteral("インポート…")}));

    SaveAnswer answer{m_dir.filePath(QStringLiteral("customers.csv"))};
    answerSaveDialogs(answer);
    menu->findChild<QAction*>(QStringLiteral("Menu_ExportCsv"))->trigger();
    QTRY_VERIFY(QFile::exists(answer.path));
    QCOMPARE(answer.kinds, QList<ListExport::FileKind>{ListExport::FileKind::Csv});
    QFile file(answer.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3); // header, the customer, and the end of the last line
    QCOMPARE(lines[0],
             CsvWriter(gridSnapshot(*window.grid(), QString())).header().join(QLatin1Char(',')));
    QVERIFY(lines[1].contains(QStringLiteral("山田商店")));

    // The workbook from the entry beside it: a whole file, in a zip container.
    answer.path = m_dir.filePath(QStringLiteral("customers.xlsx"));
    QMenu* again = openMenuByRightClick(window.grid());
    QTRY_VERIFY(again && again->isVisible());
    again->findChild<QAction*>(QStringLiteral("Menu_ExportXlsx"))->trigger();
    QTRY_VERIFY(QFile::exists(answer.path));
    QCOMPARE(answer.kinds.last(), ListExport::FileKind::Xlsx);
    QFile book(answer.path);
    QVERIFY(book.open(QIODevice::ReadOnly));
    QCOMPARE(book.read(2), QByteArray("PK"));
    QCOMPARE(QDir(m_dir.path())
                 .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                 .filter(QStringLiteral(".velmora")),
             QStringList()); // nothing left beside it
    QVERIFY(messages().isEmpty());
}

void TestListExport::menuKeyOpensTheMenu()
{
    // The desktop turns the menu key into a context-menu event from the keyboard.
    auto grid = customerGrid(3);
    ListExport::attach(grid.get(), QStringLiteral("登録顧客一覧"));
    grid->show();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5));
    QApplication::sendEvent(grid->viewport(), &event);
    auto* menu = grid->findChild<QMenu*>(QStringLiteral("Menu_ListExport"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    menu->close();
}

void TestListExport::csvInBothEncodings_data()
{
    QTest::addColumn<CsvEncoding>("encoding");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("UTF-8") << CsvEncoding::Utf8Bom
                           << (QByteArray("\xEF\xBB\xBF") +
                               QStringLiteral("顧客番号,顧客名,売掛残高\r\n"
                                              "1,株式会社山田商店1,1000\r\n")
                                   .toUtf8());
    QTest::newRow("Shift_JIS") << CsvEncoding::Cp932
                               << QByteArray(
                                      "\x8c\xda\x8b\x71\x94\xd4\x8d\x86,\x8c\xda\x8b\x71\x96"
                                      "\xbc,\x94\x84\x8a\x7c\x8e\x63\x8d\x82\r\n"
                                      "1,\x8a\x94\x8e\xae\x89\xef\x8e\xd0\x8e\x52\x93\x63\x8f"
                                      "\xa4\x93\x58\x31,1000\r\n");
}

void TestListExport::csvInBothEncodings()
{
    QFETCH(CsvEncoding, encoding);
    QFETCH(QByteArray, start);
    auto grid = customerGrid(2500);
    grid->DataSource()->setSort(QString()); // natural order
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SaveAnswer answer{folder.filePath(QStringLiteral("一覧.csv")), encoding};
    answerSaveDialogs(answer);
    ListExport::exportCsv(grid.get(), QStringLiteral("登録顧客一覧"));
    QVERIFY(messages().isEmpty());
    QFile file(answer.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(bytes.startsWith(start), bytes.left(start.size() + 10).toHex(' ').constData());
    QCOMPARE(bytes.count("\r\n"), 2501);
    QVERIFY(bytes.endsWith("\r\n"));
    // Nothing else is left in the folder: no temporary of the save.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("一覧.csv")});
}

void TestListExport::characterCp932LacksWritesNothing()
{
    auto grid = customerGrid(5);
    auto rs = std::make_shared<RowSet>(grid->DataSource()->columns());
    rs->appendRow({1, QStringLiteral("山田商店"), qint64(5)});
    rs->appendRow({2, QStringLiteral("Café Müller"), qint64(6)});
    grid->setDataSource(rs);
    const QString path = m_dir.filePath(QStringLiteral("müller.csv"));
    SaveAnswer answer{path, CsvEncoding::Cp932};
    answerSaveDialogs(answer);
    ListExport::exportCsv(grid.get(), QStringLiteral("登録顧客一覧"));
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].startsWith(QStringLiteral("CSVファイルの書き出しエラー|")));
    QVERIFY2(shown[0].contains(QStringLiteral("2 行目")) &&
                 shown[0].contains(QStringLiteral("「顧客名」")) &&
                 shown[0].contains(QStringLiteral("「é」")),
             qPrintable(shown[0]));
    QVERIFY(!QFile::exists(path));
}

void TestListExport::pdfHoldsThePreviewsPagesAsText()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty())
        QSKIP("pdftotext and pdffonts (poppler-utils) are missing: scripts/setup.sh installs them");
    InstalledPrinter queue;
    queue.deviceName = QStringLiteral("テストプリンタ");
    Printer::setInstalledForTesting(QList<InstalledPrinter>{queue});
    Printer::current().setPaperSize(PaperCode::B5);
    auto grid = customerGrid(300);

    // The preview as the user last left it: its margins, its page count.
    FormPrintPreview* preview = FormPrintPreview::instance();
    for (const char* name : {"TXT_UP", "TXT_DOWN", "TXT_LEFT", "TXT_RIGHT"})
        preview->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QStringLiteral("15"));
    preview->SetTitle(QStringLiteral("登録顧客一覧"), grid.get());
    preview->show();
    const int pages =
        preview->findChild<QLabel*>(QStringLiteral("LABEL_MAXPAGE"))->text().mid(1).toInt();
    preview->hide();
    QVERIFY(pages >= 3);

    SaveAnswer answer{m_dir.filePath(QStringLiteral("登録顧客一覧.pdf"))};
    answerSaveDialogs(answer);
    ListExport::savePdf(grid.get(), QStringLiteral("登録顧客一覧"));
    QVERIFY2(messages().isEmpty(), "no message after a saved PDF");
    QVERIFY(!FormPrinting::instance()->isVisible());
    QVERIFY(QFile::exists(answer.path));

    const QString text = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                              QStringLiteral("-layout"), answer.path, QStringLiteral("-")});
    QVERIFY(!text.isEmpty());
    QCOMPARE(text.count(QLatin1Char('\f')), pages);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines[0].contains(QStringLiteral("登録顧客一覧")));
    const QRegularExpression header(QStringLiteral("顧客番号\\s+顧客名\\s+売掛残高"));
    QVERIFY2(lines[1].contains(header), qPrintable(lines[1]));
    const QRegularExpression first(QStringLiteral("^\\s*1\\s+株式会社山田商店1\\s+¥1,000\\s*$"));
    QVERIFY2(lines[2].contains(first), qPrintable(lines[2]));
    QVERIFY(text.contains(QStringLiteral("株式会社山田商店300")));
    // Every page's footer: its number of the pages, and the print date.
    for (int page = 1; page <= pages; ++page)
        QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("\\b%1\\s*/\\s*%2\\b").arg(page).arg(pages))),
                 qPrintable(QString::number(page)));
    QCOMPARE(text.count(QStringLiteral("印刷日")), pages);
    // A B5 page, as the current printer has it: 182 x 257 mm is 516 x 729 points.
    const QString info = run(QStringLiteral("pdfinfo"), {answer.path});
    QVERIFY2(info.contains(
                 QRegularExpression(QStringLiteral("Page size:\\s+51[56](\\.\\d+)? x 72[89]"))),
             qPrintable(info));

    // Every face embedded, the Japanese ones among them.
    const QStringList fonts = run(QStringLiteral("pdffonts"), {answer.path})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .mid(2);
    QVERIFY(!fonts.isEmpty());
    bool ipa = false;
    for (const QString& line : fonts) {
        const QStringList cols = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(cols.size() >= 5, qPrintable(line));
        // name type... emb sub uni object ID: emb is the fourth from the end but two.
        QCOMPARE(cols[cols.size() - 5], QStringLiteral("yes"));
        ipa = ipa || line.contains(QStringLiteral("IPA"), Qt::CaseInsensitive);
    }
    QVERIFY(ipa);
}

// The margins are the print settings in use, whether or not a preview was
// ever shown: a wrong one stops the file before anything is written.
void TestListExport::pdfTakesTheMarginsInUse()
{
    auto grid = customerGrid(3);
    report::PrintSettings::current().marginLeft = QStringLiteral("x");
    SaveAnswer answer{m_dir.filePath(QStringLiteral("margins.pdf"))};
    answerSaveDialogs(answer);
    ListExport::savePdf(grid.get(), QStringLiteral("登録顧客一覧"));
    QCOMPARE(messages(), QStringList{QStringLiteral("印刷エラー|左余白が不正です")});
    QVERIFY(!QFile::exists(answer.path));

    report::PrintSettings::current().marginLeft = QStringLiteral("20");
    ListExport::savePdf(grid.get(), QStringLiteral("登録顧客一覧"));
    QVERIFY(messages().isEmpty());
    QVERIFY(QFile::exists(answer.path));
}

void TestListExport::pdfKeepsNumbersWhole()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is missing: scripts/setup.sh installs it");
    Printer::setInstalledForTesting(QList<InstalledPrinter>{});
    // Wide margins: the page cannot give every column all its text needs.
    FormPrintPreview* preview = FormPrintPreview::instance();
    for (const char* name : {"TXT_UP", "TXT_DOWN", "TXT_LEFT", "TXT_RIGHT"})
        preview->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QStringLiteral("55"));
    // Columns far narrower in the grid than what they hold, beside a wide memo.
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("TELEPHONE"), FieldType::VarWChar},
        {QStringLiteral("ZIP"), FieldType::VarWChar},
        {QStringLiteral("BALANCE"), FieldType::Currency},
        {QStringLiteral("DATE"), FieldType::DateTime},
        {QStringLiteral("MEMO"), FieldType::VarWChar},
    });
    const int rows = 60;
    for (int i = 1; i <= rows; ++i)
        rs->appendRow({QStringLiteral("代表 03-%1-5678 内線 %2").arg(1000 + i).arg(i),
                       QStringLiteral("〒%1-0005 東京都千代田区").arg(100 + i), qint64(1234567) * i,
                       conv::makeDateTime(QDate(2026, 4, 1).addDays(i)),
                       QStringLiteral("月末締め翌月払い、担当は営業一課").repeated(3)});
    auto grid = std::make_unique<DataGrid>();
    auto narrow = [](const char* caption, const char* field, const QString& format = QString()) {
        GridColumnDef def{QString::fromUtf8(caption), QString::fromLatin1(field)};
        def.format = format;
        def.width = 300;
        return def;
    };
    GridColumnDef memo{QStringLiteral("摘要"), QStringLiteral("MEMO")};
    memo.width = 9000;
    grid->setColumnDefs({narrow("電話番号", "TELEPHONE"), narrow("郵便番号", "ZIP"),
                         narrow("売掛残高", "BALANCE", GridPattern::Yen),
                         narrow("日付", "DATE", GridPattern::Date), memo});
    grid->setDataSource(rs);

    SaveAnswer answer{m_dir.filePath(QStringLiteral("numbers.pdf"))};
    answerSaveDialogs(answer);
    preview->SetTitle(QStringLiteral("番号の一覧"), grid.get());
    preview->show(); // the margins typed become the ones in use
    preview->hide();
    QCOMPARE(report::PrintSettings::current().marginLeft, QStringLiteral("55"));
    ListExport::savePdf(grid.get(), QStringLiteral("番号の一覧"));
    QVERIFY(messages().isEmpty());
    const QString text = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                              QStringLiteral("-layout"), answer.path, QStringLiteral("-")});
    QVERIFY(!text.isEmpty());
    for (int i = 1; i <= rows; ++i) {
        for (const QString& token :
             {QStringLiteral("03-%1-5678").arg(1000 + i), QStringLiteral("〒%1-0005").arg(100 + i),
              QStringLiteral("¥") + QLocale(QLocale::English).toString(qint64(1234567) * i),
              QDate(2026, 4, 1).addDays(i).toString(QStringLiteral("yyyy/MM/dd"))})
            QVERIFY2(text.contains(token), qPrintable(token));
    }
    // The captions whole too.
    for (const char* caption : {"電話番号", "郵便番号", "売掛残高"})
        QVERIFY(text.contains(QString::fromUtf8(caption)));
}

void TestListExport::pdfEmbedsTheFallbackFace()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty())
        QSKIP("pdffonts (poppler-utils) is missing: scripts/setup.sh installs it");
    auto grid = customerGrid(1);
    auto rs = std::make_shared<RowSet>(grid->DataSource()->columns());
    // 𠮷 is in no IPA face; the rows are printed in the designed Mincho.
    rs->appendRow({1, QString::fromUcs4(U"\U00020BB7野商店"), qint64(5)});
    rs->appendRow({2, QString::fromUcs4(U"\u845B\U000E0100城商事"), qint64(6)});
    grid->setDataSource(rs);
    SaveAnswer answer{m_dir.filePath(QStringLiteral("fallback.pdf"))};
    answerSaveDialogs(answer);
    ListExport::savePdf(grid.get(), QStringLiteral("登録顧客一覧"));
    QVERIFY(messages().isEmpty());
    const QString fonts = run(QStringLiteral("pdffonts"), {answer.path});
    const QRegularExpression noto(
        QStringLiteral("^NotoSerifCJK\\S* .* yes +\\S+ +\\S+ +\\d+ +\\d+$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(fonts.contains(noto), qPrintable(fonts));
}

void TestListExport::cancelledPdfLeavesNoFile()
{
    auto grid = customerGrid(2000);
    SaveAnswer answer{m_dir.filePath(QStringLiteral("cancelled.pdf"))};
    answerSaveDialogs(answer);
    // Pressed while the rows are being laid out, as for a print.
    QTimer::singleShot(0, [] {
        QVERIFY(FormPrinting::instance()->isVisible());
        FormPrinting::instance()->findChild<QPushButton*>(QStringLiteral("BTN_CANCEL"))->click();
    });
    ListExport::savePdf(grid.get(), QStringLiteral("登録顧客一覧"));
    QCOMPARE(messages(), QStringList{QStringLiteral("印刷|印刷が中断されました")});
    QVERIFY(!FormPrinting::instance()->isVisible());
    QVERIFY(!QFile::exists(answer.path));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("cancelled*")}, QDir::Files),
             QStringList{});
}

void TestListExport::unwritableFileLeavesNothing_data()
{
    QTest::addColumn<ListExport::FileKind>("kind");
    QTest::addColumn<bool>("folderMissing");
    QTest::newRow("CSV, read-only folder") << ListExport::FileKind::Csv << false;
    QTest::newRow("CSV, folder gone") << ListExport::FileKind::Csv << true;
    QTest::newRow("Excel, read-only folder") << ListExport::FileKind::Xlsx << false;
    QTest::newRow("Excel, folder gone") << ListExport::FileKind::Xlsx << true;
    QTest::newRow("PDF, read-only folder") << ListExport::FileKind::Pdf << false;
    QTest::newRow("PDF, folder gone") << ListExport::FileKind::Pdf << true;
}

void TestListExport::unwritableFileLeavesNothing()
{
    QFETCH(ListExport::FileKind, kind);
    QFETCH(bool, folderMissing);
    QTemporaryDir place;
    QVERIFY(place.isValid());
    const QString folder = place.filePath(QStringLiteral("出力"));
    QString reason;
    if (folderMissing) {
        reason = QStringLiteral("フォルダ");
    } else {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup));
        reason = QStringLiteral("権限がありません");
    }
    const bool csv = kind == ListExport::FileKind::Csv;
    const bool xlsx = kind == ListExport::FileKind::Xlsx;
    const QString path = folder + (csv    ? QStringLiteral("/一覧.csv")
                                   : xlsx ? QStringLiteral("/一覧.xlsx")
                                          : QStringLiteral("/一覧.pdf"));
    auto grid = customerGrid(40);
    SaveAnswer answer{path};
    answerSaveDialogs(answer);
    {
        WithoutDacOverride asAUser;
        if (!folderMissing) {
            QFile probe(folder + QStringLiteral("/probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("this process writes into read-only folders");
            }
        }
        if (csv)
            ListExport::exportCsv(grid.get(), QStringLiteral("登録顧客一覧"));
        else if (xlsx)
            ListExport::exportXlsx(grid.get(), QStringLiteral("登録顧客一覧"));
        else
            ListExport::savePdf(grid.get(), QStringLiteral("登録顧客一覧"));
    }
    const QStringList shown = messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].startsWith(csv    ? QStringLiteral("CSVファイルの書き出しエラー|")
                                : xlsx ? QStringLiteral("Excelファイルの書き出しエラー|")
                                       : QStringLiteral("PDFファイルの保存エラー|")));
    QVERIFY2(shown[0].contains(path) && shown[0].contains(reason), qPrintable(shown[0]));
    QVERIFY(!QFile::exists(path));
    if (!folderMissing)
        QVERIFY(QDir(folder)
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_MAIN(TestListExport)
#include "tst_listexport.moc"
