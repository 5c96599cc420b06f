#include "Clock.h"
#include "ComponentError.h"
#include "CsvWriter.h"
#include "FakeSurface.h"
#include "GridReport.h"
#include "ListSnapshot.h"
#include "MessageBox.h"
#include "PrintError.h"
#include "SampleGrid.h"
#include "TestSupport.h"

#include <QTest>

using namespace velmora;
using velmora::test::FakeSurface;

namespace {

report::Input inputFor(DataGrid* grid, const QString& margin = QStringLiteral("0"))
{
    report::Input in;
    in.title = QStringLiteral("登録顧客一覧");
    in.table = report::gridTable(grid);
    in.settings.marginTop = in.settings.marginBottom = in.settings.marginLeft =
        in.settings.marginRight = margin;
    return in;
}

// With margins 0 on a 2000-twip page: the title block takes 600 twips, the
// header and every row 312; page 1 holds 4 rows, each later page 6.
QStringList rowNames(const QStringList& texts)
{
    QStringList names;
    for (const QString& t : texts)
        if (t.startsWith(QLatin1Char('R')))
            names << t;
    return names;
}

// Everything drawn, in order, with its place and sheet.
QStringList trace(const FakeSurface& s)
{
    QStringList out;
    for (const FakeSurface::Text& t : s.texts)
        out << QStringLiteral("T %1,%2,%3 %4").arg(t.x).arg(t.y).arg(t.sheet).arg(t.text);
    for (const FakeSurface::Rule& r : s.rules)
        out << QStringLiteral("L %1,%2,%3,%4,%5")
                   .arg(r.x1)
                   .arg(r.y1)
                   .arg(r.x2)
                   .arg(r.y2)
                   .arg(r.sheet);
    return out + s.ops;
}

// Rows R1-… of uneven heights: every fifth name wraps in the middle column.
report::ReportTable unevenTable(int rows, bool headers)
{
    QList<QStringList> texts;
    for (int i = 1; i <= rows; ++i)
        texts << QStringList{QString::number(i),
                             QStringLiteral("R%1-").arg(i) +
                                 QString(i % 5 == 0 ? 20 : 2, QLatin1Char('x')),
                             QString::number(i * 100)};
    report::ReportTable table = report::ReportTable::fromRows({{QStringLiteral("ID"), 300, 3},
                                                               {QStringLiteral("名前"), 600, 0},
                                                               {QStringLiteral("価格"), 300, 3}},
                                                              texts);
    table.columnHeaders = headers;
    return table;
}

report::Settings zeroMargins()
{
    report::Settings settings;
    settings.title = QStringLiteral("登録顧客一覧");
    return settings;
}

void clearSurface(FakeSurface& s)
{
    s.texts.clear();
    s.rules.clear();
    s.ops.clear();
    s.sheet = 1;
}

QStringList range(int from, int to)
{
    QStringList r;
    for (int i = from; i <= to; ++i)
        r << QStringLiteral("R%1").arg(i);
    return r;
}

} // namespace

// The fake's metrics at the font's size: a 9-point character is 100 twips
// wide (200 beyond ASCII), so a smaller font measures narrower.
class SizedSurface : public FakeSurface {
protected:
    double advance(char32_t c) override
    {
        return FakeSurface::advance(c) * Font().pointSizeF() / 9.0;
    }
};

// Texts of the footer, which every page of a print ends with.
bool isFooter(const QString& text)
{
    return text.contains(QStringLiteral(" / ")) || text.startsWith(QStringLiteral("印刷日"));
}

class TestReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    void cellLayout_data();
    void cellLayout();
    void aTokenTooWideForItsCellIsPrintedSmaller();
    void measuredCellMovesLikeDrawnCell();
    void paperWidths_data();
    void paperWidths();
    void measuredColumnsKeepTheirTokensWhole();
    void footerOnEveryPage_data();
    void footerOnEveryPage();
    void deletedRowsAreMarked_data();
    void deletedRowsAreMarked();
    void marginsBecomeTwips_data();
    void marginsBecomeTwips();
    void invalidMarginStopsBeforeDrawing_data();
    void invalidMarginStopsBeforeDrawing();
    void columnsShareThePrintableWidth();
    void pageCount_data();
    void pageCount();
    void printsOnlyTheChosenPages();
    void withoutHeadersEveryPageStartsWithItsTopRule();
    void cancelStopsThePrintAndRestoresTheRow();
    void failuresAreReportedAndEndTheDocument_data();
    void failuresAreReportedAndEndTheDocument();
    void tableByHandPrintsWhatTheGridPrints();
    void pagesThroughTheIndexAreThePagesOfTheWalk_data();
    void pagesThroughTheIndexAreThePagesOfTheWalk();
    void anotherLayoutLeavesTheIndexAlone_data();
    void anotherLayoutLeavesTheIndexAlone();
    void coreThrowsAndShowsNothing();
};

