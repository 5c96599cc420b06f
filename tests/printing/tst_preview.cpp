#include "DataGrid.h"
#include "Design.h"
#include "FormPageSetting.h"
#include "FormPrintPreview.h"
#include "FormPrinting.h"
#include "GridReport.h"
#include "MessageBox.h"
#include "PdfFile.h"
#include "PicDoc.h"
#include "Printer.h"
#include "SampleGrid.h"
#include "TestSupport.h"
#include "Twips.h"
#include "UpDown.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace velmora;

namespace {

template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

FormPrintPreview* preview()
{
    return FormPrintPreview::instance();
}

QLineEdit* box(const char* name)
{
    return child<QLineEdit>(preview(), name);
}

// Shows the preview and waits until its page count is known.
void showCounted()
{
    preview()->show();
    QTRY_VERIFY(!preview()->countingPages());
}

QString maxPageText()
{
    return child<QLabel>(preview(), "LABEL_MAXPAGE")->text();
}

QStringList messageTexts()
{
    QStringList texts;
    for (const MessageRecord& r : MessageBox::takeRecords())
        texts << r.text + QLatin1Char('|') + r.title;
    return texts;
}

int pdfPages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(QString::fromLatin1(f.readAll()).count(page));
}

InstalledPrinter testPrinter()
{
    InstalledPrinter p;
    p.deviceName = QStringLiteral("テストプリンタ");
    p.driverName = QStringLiteral("テストドライバ");
    p.port = QStringLiteral("test:");
    return p;
}

// Answers the page dialog when it opens.
void answerPageDialog(bool select, const QString& from, const QString& to, bool ok = true)
{
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<FormPageSetting*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        child<QRadioButton>(dialog, select ? "OPT_SELECT" : "OPT_ALL")->setChecked(true);
        if (select) {
            child<QLineEdit>(dialog, "TXT_FROM")->setText(from);
            child<QLineEdit>(dialog, "TXT_TO")->setText(to);
        }
        child<QPushButton>(dialog, ok ? "BTN_OK" : "BTN_CANCEL")->click();
        if (dialog->isVisible()) // refused: leave by the frame
            dialog->close();
    });
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void activationShowsPageOneAndKeepsMargins();
    void withoutPrinterOpensOnA4();
    void pageShowsTheRuledTable();
    void previewPrintAndPdfBreakAlike_data();
    void previewPrintAndPdfBreakAlike();
    void scrollRangesAndSteps_data();
    void scrollRangesAndSteps();
    void resizeFollowsTheWindow();
    void pageNumberRules_data();
    void pageNumberRules();
    void typingTwelveDrawsOneThenTwelve();
    void pageOneComesFirstThenTheCount();
    void keysMoveOverThePages_data();
    void keysMoveOverThePages();
    void escapeCloses();
    void spinControlStepsWithinRange();
    void applyRunsTheLayoutTwice();
    void pageDialogChecks_data();
    void pageDialogChecks();
    void pageDialogTakesOrientationAndCopies_data();
    void pageDialogTakesOrientationAndCopies();
    void turnedPaperPrintsTheTurnedPages();
    void printsTheChosenRange_data();
    void printsTheChosenRange();
    void printIsTheListThePreviewShowed();
    void printingWithoutPrinterReportsIt();
    void cancelDiscardsThePrint_data();
    void cancelDiscardsThePrint();
    void jobGoesToTheQueueWithoutFreezing();

private:
    std::unique_ptr<DataGrid> m_grid;
    QTemporaryDir m_dir;
};

void TestPreview::initTestCase()
{
    test::prepareEnvironment();
    design::installFontSubstitutions();
    MessageBox::setTestMode(true);
    Printer::setInstalledForTesting(QList<InstalledPrinter>{testPrinter()});
    QVERIFY(m_dir.isValid());
}

void TestPreview::init()
{
    MessageBox::clear();
    Printer::setInstalledForTesting(QList<InstalledPrinter>{testPrinter()});
    m_grid = test::sampleGrid(test::sampleRows(700, QStringLiteral("顧客")));
    for (const char* name : {"TXT_UP", "TXT_DOWN", "TXT_LEFT", "TXT_RIGHT"})
        box(name)->setText(QStringLiteral("20"));
    preview()->SetTitle(QStringLiteral("登録顧客一覧"), m_grid.get());
    design::resizeClient(preview(), 10830, 7635); // as designed, whatever a test made of it
}

void TestPreview::cleanup()
{
    preview()->hide();
    Printer::current().setOutputFileName(QString());
}