void TestReport::cellLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<double>>("xs"); // of each line, relative to the cell
    QTest::addColumn<int>("height");

    // A limit of 300 twips: three ASCII characters or one wide one and a bit.
    QTest::newRow("exactly the limit stays whole")
        << "abc" << 356 << 0 << QStringList{"abc"} << QList<double>{56} << 312;
    QTest::newRow("one more wraps")
        << "abcd" << 356 << 0 << QStringList{"abc", "d"} << QList<double>{56, 56} << 512;
    QTest::newRow("wide characters one by one")
        << "あいう" << 356 << 0 << QStringList{"あ", "い", "う"} << QList<double>{56, 56, 56}
        << 712;
    QTest::newRow("empty text is one line")
        << "" << 356 << 0 << QStringList{""} << QList<double>{56} << 312;
    QTest::newRow("right ends on the right rule")
        << "ab" << 356 << 1 << QStringList{"ab"} << QList<double>{156} << 312;
    QTest::newRow("centre keeps its fraction")
        << "a" << 357 << 2 << QStringList{"a"} << QList<double>{56 + 201.0 / 2} << 312;
    QTest::newRow("general number right")
        << "1,234" << 656 << 3 << QStringList{"1,234"} << QList<double>{156} << 312;
    QTest::newRow("general text left")
        << "abc" << 656 << 3 << QStringList{"abc"} << QList<double>{56} << 312;
    QTest::newRow("general wrapped number right")
        << "-12345" << 456 << 3 << QStringList{"-123", "45"} << QList<double>{56, 256} << 512;
    QTest::newRow("a character wider than the cell still moves on")
        << "ab" << 100 << 0 << QStringList{"a", "b"} << QList<double>{56, 56} << 512;
    QTest::newRow("tab and line break are one blank each")
        << "a\tb\ncd" << 356 << 0 << QStringList{"a b", " cd"} << QList<double>{56, 56} << 512;
    // Numbers, dates, telephone numbers and postal codes end a line before them.
    QTest::newRow("telephone number moves down whole")
        << "電話03-12" << 756 << 0 << QStringList{"電話", "03-12"} << QList<double>{56, 56} << 512;
    QTest::newRow("date moves down whole")
        << "予定2026/04/03" << 1156 << 0 << QStringList{"予定", "2026/04/03"}
        << QList<double>{56, 56} << 512;
    QTest::newRow("amount after words")
        << "計 ¥1,234" << 856 << 0 << QStringList{"計 ", "¥1,234"} << QList<double>{56, 56} << 512;
    QTest::newRow("words around a number still wrap by character")
        << "あいうえお12" << 456 << 0 << QStringList{"あい", "うえ", "お12"}
        << QList<double>{56, 56, 56} << 712;
    QTest::newRow("surrogate pair is one character")
        << QString::fromUtf8("\xf0\xa0\x80\x8b"
                             "ab")
        << 356 << 0
        << QStringList{QString::fromUtf8("\xf0\xa0\x80\x8b"
                                         "a"),
                       "b"}
        << QList<double>{56, 56} << 512;
}

void TestReport::cellLayout()
{
    QFETCH(QString, text);
    QFETCH(int, cellWidth);
    QFETCH(int, alignment);
    QFETCH(QStringList, lines);
    QFETCH(QList<double>, xs);
    QFETCH(int, height);

    FakeSurface s;
    s.setCurrentX(1000);
    s.setCurrentY(500);
    QCOMPARE(report::PrintCell(s, text, cellWidth, alignment, true), qint64(height));
    QCOMPARE(s.CurrentX(), 1000.0);
    QCOMPARE(s.CurrentY(), 500.0);
    QCOMPARE(s.texts.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(s.texts[i].text, lines[i]);
        QCOMPARE(s.texts[i].x, 1000 + xs[i]);
        QCOMPARE(s.texts[i].y, 500.0 + 56 + 200 * i);
        QVERIFY(s.TextWidth(lines[i]) <= cellWidth - 56 || lines[i].size() <= 2);
    }
}

void TestReport::aTokenTooWideForItsCellIsPrintedSmaller()
{
    SizedSurface s;
    QFont nine = s.Font();
    nine.setPointSizeF(9);
    s.setFont(nine);
    // 1200 twips of telephone number in a 600-twip line: half the size.
    const qint64 h = report::PrintCell(s, QStringLiteral("03-1234-5678"), 656, 0, true);
    QCOMPARE(s.texts.size(), 1);
    QCOMPARE(s.texts[0].text, QStringLiteral("03-1234-5678"));
    QCOMPARE(h, qint64(200 + 112));
    QCOMPARE(s.Font().pointSizeF(), 9.0); // the row's font again afterwards
    // Text beside it wraps as before, in the smaller font.
    s.texts.clear();
    report::PrintCell(s, QStringLiteral("電話03-1234-5678"), 656, 0, true);
    QCOMPARE(s.texts.size(), 2);
    QCOMPARE(s.texts[1].text, QStringLiteral("03-1234-5678"));
}

void TestReport::paperWidths_data()
{
    using Columns = QList<report::ReportColumn>;
    QTest::addColumn<Columns>("columns");
    QTest::addColumn<int>("printable");
    QTest::addColumn<QList<qint32>>("widths");
    auto col = [](double width, double content, double least) {
        report::ReportColumn c;
        c.width = width;
        c.content = content;
        c.least = least;
        return c;
    };
    QTest::newRow("unmeasured: in proportion to the grid")
        << Columns{col(300, 0, 0), col(600, 0, 0), col(300, 0, 0)} << 900
        << QList<qint32>{225, 450, 225};
    QTest::newRow("content first, the rest by the grid's widths")
        << Columns{col(100, 200, 200), col(100, 300, 100), col(200, 100, 100)} << 1000
        << QList<qint32>{300, 400, 300};
    QTest::newRow("a long column is capped at two fifths")
        << Columns{col(100, 5000, 100), col(100, 100, 100)} << 1000 << QList<qint32>{650, 350};
    QTest::newRow("too narrow: the part above the least gives way")
        << Columns{col(100, 400, 300), col(100, 400, 100), col(100, 400, 100)} << 1000
        << QList<qint32>{371, 314, 314};
    QTest::newRow("narrower than the least: all in proportion")
        << Columns{col(100, 600, 600), col(100, 600, 600)} << 800 << QList<qint32>{400, 400};
}

void TestReport::paperWidths()
{
    QFETCH(QList<report::ReportColumn>, columns);
    QFETCH(int, printable);
    QFETCH(QList<qint32>, widths);
    QCOMPARE(report::paperWidths(columns, printable), widths);
}

void TestReport::measuredColumnsKeepTheirTokensWhole()
{
    // A wide memo and a narrow telephone column in the grid: on paper the
    // telephone number takes the room it needs, the memo wraps.
    auto rows = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("TELEPHONE"), FieldType::VarWChar},
        {QStringLiteral("MEMO"), FieldType::VarWChar},
    });
    rows->appendRow({QStringLiteral("03-1234-5678"), QString(60, QChar(u'あ'))});
    rows->appendRow({QStringLiteral("0120-123-456"), QStringLiteral("短い")});
    GridColumnDef tel;
    tel.caption = QStringLiteral("電話");
    tel.dataField = QStringLiteral("TELEPHONE");
    tel.width = 300;
    GridColumnDef memo;
    memo.caption = QStringLiteral("摘要");
    memo.dataField = QStringLiteral("MEMO");
    memo.width = 3000;
    const ListSnapshot list(QString(), ListSnapshot::visibleColumns({tel, memo}), rows.get());
    report::ReportTable table = report::ReportTable::fromList(
        list, report::titleFont(), report::titleFont(), true, &FakeSurface::fakeAdvance);
    QVERIFY(table.columns[0].least > 0);
    QVERIFY(table.columns[1].content > table.columns[1].least);
    const QList<qint32> widths = report::paperWidths(table.columns, 4000);
    QVERIFY(widths[0] >= table.columns[0].least);
    QVERIFY(widths[1] > widths[0]);
    // What fits the page: the number on one line, in the cell's own font.
    FakeSurface s(4000, 4000);
    report::Settings settings;
    report::layOut(s, 1, 65535, table, settings);
    QVERIFY(s.textsOn(1).contains(QStringLiteral("03-1234-5678")));
    QVERIFY(s.textsOn(1).contains(QStringLiteral("0120-123-456")));
}

void TestReport::footerOnEveryPage_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pageCount"); // as the caller gives it
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("all pages, counted first")
        << 1 << 65535 << 0 << QStringList{"1 / 5", "2 / 5", "3 / 5", "4 / 5", "5 / 5"};
    QTest::newRow("pages 2 to 3") << 2 << 3 << 0 << QStringList{"2 / 5", "3 / 5"};
    QTest::newRow("count not known yet") << 1 << 1 << -1 << QStringList{"1 / …"};
}