void TestPreview::activationShowsPageOneAndKeepsMargins()
{
    QSignalSpy drawn(preview(), &FormPrintPreview::pageDrawn);
    preview()->show();
    QCOMPARE(box("TXT_PAGE")->text(), QStringLiteral("1"));
    const qint32 pages = preview()->CountPages();
    QVERIFY(pages >= 12);
    QCOMPARE(maxPageText(), QStringLiteral("/%1").arg(pages));
    QCOMPARE(drawn.size(), 1);
    QCOMPARE(drawn.last().at(0).toInt(), 1);
    QVERIFY(MessageBox::takeRecords().isEmpty());
    auto* doc = child<PicDoc>(preview(), "PicDoc");
    QCOMPARE(doc->Width(), 11906.0);
    QCOMPARE(doc->Height(), 16838.0);
    QCOMPARE(doc->width(), design::px(doc, 11906));

    // A later use: the margins typed stay, the page goes back to 1.
    box("TXT_PAGE")->setText(QStringLiteral("3"));
    box("TXT_UP")->setText(QStringLiteral("40"));
    child<QPushButton>(preview(), "BTN_CLOSE")->click();
    QVERIFY(!preview()->isVisible());
    preview()->SetTitle(QStringLiteral("登録製品一覧"), m_grid.get());
    preview()->show();
    QCOMPARE(box("TXT_UP")->text(), QStringLiteral("40"));
    QCOMPARE(box("TXT_PAGE")->text(), QStringLiteral("1"));
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPreview::withoutPrinterOpensOnA4()
{
    Printer::setInstalledForTesting(QList<InstalledPrinter>{});
    preview()->show();
    auto* doc = child<PicDoc>(preview(), "PicDoc");
    QCOMPARE(doc->Width(), 11906.0);
    QCOMPARE(doc->Height(), 16838.0);
    QCOMPARE(box("TXT_PAGE")->text(), QStringLiteral("1"));
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPreview::pageShowsTheRuledTable()
{
    preview()->show();
    auto* doc = child<PicDoc>(preview(), "PicDoc");
    const QImage page = doc->picture();
    if (const QByteArray dir = qgetenv("VELMORA_PREVIEW_PNG_DIR"); !dir.isEmpty()) {
        page.save(QString::fromLocal8Bit(dir) + QStringLiteral("/preview-page1.png"));
        preview()->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/preview.png"));
    }
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    // The table's left rule runs down the left margin, the right one ends at
    // W - R; nothing is drawn left of the margin.
    const int left = design::px(doc, 1134);
    const int right = design::px(doc, 11906 - 1134);
    const int middle = page.height() / 2;
    bool leftRule = false, rightRule = false, outside = false;
    for (int dx = -1; dx <= 1; ++dx) {
        leftRule |= dark(left + dx, middle);
        rightRule |= dark(right + dx, middle);
    }
    for (int x = 0; x < left - 2; ++x)
        outside |= dark(x, middle);
    QVERIFY(leftRule);
    QVERIFY(rightRule);
    QVERIFY(!outside);
}

void TestPreview::previewPrintAndPdfBreakAlike_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSizeF>("userSize");     // mm, for a user-defined paper
    QTest::addColumn<QStringList>("margins"); // top, bottom, left, right
    const QStringList twenty{"20", "20", "20", "20"};
    QTest::newRow("A4, 20 mm") << 9 << 1 << QSizeF() << twenty;
    QTest::newRow("A4 landscape, 20 mm") << 9 << 2 << QSizeF() << twenty;
    QTest::newRow("A3, no margins") << 8 << 1 << QSizeF() << QStringList{"0", "0", "0", "0"};
    QTest::newRow("A5, uneven margins")
        << 11 << 1 << QSizeF() << QStringList{"35", "5", "10", "25"};
    QTest::newRow("B5 (JIS), 20 mm") << 13 << 1 << QSizeF() << twenty;
    QTest::newRow("Letter, odd margins") << 1 << 1 << QSizeF() << QStringList{"13", "7", "19", "3"};
    QTest::newRow("user-defined 100 x 150 mm, 10 mm")
        << 256 << 1 << QSizeF(100, 150) << QStringList{"10", "10", "10", "10"};
    QTest::newRow("user-defined landscape, negative margin")
        << 256 << 2 << QSizeF(120, 90) << QStringList{"-5", "10", "15", "10"};
}

void TestPreview::previewPrintAndPdfBreakAlike()
{
    QFETCH(int, paper);
    QFETCH(int, orientation);
    QFETCH(QSizeF, userSize);
    QFETCH(QStringList, margins);
    Printer& printer = Printer::current();
    printer.setPaperSize(qint16(paper));
    if (paper == PaperCode::User) {
        printer.setWidth(qint32(std::lround(twips::fromMillimetres(userSize.width()))));
        printer.setHeight(qint32(std::lround(twips::fromMillimetres(userSize.height()))));
    }
    printer.setOrientation(qint16(orientation));
    const char* boxes[] = {"TXT_UP", "TXT_DOWN", "TXT_LEFT", "TXT_RIGHT"};
    for (int i = 0; i < 4; ++i)
        box(boxes[i])->setText(margins[i]);
    // Names that wrap, so that every character's width counts.
    auto grid =
        test::sampleGrid(test::sampleRows(300, QStringLiteral("株式会社サンプル商事東京支店")));
    preview()->SetTitle(QStringLiteral("登録顧客一覧"), grid.get());
    showCounted();

    report::Input in;
    in.title = QStringLiteral("登録顧客一覧");
    in.table = report::gridTable(grid.get());
    in.settings = report::printSettings();
    auto firstRows = [](const report::PageIndex& index) {
        QList<int> rows;
        for (qint32 k = 1; k <= index.count(); ++k)
            rows << index.firstRow(k);
        return rows;
    };

    // The preview's own page, set up as the window sets it up.
    report::PageIndex onScreen;
    QVERIFY(report::countPages(*child<PicDoc>(preview(), "PicDoc"), report::gridTable(grid.get()),
                               report::settingsOf(in), onScreen,
                               std::numeric_limits<qint32>::max()));
    // The print, into a file instead of the queue, and the PDF export.
    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(printed);
    report::PageIndex onPaper;
    report::layOutGrid(printer, 1, 65535, in, &onPaper);
    const QString exported = m_dir.filePath(QStringLiteral("exported.pdf"));
    PdfFile pdf(exported, in.title, in.settings, printer.Font());
    QVERIFY(pdf.open());
    report::PageIndex inFile;
    report::layOutGrid(pdf, 1, 65535, in, &inFile);
    QVERIFY(pdf.saved());

    QVERIFY(onPaper.complete() && inFile.complete());
    QVERIFY(onPaper.count() > 1);
    QCOMPARE(firstRows(onScreen), firstRows(onPaper));
    QCOMPARE(firstRows(inFile), firstRows(onPaper));
    QCOMPARE(maxPageText(), QStringLiteral("/%1").arg(onPaper.count()));
    QCOMPARE(pdfPages(printed), onPaper.count());
    QCOMPARE(pdfPages(exported), onPaper.count());
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPreview::scrollRangesAndSteps_data()
{
    QTest::addColumn<int>("extra"); // page height beyond the viewport, twips
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("trackStep");
    QTest::addColumn<int>("arrowStep");
    QTest::newRow("6000 higher") << 6000 << true << 300 << 600;
    QTest::newRow("10 higher: steps at least 1") << 10 << true << 1 << 1;
    QTest::newRow("viewport taller") << -200 << false << 0 << 0;
}

void TestPreview::scrollRangesAndSteps()
{
    QFETCH(int, extra);
    QFETCH(bool, enabled);
    QFETCH(int, trackStep);
    QFETCH(int, arrowStep);
    preview()->show();
    auto* viewport = child<QWidget>(preview(), "PicPreview");
    const int viewW = design::tw(viewport, viewport->width());
    const int viewH = design::tw(viewport, viewport->height());
    Printer& printer = Printer::current();
    printer.setPaperSize(PaperCode::User);
    printer.setWidth(viewW - 300); // narrower than the viewport
    printer.setHeight(viewH + extra);
    preview()->Activate();
    MessageBox::clear();

    auto* v = child<QScrollBar>(preview(), "VScroll");
    auto* h = child<QScrollBar>(preview(), "HScroll");
    QVERIFY(!h->isEnabled());
    QCOMPARE(v->isEnabled(), enabled);
    QCOMPARE(v->minimum(), 0);
    QCOMPARE(v->maximum(), qMax(0, extra));
    if (enabled) {
        QCOMPARE(v->pageStep(), trackStep);
        QCOMPARE(v->singleStep(), arrowStep);
        v->setValue(v->maximum());
        auto* doc = child<PicDoc>(preview(), "PicDoc");
        QCOMPARE(doc->y(), -design::px(doc, v->maximum()));
    }
}

void TestPreview::resizeFollowsTheWindow()
{
    preview()->show();
    auto* frame = child<QWidget>(preview(), "FrameNavi");
    auto* h = child<QScrollBar>(preview(), "HScroll");
    auto* v = child<QScrollBar>(preview(), "VScroll");
    auto* viewport = child<QWidget>(preview(), "PicPreview");
    const int frameHeight = frame->height();
    for (const QSize size : {QSize(900, 700), QSize(60, 40)}) {
        preview()->resize(size);
        QCOMPARE(frame->height(), frameHeight);
        QCOMPARE(frame->y(), size.height() - frameHeight);
        QCOMPARE(frame->width(), size.width());
        QCOMPARE(h->y(), frame->y() - h->height());
        QCOMPARE(v->x(), size.width() - v->width());
        QCOMPARE(viewport->width(), qMax(0, v->x()));
    }
    // The window got larger than the page: neither bar scrolls.
    preview()->resize(2000, 1500);
    QVERIFY(!h->isEnabled());
    QVERIFY(!v->isEnabled());
}

void TestPreview::pageNumberRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("zero") << "0"
                          << "ページ番号が範囲外です";
    QTest::newRow("beyond the count") << "999"
                                      << "ページ番号が範囲外です";
    QTest::newRow("beyond 32 bits") << "99999999999"
                                    << "ページ番号が範囲外です";
    QTest::newRow("letter") << "a"
                            << "ページ番号が不正です";
    QTest::newRow("cleared") << ""
                             << "ページ番号が不正です";
}

void TestPreview::pageNumberRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    showCounted();
    box("TXT_PAGE")->setText(QStringLiteral("2"));
    const QString count = maxPageText();
    QSignalSpy drawn(preview(), &FormPrintPreview::pageDrawn);
    box("TXT_PAGE")->setText(typed);
    QCOMPARE(messageTexts(), QStringList{message + QStringLiteral("|印刷エラー")});
    QCOMPARE(box("TXT_PAGE")->text(), QStringLiteral("1"));
    QCOMPARE(drawn.size(), 1);
    QCOMPARE(drawn.last().at(0).toInt(), 1);
    QCOMPARE(maxPageText(), count);
}