void TestReport::footerOnEveryPage()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, pageCount);
    QFETCH(QStringList, numbers);
    setClockForTesting([] { return QDateTime(QDate(2027, 1, 3), QTime(9, 30)); });
    auto grid = test::sampleGrid(test::sampleRows(24));
    report::Input in = inputFor(grid.get());
    in.pageCount = pageCount;
    FakeSurface printer(3168, 2000, true);
    QCOMPARE(report::PrintGrid(printer, from, to, in), qMin(to, 5));
    setClockForTesting({});
    QCOMPARE(printer.sheet, numbers.size());
    for (int sheet = 1; sheet <= numbers.size(); ++sheet) {
        QStringList footer;
        for (const QString& t : printer.textsOn(sheet))
            if (isFooter(t))
                footer << t;
        QCOMPARE(footer, (QStringList{numbers[sheet - 1], QStringLiteral("印刷日 2027/01/03")}));
    }
    // At the foot of the page, below every row.
    for (const FakeSurface::Text& t : printer.texts)
        if (isFooter(t.text))
            QCOMPARE(t.y, 2000.0 - 200);
}

void TestReport::deletedRowsAreMarked_data()
{
    QTest::addColumn<QList<bool>>("deleted");
    QTest::addColumn<bool>("showsItsColumn");
    QTest::addColumn<QStringList>("firstColumn"); // caption, then each row
    QTest::newRow("marked rows") << QList<bool>{false, true, false} << false
                                 << QStringList{"削除", "", "削除", ""};
    QTest::newRow("none marked: no column")
        << QList<bool>{false, false} << false << QStringList{"ID", "1", "2"};
    QTest::newRow("its own column already says it")
        << QList<bool>{true, false} << true << QStringList{"ID", "1", "2"};
}

void TestReport::deletedRowsAreMarked()
{
    QFETCH(QList<bool>, deleted);
    QFETCH(bool, showsItsColumn);
    QFETCH(QStringList, firstColumn);
    auto rows = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("DELETEDFLAG"), FieldType::Boolean},
    });
    for (int i = 0; i < deleted.size(); ++i)
        rows->appendRow({i + 1, deleted[i]});
    GridColumnDef id;
    id.caption = QStringLiteral("ID");
    id.dataField = QStringLiteral("ID");
    GridColumnDef flag;
    flag.caption = QStringLiteral("削除ずみ");
    flag.dataField = QStringLiteral("DELETEDFLAG");
    flag.trueText = QStringLiteral("はい");
    flag.falseText = QStringLiteral("いいえ");
    flag.visible = showsItsColumn;
    const ListSnapshot list(QString(), ListSnapshot::visibleColumns({id, flag}), rows.get());

    // On paper (and so in the PDF file)...
    const report::ReportTable table =
        report::ReportTable::fromList(list, report::titleFont(), report::titleFont());
    QStringList printed{table.columns[0].caption};
    table.rows->open();
    for (int r = 0; r < deleted.size(); ++r)
        printed << table.rows->text(r, 0);
    QCOMPARE(printed, firstColumn);
    // ... and in the CSV file, by the same rule.
    const QString csv =
        QString::fromUtf8(CsvWriter(list).render(CsvEncoding::Utf8Bom).bytes).remove(QChar(0xFEFF));
    QStringList written;
    for (const QString& line : csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        written << line.section(QLatin1Char(','), 0, 0);
    QCOMPARE(written, firstColumn);
}

void TestReport::measuredCellMovesLikeDrawnCell()
{
    FakeSurface drawn, measured;
    QCOMPARE(report::PrintCell(measured, QStringLiteral("abcdefg"), 356, 0, false),
             report::PrintCell(drawn, QStringLiteral("abcdefg"), 356, 0, true));
    QVERIFY(measured.texts.isEmpty());
    QCOMPARE(drawn.texts.size(), 3);

    // Too narrow a cell shows nothing and leaves the pen inside it.
    FakeSurface narrow;
    narrow.setCurrentX(10);
    narrow.setCurrentY(20);
    QCOMPARE(report::PrintCell(narrow, QStringLiteral("abc"), 56, 0, true), qint64(0));
    QVERIFY(narrow.texts.isEmpty());
    QCOMPARE(narrow.CurrentX(), 66.0);
    QCOMPARE(narrow.CurrentY(), 76.0);
}

void TestReport::marginsBecomeTwips_data()
{
    QTest::addColumn<QString>("margin");
    QTest::addColumn<double>("twips");
    QTest::newRow("20 mm") << "20" << 1134.0;
    QTest::newRow("negative accepted") << "-5" << -283.0;
    QTest::newRow("2.5 rounds to 2 mm") << "2.5" << 113.0;
    QTest::newRow("3.5 rounds to 4 mm") << "3.5" << 227.0;
    QTest::newRow("blanks around") << " 0 " << 0.0;
}