void TestPreview::typingTwelveDrawsOneThenTwelve()
{
    preview()->show();
    QLineEdit* page = box("TXT_PAGE");
    page->setText(QStringLiteral("3"));
    QSignalSpy drawn(preview(), &FormPrintPreview::pageDrawn);
    page->setFocus();
    page->selectAll();
    QTest::keyClicks(page, QStringLiteral("12"));
    QCOMPARE(drawn.size(), 2);
    QCOMPARE(drawn[0].at(0).toInt(), 1);
    QCOMPARE(drawn[1].at(0).toInt(), 12);
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPreview::pageOneComesFirstThenTheCount()
{
    auto grid = test::sampleGrid(test::sampleRows(10000, QStringLiteral("顧客")));
    preview()->SetTitle(QStringLiteral("登録顧客一覧"), grid.get());
    QSignalSpy drawn(preview(), &FormPrintPreview::pageDrawn);
    QSignalSpy counted(preview(), &FormPrintPreview::pageCountKnown);
    preview()->show();
    QCOMPARE(drawn.size(), 1);
    QCOMPARE(drawn[0].at(0).toInt(), 1);
    QVERIFY(preview()->countingPages());
    const QRegularExpressionMatch known =
        QRegularExpression(QStringLiteral("^/(\\d+)…$")).match(maxPageText());
    QVERIFY2(known.hasMatch(), qPrintable(maxPageText()));

    // A page beyond those counted so far is counted up to and shown.
    const int beyond = known.captured(1).toInt() + 5;
    box("TXT_PAGE")->setText(QString::number(beyond));
    QCOMPARE(drawn.last().at(0).toInt(), beyond);
    QVERIFY(MessageBox::takeRecords().isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(!preview()->countingPages(), 60000);
    QCOMPARE(counted.size(), 1);
    const int pages = counted[0].at(0).toInt();
    QCOMPARE(maxPageText(), QStringLiteral("/%1").arg(pages));
    // The page shown while counting is shown again, its footer now "k / pages".
    QTRY_VERIFY(drawn.size() >= 3);
    QCOMPARE(drawn[2].at(0).toInt(), beyond);

    // The count and a page drawn late in the document are those of one walk
    // from the first row.
    auto* doc = child<PicDoc>(preview(), "PicDoc");
    PicDoc walked; // never shown: measures only
    walked.setPageSize(qint32(doc->Width()), qint32(doc->Height()));
    QCOMPARE(preview()->PrintGrid(walked, 1, 65535), pages);
    box("TXT_PAGE")->setText(QString::number(pages - 1));
    const QImage shown = doc->picture();
    doc->Cls();
    QCOMPARE(preview()->PrintGrid(*doc, pages - 1, pages - 1), pages - 1);
    QCOMPARE(doc->picture(), shown);
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPreview::keysMoveOverThePages_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inPageBox"); // typed in TXT_PAGE rather than on the page
    QTest::addColumn<int>("page");       // 0: the last page
    QTest::addColumn<QString>("at");     // where the page is scrolled to: top, bottom
    QTest::addColumn<int>("toPage");
    QTest::addColumn<QString>("to"); // top, bottom, arrow (one arrow step), screen
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("down: an arrow step")
        << int(Qt::Key_Down) << none << false << 1 << "top" << 1 << "arrow";
    QTest::newRow("up at the top stays")
        << int(Qt::Key_Up) << none << false << 1 << "top" << 1 << "top";
    QTest::newRow("page down: a screenful")
        << int(Qt::Key_PageDown) << none << false << 1 << "top" << 1 << "screen";
    QTest::newRow("page down at the bottom: the next page")
        << int(Qt::Key_PageDown) << none << false << 1 << "bottom" << 2 << "top";
    QTest::newRow("page down from the page number box")
        << int(Qt::Key_PageDown) << none << true << 1 << "bottom" << 2 << "top";
    QTest::newRow("page up at the top: the previous page's bottom")
        << int(Qt::Key_PageUp) << none << false << 2 << "top" << 1 << "bottom";
    QTest::newRow("page up on top of page 1 stays")
        << int(Qt::Key_PageUp) << none << false << 1 << "top" << 1 << "top";
    QTest::newRow("page down at the end of the last page stays")
        << int(Qt::Key_PageDown) << none << false << 0 << "bottom" << 0 << "bottom";
    QTest::newRow("end: the page's bottom")
        << int(Qt::Key_End) << none << false << 1 << "top" << 1 << "bottom";
    QTest::newRow("home: the page's top")
        << int(Qt::Key_Home) << none << false << 2 << "bottom" << 2 << "top";
    QTest::newRow("ctrl+end: the last page")
        << int(Qt::Key_End) << ctrl << false << 1 << "top" << 0 << "bottom";
    QTest::newRow("ctrl+home: the first page")
        << int(Qt::Key_Home) << ctrl << false << 3 << "bottom" << 1 << "top";
}

void TestPreview::keysMoveOverThePages()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, inPageBox);
    QFETCH(int, page);
    QFETCH(QString, at);
    QFETCH(int, toPage);
    QFETCH(QString, to);
    showCounted();
    const int last = maxPageText().mid(1).toInt();
    QVERIFY(last >= 3);
    box("TXT_PAGE")->setText(QString::number(page == 0 ? last : page));
    auto* v = child<QScrollBar>(preview(), "VScroll");
    QVERIFY(v->isEnabled()); // A4 is taller than the viewport
    v->setValue(at == QStringLiteral("top") ? 0 : v->maximum());
    QSignalSpy drawn(preview(), &FormPrintPreview::pageDrawn);

    auto* viewport = child<QWidget>(preview(), "PicPreview");
    QWidget* target = inPageBox ? static_cast<QWidget*>(box("TXT_PAGE")) : viewport;
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    const int expectedPage = toPage == 0 ? last : toPage;
    QCOMPARE(box("TXT_PAGE")->text(), QString::number(expectedPage));
    QCOMPARE(drawn.isEmpty(), expectedPage == (page == 0 ? last : page));
    const int screen = design::tw(viewport, viewport->height());
    const QHash<QString, int> values{{QStringLiteral("top"), 0},
                                     {QStringLiteral("bottom"), v->maximum()},
                                     {QStringLiteral("arrow"), v->singleStep()},
                                     {QStringLiteral("screen"), qMin(v->maximum(), screen)}};
    QCOMPARE(v->value(), values.value(to));
    auto* doc = child<PicDoc>(preview(), "PicDoc");
    QCOMPARE(doc->y(), -design::px(doc, v->value()));
    QVERIFY(preview()->isVisible());
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPreview::escapeCloses()
{
    showCounted();
    auto* h = child<QScrollBar>(preview(), "HScroll");
    QVERIFY(h->isEnabled());
    auto* viewport = child<QWidget>(preview(), "PicPreview");
    QCOMPARE(preview()->focusWidget(), viewport); // the keys go to the page from the start
    QTest::keyClick(viewport, Qt::Key_Right);
    QCOMPARE(h->value(), h->singleStep());
    QTest::keyClick(box("TXT_UP"), Qt::Key_Escape);
    QVERIFY(!preview()->isVisible());
}

void TestPreview::spinControlStepsWithinRange()
{
    showCounted();
    auto* spin = child<UpDown>(preview(), "UpDown_Page");
    auto* up = child<QToolButton>(spin, "up");
    auto* down = child<QToolButton>(spin, "down");
    QSignalSpy drawn(preview(), &FormPrintPreview::pageDrawn);
    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(box("TXT_PAGE")->text(), QStringLiteral("2"));
    QCOMPARE(drawn.last().at(0).toInt(), 2);
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(box("TXT_PAGE")->text(), QStringLiteral("1"));
    const QString last = QString::number(spin->Max());
    QCOMPARE(QStringLiteral("/") + last, maxPageText());
    box("TXT_PAGE")->setText(last);
    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(box("TXT_PAGE")->text(), last);
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPreview::applyRunsTheLayoutTwice()
{
    showCounted();
    box("TXT_PAGE")->setText(QStringLiteral("2"));
    const int before = maxPageText().mid(1).toInt();
    auto* apply = child<QPushButton>(preview(), "BTN_APPLY");

    // Wider margins: more pages, the page number stays.
    box("TXT_UP")->setText(QStringLiteral("80"));
    box("TXT_DOWN")->setText(QStringLiteral("80"));
    QSignalSpy drawn(preview(), &FormPrintPreview::pageDrawn);
    apply->click();
    QTRY_VERIFY(!preview()->countingPages());
    QVERIFY(maxPageText().mid(1).toInt() > before);
    QCOMPARE(box("TXT_PAGE")->text(), QStringLiteral("2"));
    QCOMPARE(drawn.last().at(0).toInt(), 2);

    box("TXT_LEFT")->setText(QStringLiteral("x"));
    apply->click();
    QCOMPARE(messageTexts(), (QStringList{QStringLiteral("左余白が不正です|印刷エラー"),
                                          QStringLiteral("左余白が不正です|印刷エラー")}));
    QCOMPARE(maxPageText(), QStringLiteral("/1"));
}

void TestPreview::pageDialogChecks_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("fromPage");
    QTest::addColumn<int>("toPage");

    const QStringList none;
    QTest::newRow("all pages") << false << ""
                               << "" << true << none << true << true << 1 << 5;
    QTest::newRow("pages 2 to 3") << true << "2"
                                  << "3" << true << none << true << false << 2 << 3;
    QTest::newRow("2.5 to 3.5 halves to even") << true << "2.5"
                                               << "3.5" << true << none << true << false << 2 << 4;
    QTest::newRow("letter as first page")
        << true << "x"
        << "3" << true << QStringList{"開始ページが不正です|ページ設定エラー"} << false << false
        << 1 << 5;
    QTest::newRow("empty last page")
        << true << "2"
        << "" << true << QStringList{"終了ページが不正です|ページ設定エラー"} << false << false << 1
        << 5;
    QTest::newRow("beyond 32 bits saturates")
        << true << "99999999999"
        << "3" << true << none << true << false << INT_MAX << 3;
    QTest::newRow("cancel") << true << "2"
                            << "3" << false << none << false << false << 2 << 3;
}

void TestPreview::pageDialogChecks()
{
    QFETCH(bool, select);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, ok);
    QFETCH(QStringList, messages);
    QFETCH(bool, result);
    QFETCH(bool, all);
    QFETCH(int, fromPage);
    QFETCH(int, toPage);

    answerPageDialog(select, from, to, ok);
    qint32 f = 1, t = 5;
    bool a = false;
    QCOMPARE(FormPageSetting::instance()->GetPage(f, t, a), result);
    QCOMPARE(messageTexts(), messages);
    QCOMPARE(a, all);
    if (result) {
        QCOMPARE(f, fromPage);
        QCOMPARE(t, toPage);
    }
    QVERIFY(!FormPageSetting::instance()->isVisible());

    // The boxes were set anew: with all pages chosen OK passes.
    answerPageDialog(false, QString(), QString());
    qint32 f2 = 2, t2 = 7;
    QVERIFY(FormPageSetting::instance()->GetPage(f2, t2, a));
    QVERIFY(a);
    QCOMPARE(child<QLineEdit>(FormPageSetting::instance(), "TXT_FROM")->text(),
             QStringLiteral("2"));
    QCOMPARE(child<QLineEdit>(FormPageSetting::instance(), "TXT_TO")->text(), QStringLiteral("7"));
}