void TestReport::marginsBecomeTwips()
{
    QFETCH(QString, margin);
    QFETCH(double, twips);
    auto grid = test::sampleGrid(test::sampleRows(1));
    FakeSurface s(8000, 12000);
    QCOMPARE(report::PrintGrid(s, 1, 1, inputFor(grid.get(), margin)), 1);
    QVERIFY(MessageBox::takeRecords().isEmpty());
    // The title at (L, T); the table three lines below, across to W - R.
    QCOMPARE(s.texts.first().text, QStringLiteral("登録顧客一覧"));
    QCOMPARE(s.texts.first().x, twips);
    QCOMPARE(s.texts.first().y, twips);
    const FakeSurface::Rule top = s.rules.first();
    QCOMPARE(top.y1, twips + 600);
    QCOMPARE(top.x1, twips);
    QCOMPARE(top.x2, 8000 - twips);
}

void TestReport::invalidMarginStopsBeforeDrawing_data()
{
    QTest::addColumn<QStringList>("margins"); // up, down, left, right
    QTest::addColumn<QString>("message");
    QTest::newRow("top") << QStringList{"abc", "x", "20", "20"} << "上余白が不正です";
    QTest::newRow("bottom before left") << QStringList{"20", "x", "y", "20"} << "下余白が不正です";
    QTest::newRow("left empty") << QStringList{"20", "20", "", "20"} << "左余白が不正です";
    QTest::newRow("right beyond 32 bits")
        << QStringList{"20", "20", "20", "1e12"} << "右余白が不正です";
    QTest::newRow("twips beyond 32 bits")
        << QStringList{"2000000000", "20", "20", "20"} << "上余白が不正です";
}

void TestReport::invalidMarginStopsBeforeDrawing()
{
    QFETCH(QStringList, margins);
    QFETCH(QString, message);
    auto grid = test::sampleGrid(test::sampleRows(3));
    grid->DataSource()->moveTo(2);
    report::Input in = inputFor(grid.get());
    in.settings.marginTop = margins[0];
    in.settings.marginBottom = margins[1];
    in.settings.marginLeft = margins[2];
    in.settings.marginRight = margins[3];
    FakeSurface s(3168, 2000, true);
    QCOMPARE(report::PrintGrid(s, 1, 1, in), -1);
    const auto shown = MessageBox::takeRecords();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].title, QStringLiteral("印刷エラー"));
    QVERIFY(s.ops.isEmpty());
    QCOMPARE(grid->DataSource()->position(), 2);
}

void TestReport::columnsShareThePrintableWidth()
{
    // A hidden column first and in the middle; 300, 600, 300 on 900 twips.
    auto grid =
        test::sampleGrid(test::sampleRows(1), {{"隠し", "ID", 450, false},
                                               {"ID", "ID", 300},
                                               {"隠し2", "NAME", 1500, false},
                                               {"名前", "NAME", 600},
                                               {"価格", "PRICE", 300, true, GridAlign::General}});
    FakeSurface s(900 + 2 * 1134, 6000);
    report::Input in = inputFor(grid.get(), QStringLiteral("20"));
    for (report::ReportColumn& c : in.table.columns) // shares as a table unmeasured has them
        c.content = c.least = 0;
    QCOMPARE(report::PrintGrid(s, 1, 1, in), 1);
    // The vertical rules of the data row, the lowest ones.
    double rowTop = 0;
    for (const auto& r : s.rules)
        if (r.x1 == r.x2)
            rowTop = qMax(rowTop, r.y1);
    QList<double> verticals;
    for (const auto& r : s.rules)
        if (r.x1 == r.x2 && r.y1 == rowTop)
            verticals << r.x1;
    QCOMPARE(verticals, (QList<double>{1134, 1134 + 225, 1134 + 675, 1134 + 900}));
    // Header captions in grid order, wrapped in the narrow cells; the number
    // cell stands right, one character a line.
    QStringList header;
    for (int i = 3; i < 9; ++i)
        header << s.texts[i].text;
    QCOMPARE(header, (QStringList{"I", "D", "名", "前", "価", "格"}));
    QCOMPARE(s.texts[5].x, 1134 + 225 + 56.0);
    QList<FakeSurface::Text> cells = s.texts;
    cells.removeIf([](const FakeSurface::Text& t) { return isFooter(t.text); });
    QCOMPARE(cells.last().text, QStringLiteral("0"));
    QCOMPARE(cells.last().x, 1134 + 900 - 100.0);
}