void TestPreview::pageDialogTakesOrientationAndCopies_data()
{
    QTest::addColumn<int>("offered");  // orientation on entry
    QTest::addColumn<QString>("turn"); // the option chosen, empty: left as offered
    QTest::addColumn<QString>("copies");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("copiesOut");
    QTest::addColumn<QStringList>("messages");
    const QStringList none;
    const QStringList refused{QStringLiteral("部数は 1 から 999 までの数で指定してください|"
                                             "ページ設定エラー")};
    QTest::newRow("as offered") << 2 << ""
                                << "1" << true << 2 << 1 << none;
    QTest::newRow("turned, three copies") << 1 << "OPT_LANDSCAPE"
                                          << "3" << true << 2 << 3 << none;
    QTest::newRow("upright again") << 2 << "OPT_PORTRAIT"
                                   << "999" << true << 1 << 999 << none;
    QTest::newRow("no copies") << 1 << ""
                               << "0" << false << 1 << 1 << refused;
    QTest::newRow("a letter") << 1 << ""
                              << "x" << false << 1 << 1 << refused;
    QTest::newRow("a fraction") << 1 << ""
                                << "1.5" << false << 1 << 1 << refused;
    QTest::newRow("too many") << 1 << ""
                              << "1000" << false << 1 << 1 << refused;
}

void TestPreview::pageDialogTakesOrientationAndCopies()
{
    QFETCH(int, offered);
    QFETCH(QString, turn);
    QFETCH(QString, copies);
    QFETCH(bool, result);
    QFETCH(int, orientation);
    QFETCH(int, copiesOut);
    QFETCH(QStringList, messages);
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<FormPageSetting*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(child<QRadioButton>(dialog, offered == 2 ? "OPT_LANDSCAPE" : "OPT_PORTRAIT")
                     ->isChecked(),
                 true);
        QCOMPARE(child<QLineEdit>(dialog, "TXT_COPIES")->text(), QStringLiteral("1"));
        if (!turn.isEmpty())
            child<QRadioButton>(dialog, turn.toLatin1().constData())->setChecked(true);
        // The range's options are a pair of their own.
        QVERIFY(child<QRadioButton>(dialog, "OPT_ALL")->isChecked());
        child<QLineEdit>(dialog, "TXT_COPIES")->setText(copies);
        child<QPushButton>(dialog, "BTN_OK")->click();
        if (dialog->isVisible()) // refused: leave by the frame
            dialog->close();
    });
    qint32 f = 1, t = 5, n = 1;
    qint16 o = qint16(offered);
    bool a = false;
    QCOMPARE(FormPageSetting::instance()->GetPage(f, t, a, o, n), result);
    QCOMPARE(messageTexts(), messages);
    if (result) {
        QCOMPARE(int(o), orientation);
        QCOMPARE(int(n), copiesOut);
    }
}