void TestReport::pageCount_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::newRow("one row") << 1 << 1;
    QTest::newRow("last row just inside page 1") << 3 << 1;
    QTest::newRow("last row crosses: no page for the closing rule alone") << 4 << 1;
    QTest::newRow("row 5 begins page 2") << 5 << 2;
    QTest::newRow("two pages") << 9 << 2;
    QTest::newRow("page 2 crossed by its last row") << 10 << 2;
    QTest::newRow("row 11 begins page 3") << 11 << 3;
    QTest::newRow("five pages") << 24 << 5;
}

void TestReport::pageCount()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    auto grid = test::sampleGrid(test::sampleRows(rows));
    FakeSurface s;
    QCOMPARE(report::PrintGrid(s, 1, 65535, inputFor(grid.get())), pages);
    // ToPage before the end stops there.
    FakeSurface stop;
    QCOMPARE(report::PrintGrid(stop, 1, 1, inputFor(grid.get())), 1);
    QVERIFY(MessageBox::takeRecords().isEmpty());

    // Every row was laid out once on the whole document, in order.
    QCOMPARE(rowNames(QStringList(s.textsOn(1))), range(1, rows));
    if (rows == 10) {
        // The closing rule follows the last row on its own page: none at T.
        const FakeSurface::Rule last = s.rules.last();
        QVERIFY(last.y1 > 2000 - 0 - 0);
        QCOMPARE(last.x2, 3168.0);
    }
}

void TestReport::printsOnlyTheChosenPages()
{
    auto grid = test::sampleGrid(test::sampleRows(24));
    FakeSurface printer(3168, 2000, true);
    const qint32 from = 3, to = 4;
    QCOMPARE(report::PrintGrid(printer, from, to, inputFor(grid.get())), 4);
    QCOMPARE(printer.ops.count(QStringLiteral("NewPage")), 1);
    QCOMPARE(printer.ops.count(QStringLiteral("EndDoc")), 1);
    QCOMPARE(printer.ops.last(), QStringLiteral("EndDoc"));
    QCOMPARE(printer.ops.first(), QStringLiteral("Line")); // nothing of pages 1-2
    QCOMPARE(rowNames(printer.textsOn(1)), range(11, 16));
    QCOMPARE(rowNames(printer.textsOn(2)), range(17, 22));
    QCOMPARE(printer.textsOn(1).first(), QStringLiteral("ID")); // the header repeats
    QCOMPARE(printer.textsOn(2).first(), QStringLiteral("ID"));
    QVERIFY(!printer.textsOn(1).contains(QStringLiteral("登録顧客一覧")));

    // The preview draws one page; the rest is measured.
    FakeSurface preview;
    QCOMPARE(report::PrintGrid(preview, 5, 5, inputFor(grid.get())), 5);
    QCOMPARE(rowNames(preview.texts.isEmpty() ? QStringList() : preview.textsOn(1)), range(23, 24));
    QVERIFY(preview.ops.count(QStringLiteral("NewPage")) == 0);
}

void TestReport::withoutHeadersEveryPageStartsWithItsTopRule()
{
    auto grid = test::sampleGrid(test::sampleRows(11));
    grid->horizontalHeader()->hide();
    FakeSurface printer(3168, 2000, true);
    QCOMPARE(report::PrintGrid(printer, 1, 65535, inputFor(grid.get())), 2);
    QVERIFY(!printer.textsOn(1).contains(QStringLiteral("名前")));
    QVERIFY(!printer.textsOn(2).contains(QStringLiteral("名前")));
    // Page 1 holds rows 1-5 after the title block, page 2 starts at T.
    QCOMPARE(rowNames(printer.textsOn(1)), range(1, 5));
    QCOMPARE(rowNames(printer.textsOn(2)), range(6, 11));
    bool topRuleOnPage2 = false;
    for (const auto& r : printer.rules)
        topRuleOnPage2 |= r.sheet == 2 && r.y1 == 0 && r.y2 == 0 && r.x2 == 3168;
    QVERIFY(topRuleOnPage2);
}

void TestReport::cancelStopsThePrintAndRestoresTheRow()
{
    auto grid = test::sampleGrid(test::sampleRows(24));
    grid->DataSource()->moveTo(2); // R3 is current
    const QVariant before = grid->Bookmark();
    FakeSurface printer(3168, 2000, true);
    bool cancel = false;
    printer.onText = [&](const QString& text) {
        if (text == QStringLiteral("R7"))
            cancel = true;
    };
    report::Input in = inputFor(grid.get());
    in.cancelRequested = [&] { return cancel; };
    QCOMPARE(report::PrintGrid(printer, 1, 65535, in), 2);
    const auto shown = MessageBox::takeRecords();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("印刷が中断されました"));
    QCOMPARE(shown[0].title, QStringLiteral("印刷"));
    // Stopped right after the row in progress; the finish still runs.
    QCOMPARE(rowNames(printer.textsOn(2)), range(5, 7));
    const int kill = int(printer.ops.indexOf(QStringLiteral("KillDoc")));
    QVERIFY(kill > 0);
    QCOMPARE(printer.ops.mid(kill), (QStringList{"KillDoc", "Line", "EndDoc"}));
    QCOMPARE(grid->Bookmark(), before);
}