void TestPreview::turnedPaperPrintsTheTurnedPages()
{
    const QString pdf = m_dir.filePath(QStringLiteral("turned.pdf"));
    Printer& printer = Printer::current();
    printer.setOutputFileName(pdf);
    printer.setOrientation(1);
    showCounted();
    const int upright = maxPageText().mid(1).toInt();
    // Turned in the dialog: the range offered was the upright count, the
    // print is every page of the turned paper, counted again.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<FormPageSetting*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        child<QRadioButton>(dialog, "OPT_LANDSCAPE")->setChecked(true);
        child<QPushButton>(dialog, "BTN_OK")->click();
    });
    child<QPushButton>(preview(), "BTN_PRT")->click();
    QVERIFY(messageTexts().isEmpty());
    QCOMPARE(printer.Orientation(), qint16(2));
    const int turned = pdfPages(pdf);
    QVERIFY2(turned > upright, qPrintable(QStringLiteral("%1 / %2").arg(turned).arg(upright)));
    // The preview shows the turned paper next time, with the same count.
    showCounted();
    QCOMPARE(maxPageText(), QStringLiteral("/%1").arg(turned));
    printer.setOrientation(1);
}

void TestPreview::printsTheChosenRange_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to"); // "max+1": one past the page count
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("pages"); // -1: nothing printed
    QTest::addColumn<QString>("message");
    QTest::newRow("pages 2 to 3") << true << "2"
                                  << "3" << true << 2 << "";
    QTest::newRow("from 0") << true << "0"
                            << "3" << true << -1 << "ページ範囲の設定が不正です";
    QTest::newRow("reversed") << true << "3"
                              << "2" << true << -1 << "ページ範囲の設定が不正です";
    QTest::newRow("past the count") << true << "2"
                                    << "max+1" << true << -1 << "ページ範囲の設定が不正です";
    QTest::newRow("cancelled") << true << "2"
                               << "3" << false << -1 << "";
}

void TestPreview::printsTheChosenRange()
{
    QFETCH(bool, select);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, ok);
    QFETCH(int, pages);
    QFETCH(QString, message);

    const QString pdf = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    Printer::current().setOutputFileName(pdf);
    showCounted();
    if (to == QStringLiteral("max+1"))
        to = QString::number(maxPageText().mid(1).toInt() + 1);
    answerPageDialog(select, from, to, ok);
    child<QPushButton>(preview(), "BTN_PRT")->click();
    QVERIFY(!preview()->isVisible());
    QVERIFY(!FormPrinting::instance()->isVisible());
    const QStringList shown = messageTexts();
    if (message.isEmpty())
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char(','))));
    else
        QCOMPARE(shown, QStringList{message + QStringLiteral("|ページ設定エラー")});
    if (pages < 0)
        QVERIFY(!QFile::exists(pdf));
    else
        QCOMPARE(pdfPages(pdf), pages);
}

// The list changes after the preview counted its pages (another PC's
// change, once the preview has closed for the page dialog): the print is
// still the document the preview showed, page for page.
void TestPreview::printIsTheListThePreviewShowed()
{
    const QString pdf = m_dir.filePath(QStringLiteral("shown.pdf"));
    Printer::current().setOutputFileName(pdf);
    showCounted();
    const int pages = maxPageText().mid(1).toInt();
    QVERIFY(pages > 2);
    RowSet* rows = m_grid->DataSource();
    QTimer::singleShot(0, [rows] {
        for (int id = 1; id <= 600; ++id)
            rows->removeRow(0, id);
    });
    answerPageDialog(false, QString(), QString());
    child<QPushButton>(preview(), "BTN_PRT")->click();
    QCOMPARE(rows->RecordCount(), 100);
    QVERIFY(messageTexts().isEmpty());
    QCOMPARE(pdfPages(pdf), pages);
}