void TestReport::failuresAreReportedAndEndTheDocument_data()
{
    QTest::addColumn<int>("rows"); // -1: no row set bound
    QTest::addColumn<bool>("allHidden");
    QTest::addColumn<bool>("titleDrawn");
    QTest::newRow("empty list") << 0 << false << true;
    QTest::newRow("no row set") << -1 << false << false;
    QTest::newRow("every column hidden") << 3 << true << false;
}

void TestReport::failuresAreReportedAndEndTheDocument()
{
    QFETCH(int, rows);
    QFETCH(bool, allHidden);
    QFETCH(bool, titleDrawn);
    auto grid = test::sampleGrid(rows < 0 ? nullptr : test::sampleRows(rows));
    if (allHidden)
        for (int c = 0; c < grid->Columns().Count(); ++c)
            grid->Columns().Item(c).setVisible(false);
    QString expected;
    if (rows == 0) {
        try {
            grid->DataSource()->MoveFirst();
        } catch (const ComponentError& e) {
            expected = e.description();
        }
        QVERIFY(!expected.isEmpty());
    }
    FakeSurface printer(3168, 2000, true);
    QCOMPARE(report::PrintGrid(printer, 1, 65535, inputFor(grid.get())), -1);
    const auto shown = MessageBox::takeRecords();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("印刷エラー"));
    QVERIFY(!shown[0].text.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(shown[0].text, expected);
    QCOMPARE(printer.ops.mid(printer.ops.size() - 2), (QStringList{"KillDoc", "EndDoc"}));
    QCOMPARE(printer.textsOn(1).contains(QStringLiteral("登録顧客一覧")), titleDrawn);
    QVERIFY(!printer.textsOn(1).contains(QStringLiteral("名前"))); // no header row
}

void TestReport::tableByHandPrintsWhatTheGridPrints()
{
    QList<test::SampleColumn> columns = test::threeColumns();
    columns.insert(1, {QStringLiteral("隠し"), QStringLiteral("PRICE"), 500, false});
    columns[2].alignment = GridAlign::Center;
    columns[3].alignment = GridAlign::Right;
    auto grid = test::sampleGrid(test::sampleRows(11), columns);
    grid->DataSource()->moveTo(4);
    const QVariant before = grid->Bookmark();

    report::Settings settings;
    settings.title = QStringLiteral("登録顧客一覧");
    settings.margins = report::readMargins(QStringLiteral("1"), QStringLiteral("2"),
                                           QStringLiteral("3"), QStringLiteral("4"));
    FakeSurface fromGrid(3168, 2000, true);
    const report::Result viaGrid =
        report::layOut(fromGrid, 1, 65535, report::gridTable(grid.get()), settings);
    QCOMPARE(grid->Bookmark(), before);

    QList<QStringList> rows;
    for (int i = 1; i <= 11; ++i)
        rows << QStringList{QString::number(i), QStringLiteral("R%1").arg(i),
                            QString::number(i * 100)};
    report::ReportTable byHand =
        report::ReportTable::fromRows({{QStringLiteral("ID"), 300, GridAlign::Left},
                                       {QStringLiteral("名前"), 600, GridAlign::Center},
                                       {QStringLiteral("価格"), 300, GridAlign::Right}},
                                      rows);
    // The same needs as the grid's table measured.
    const report::ReportTable gridTable = report::gridTable(grid.get());
    for (int m = 0; m < byHand.columns.size(); ++m) {
        byHand.columns[m].content = gridTable.columns[m].content;
        byHand.columns[m].least = gridTable.columns[m].least;
    }
    FakeSurface fromRows(3168, 2000, true);
    const report::Result viaRows = report::layOut(fromRows, 1, 65535, byHand, settings);

    QCOMPARE(viaRows.page, viaGrid.page);
    QVERIFY(viaGrid.page > 1);
    QVERIFY(!viaGrid.cancelled && !viaRows.cancelled);
    QCOMPARE(trace(fromRows), trace(fromGrid));
    QVERIFY(!fromGrid.textsOn(1).contains(QStringLiteral("隠し")));
}