void TestPreview::printingWithoutPrinterReportsIt()
{
    Printer::setInstalledForTesting(QList<InstalledPrinter>{});
    preview()->show();
    answerPageDialog(false, QString(), QString());
    child<QPushButton>(preview(), "BTN_PRT")->click();
    QCOMPARE(messageTexts(),
             QStringList{QStringLiteral("プリンタがインストールされていません|印刷エラー")});
    QVERIFY(!FormPrinting::instance()->isVisible());
}

void TestPreview::cancelDiscardsThePrint_data()
{
    QTest::addColumn<bool>("byFrame");
    QTest::newRow("キャンセル") << false;
    QTest::newRow("closing the window") << true;
}

void TestPreview::cancelDiscardsThePrint()
{
    QFETCH(bool, byFrame);
    const QString pdf = m_dir.filePath(QStringLiteral("cancelled.pdf"));
    Printer::current().setOutputFileName(pdf);
    m_grid->DataSource()->moveTo(41);
    const QVariant before = m_grid->Bookmark();
    preview()->show();
    QTimer::singleShot(0, [byFrame] {
        auto* dialog = qobject_cast<FormPageSetting*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        child<QPushButton>(dialog, "BTN_OK")->click();
        // Runs while the rows are being printed.
        QTimer::singleShot(0, [byFrame] {
            QVERIFY(FormPrinting::instance()->isVisible());
            if (byFrame)
                FormPrinting::instance()->close();
            else
                child<QPushButton>(FormPrinting::instance(), "BTN_CANCEL")->click();
        });
    });
    child<QPushButton>(preview(), "BTN_PRT")->click();
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("印刷が中断されました|印刷")});
    QVERIFY(!FormPrinting::instance()->isVisible());
    QVERIFY(FormPrinting::instance()->bCancelFlag);
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(m_grid->Bookmark(), before);
    QVERIFY(!Printer::current().documentOpen());
}

void TestPreview::jobGoesToTheQueueWithoutFreezing()
{
    // A stand-in for lp that records what it was given and then waits for
    // the test to say how it ends, as a busy print server would.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString fifo = bin.filePath(QStringLiteral("answer"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    {
        QFile lp(bin.filePath(QStringLiteral("lp")));
        QVERIFY(lp.open(QIODevice::WriteOnly));
        lp.write("#!/bin/sh\n"
                 "printf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n"
                 "read answer < \"$(dirname \"$0\")/answer\"\n"
                 "echo \"$answer\" >&2\n"
                 "exit 1\n");
        lp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    preview()->show();
    answerPageDialog(false, QString(), QString());
    child<QPushButton>(preview(), "BTN_PRT")->click();
    // The click has returned while lp is still busy: nothing froze, nothing failed yet.
    QVERIFY(!FormPrinting::instance()->isVisible());
    QCOMPARE(Printer::jobsInFlight(), 1);
    QVERIFY(messageTexts().isEmpty());
    const QString argsFile = bin.filePath(QStringLiteral("lp.args"));
    QTRY_VERIFY(QFile::exists(argsFile));
    QFile argsIn(argsFile);
    QVERIFY(argsIn.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(argsIn.readAll()).split(QLatin1Char('\n'));
    const qsizetype title = args.indexOf(QStringLiteral("-t"));
    QVERIFY(title >= 0);
    QCOMPARE(args.value(title + 1), QStringLiteral("登録顧客一覧"));
    QCOMPARE(args.value(args.indexOf(QStringLiteral("-d")) + 1), QStringLiteral("テストプリンタ"));
    const QString spooled = args.value(args.indexOf(QStringLiteral("--")) + 1);
    QVERIFY(QFile::exists(spooled)); // kept for lp until it has read it

    // The queue refuses the job: reported as a print failure, the spool removed.
    {
        QFile answer(fifo);
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write("queue is paused\n");
    }
    QTRY_COMPARE(Printer::jobsInFlight(), 0);
    QCOMPARE(messageTexts(),
             QStringList{QStringLiteral("プリンタ テストプリンタ に送信できません: queue is "
                                        "paused|印刷エラー")});
    QVERIFY(!QFile::exists(spooled));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