void TestReport::coreThrowsAndShowsNothing()
{
    try {
        report::readMargins(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("x"),
                            QStringLiteral("0"));
        QFAIL("an invalid margin was read");
    } catch (const PrintError& e) {
        QCOMPARE(e.description(), QStringLiteral("左余白が不正です"));
    }
    FakeSurface printer(3168, 2000, true);
    try {
        report::layOut(printer, 1, 65535, report::ReportTable{}, report::Settings{});
        QFAIL("a table without rows was laid out");
    } catch (const PrintError& e) {
        QCOMPARE(e.description(), QStringLiteral("印刷するグリッドにレコードセットがありません"));
    }
    QCOMPARE(printer.ops, (QStringList{"KillDoc", "EndDoc"}));
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestReport::pagesThroughTheIndexAreThePagesOfTheWalk_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("headers");
    QTest::addColumn<bool>("printer");
    QTest::newRow("a few pages") << 24 << true << false;
    QTest::newRow("a page for the closing rule") << 5 << true << false;
    QTest::newRow("no header row, on a printer") << 31 << false << true;
    QTest::newRow("uneven rows, on a printer") << 80 << true << true;
}

void TestReport::pagesThroughTheIndexAreThePagesOfTheWalk()
{
    QFETCH(int, rows);
    QFETCH(bool, headers);
    QFETCH(bool, printer);
    const report::ReportTable table = unevenTable(rows, headers);
    const report::Settings settings = zeroMargins();
    FakeSurface whole(3168, 2000, printer);
    const qint32 pages = report::layOut(whole, 1, 65535, table, settings).page;
    QVERIFY(pages > 1);

    // Learnt a page at a time, as the preview counts; nothing is drawn.
    FakeSurface s(3168, 2000, printer);
    report::PageIndex index;
    int steps = 0;
    while (!report::countPages(s, table, settings, index, 1))
        QVERIFY(++steps <= pages);
    QCOMPARE(index.count(), pages);
    QCOMPARE(index.known(), pages);
    QCOMPARE(index.rowCount(), rows);
    QVERIFY(s.texts.isEmpty() && s.rules.isEmpty());

    for (qint32 k = 1; k <= pages; ++k) {
        FakeSurface walked(3168, 2000, printer);
        const report::Result plain = report::layOut(walked, k, k, table, settings);
        clearSurface(s);
        const report::Result fast = report::layOut(s, k, k, table, settings, index);
        QCOMPARE(fast.page, plain.page);
        QCOMPARE(trace(s), trace(walked));
        // The page begins with the row the index names.
        const QStringList names = rowNames(s.textsOn(1));
        if (index.firstRow(k) < rows)
            QVERIFY2(names.value(0).startsWith(QStringLiteral("R%1-").arg(index.firstRow(k) + 1)),
                     qPrintable(names.value(0)));
        else
            QVERIFY(names.isEmpty());
    }

    // An index that knows only the first pages walks on from the last it
    // knows, and learns the rest on the way.
    report::PageIndex partial;
    FakeSurface p(3168, 2000, printer);
    report::countPages(p, table, settings, partial, 1);
    QVERIFY(!partial.complete());
    clearSurface(p);
    FakeSurface walked(3168, 2000, printer);
    report::layOut(walked, pages, pages, table, settings);
    QCOMPARE(report::layOut(p, pages, pages, table, settings, partial).page, pages);
    QCOMPARE(trace(p), trace(walked));
    QCOMPARE(partial.known(), pages);
    QVERIFY(partial.complete());
}

void TestReport::anotherLayoutLeavesTheIndexAlone_data()
{
    QTest::addColumn<QString>("top"); // margin in mm
    QTest::addColumn<int>("rows");
    QTest::newRow("other margins") << "10" << 40;
    QTest::newRow("another row") << "0" << 41;
}

void TestReport::anotherLayoutLeavesTheIndexAlone()
{
    QFETCH(QString, top);
    QFETCH(int, rows);
    const report::ReportTable learnt = unevenTable(40, true);
    FakeSurface s;
    report::PageIndex index;
    QVERIFY(report::countPages(s, learnt, zeroMargins(), index, 1000));
    const qint32 pages = index.count();
    const int secondPage = index.firstRow(2);

    const report::ReportTable table = unevenTable(rows, true);
    report::Settings other = zeroMargins();
    other.margins =
        report::readMargins(top, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
    FakeSurface walked;
    report::layOut(walked, 3, 3, table, other);
    clearSurface(s);
    report::layOut(s, 3, 3, table, other, index);
    QCOMPARE(trace(s), trace(walked));
    QCOMPARE(index.count(), pages);
    QCOMPARE(index.firstRow(2), secondPage);

    // Counting with the new layout starts it afresh.
    FakeSurface whole;
    QVERIFY(report::countPages(s, table, other, index, 1000));
    QCOMPARE(index.count(), report::layOut(whole, 1, 65535, table, other).page);
    QCOMPARE(index.rowCount(), rows);
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
