// The delivery slip and the summary invoice as PDF files, read back as text:
// what the office, the customer and the tax rules need to find on them, and
// velmora-admin writing them at the closing and again later; on both engines.

#include "ComponentFixture.h"
#include "DocumentFonts.h"
#include "OsLogin.h"
#include "Printer.h"
#include "SalesDocuments.h"
#include "SalesPrint.h"
#include "SqlSales.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// These values go into the office record in prepare() and are looked for again in the PDFs, so the
// stored text and the expected text share one spelling.
const QString kOffice = QStringLiteral("有限会社テスト文具");
const QString kRegistration = QStringLiteral("T1234567890123");
const QString kBank = QStringLiteral("みどり銀行 本店 普通 7654321");

// The Japanese locale groups digits in threes, so 1999 becomes "1,999". The PDFs have to format
// yen the same way for the text searches below to hit.
QString amount(qint64 yen)
{
    return QLocale(QLocale::Japanese, QLocale::Japan).toString(yen);
}

// The text of each page of a PDF file, as pdftotext lays it out.
QStringList pagesOf(const QString& path)
{
    // With -layout the cells of a table row stay side by side on one text line, which the
    // multi-column searches rely on. The last argument "-" sends the text to standard output,
    // where r.out picks it up.
    const ProcessResult r = runProcess(QStringLiteral("pdftotext"),
                                       {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A failed run only warns. The calling test then fails on its own comparison, with the reason
    // already in the log.
    if (r.exitCode != 0)
        qWarning("pdftotext: %s", qPrintable(r.err));
    QStringList pages = r.out.split(u'\f');
    // pdftotext ends a page with a form feed, so one page splits into its text and an empty piece.
    // Dropping blank pieces at the end makes the list size the page count.
    while (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Amounts stand in columns: a run of blanks between two is one blank here.
// pdftotext gives the wave dash for the full-width tilde that was drawn.
QString squeezed(const QString& text)
{
    // The replacements work in place, hence the copy of the const argument. Line breaks are not
    // part of the blank pattern, so an expected string such as "10%対象 450 45" matches only when
    // its parts stand on one printed line.
    return QString(text)
        .replace(QChar(0x301C), QChar(0xFF5E))
        .replace(QRegularExpression(QStringLiteral("[ \u3000]+")), QStringLiteral(" "));
}

bool hasPageNumber(const QString& page, int number, int count)
{
    // The word boundaries keep "1 / 2" from being found inside "11 / 2" or "1 / 20". The blanks
    // around the slash are optional because the text layout may drop them.
    return QRegularExpression(QStringLiteral("\\b%1 ?/ ?%2\\b").arg(number).arg(count))
        .match(page)
        .hasMatch();
}

// Ids of the records prepare() creates. There is one company and one person because the two take
// different honorifics.
struct Shop {
    qint32 company = 0;
    qint32 person = 0;
    qint32 product = 0;
};

Shop prepare(ComponentFixture& f)
{
    SqlCustomer c(f.admin());
    SqlProduct p(f.admin());
    SqlSales sales(f.admin());
    // The record is read first and then changed, so fields not named here go back as they were.
    OfficeRecord office = sales.GetOffice();
    office.name = kOffice;
    office.address = QStringLiteral("大阪府大阪市北区梅田 9-9");
    office.telephone = QStringLiteral("06-0000-1111");
    office.registration = kRegistration;
    office.bank = kBank;
    sales.SetOffice(office);
    Shop s;
    s.company = c.AddCustomer(QStringLiteral("株式会社みなと"), QStringLiteral("みなと"), {}, {},
                              {}, {}, {});
    s.person = c.AddCustomer(QStringLiteral("佐藤花子"), QStringLiteral("さとうはなこ"), {}, {}, {},
                             {}, {});
    // Closings in these tests run on 2026-04-30 and expect these customers to be billed, so bill
    // day 31 has to count as the last day of a shorter month.
    c.SetBillDay(s.company, QStringLiteral("31"));
    c.SetBillDay(s.person, QStringLiteral("31"));
    s.product = p.AddProduct(QStringLiteral("ノート"), {}, QStringLiteral("150"), {});
    // The stock is dated no later than the earliest slip, 1 April in longInvoiceRunsOver(). Its
    // 5000 units are far above the largest use, the 100 units of the sixty-line slip.
    p.ConfirmStock(p.AddStock(QStringLiteral("2026/04/01"), s.product, QStringLiteral("5000"), {}));
    return s;
}

// "10:3x150,8:2x98": rate:quantity x unit price, line by line.
qint32 addSlip(ComponentFixture& f, qint32 customer, qint32 product, const QString& lines,
               const QString& date = QStringLiteral("2026-04-10"))
{
    // The date is that of the whole slip, so tests that need several dates add several slips. The
    // lines all use the one product and differ in rate, quantity and price.
    SlipInput slip;
    slip.customerId = customer;
    slip.slipDate = date;
    int n = 0;
    for (const QString& line : lines.split(u',', Qt::SkipEmptyParts)) {
        // "8:7x98" splits at the colon into "8" and "7x98", then at the x into quantity "7" and
        // price "98". Quantity and price stay strings and the rate becomes an integer. A part
        // without its colon or x would make at(1) read past the end of the list.
        const QStringList rate = line.split(u':');
        const QStringList qp = rate.at(1).split(u'x');
        // The remark numbers the lines from 1 as 行1, 行2 and so on. longSlipRunsOver() finds each
        // line by it, since the product name is the same throughout.
        slip.lines << SlipLineInput{product, qp.at(0), qp.at(1), rate.at(0).toInt(),
                                    QStringLiteral("行%1").arg(++n)};
    }
    SqlSales sales(f.admin());
    // The slip is delivered before its id is returned, so both the printing and the closing tests
    // work on delivered slips.
    const qint32 id = sales.AddSlip(slip);
    sales.DeliverSlip(id);
    return id;
}

} // namespace

// Each PDF test makes its own ComponentFixture, shop and temporary folder, and the class has no
// data members, so nothing is carried from one test to the next. Expected amounts come from the
// records read back through SqlSales, not from constants: what is tested is that the documents
// show those amounts, not the tax arithmetic.
class TestSalesDocuments : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. The font substitutions are installed here so
    // that they are in place before the first document is drawn.
    void initTestCase()
    {
        prepareEnvironment();
        document::installFontSubstitutions();
    }
    // Qt Test calls this again before each test function and each data row.
    void init() { VELMORA_REQUIRE_ENGINE(); }

    // The rows cover company markers at the start and at the end of a name, the abbreviated forms,
    // and names without a marker, which fall back to 様.
    void honorific_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("株式会社 first") << "株式会社みなと"
                                        << "御中";
        QTest::newRow("株式会社 last") << "みなと株式会社"
                                       << "御中";
        QTest::newRow("有限会社") << "有限会社山田"
                                  << "御中";
        QTest::newRow("合同会社") << "合同会社ABC"
                                  << "御中";
        QTest::newRow("(株)") << "(株)みなと"
                              << "御中";
        // This is the single character ㈱, not the bracketed form of the row above, so it needs a
        // match of its own.
        QTest::newRow("㈱") << "㈱みなと"
                            << "御中";
        QTest::newRow("商店") << "鈴木商店"
                              << "御中";
        QTest::newRow("商会") << "ベルモラ商会"
                              << "御中";
        // The name starts with an ordinary blank and ends with a full-width one. 事務所 is its ending
        // only once both kinds of blank are left out of account.
        QTest::newRow("事務所, blanks around") << " 田中事務所　"
                                               << "御中";
        QTest::newRow("a person") << "佐藤花子"
                                  << "様";
        // A full-width blank between family and given name must not turn a person into a company.
        QTest::newRow("a person with a blank") << "佐藤　花子"
                                               << "様";
        QTest::newRow("商店 inside a person's name is not an ending") << "商店太郎"
                                                                      << "様";
        QTest::newRow("empty") << ""
                               << "様";
    }
    void honorific()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(printing::honorific(name), expected);
    }

    // A slip's PDF carries the issuer, the recipient with its honorific, the
    // reduced-rate mark and its note only where a line is reduced, and the
    // server's per-rate totals.
    void slipPdf_data()
    {
        QTest::addColumn<bool>("company");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<bool>("reduced");
        // The line amounts are 3 x 150 = 450, 7 x 98 = 686 and 1 x 1999 = 1,999. The last one puts
        // a thousands separator into the text, and the 10% total is built from two lines that do
        // not stand together.
        QTest::newRow("company, both rates") << true << "10:3x150,8:7x98,10:1x1999" << true;
        QTest::newRow("person, standard only") << false << "10:2x150" << false;
        QTest::newRow("person, reduced only") << false << "8:3x333" << true;
    }
    void slipPdf()
    {
        QFETCH(bool, company);
        QFETCH(QString, lines);
        QFETCH(bool, reduced);
        ComponentFixture f;
        const Shop shop = prepare(f);
        const qint32 id = addSlip(f, company ? shop.company : shop.person, shop.product, lines);
        SqlSales sales(f.admin());
        const SlipRecord slip = sales.GetSlip(id);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slip.pdf"));
        // The function takes a list of slip ids, so a single slip is passed as a list of one.
        printing::writeSlipPdf(sales, {id}, path);

        const QStringList pages = pagesOf(path);
        // The count is checked first because pages.first() needs a list that is not empty. A
        // failed QCOMPARE leaves the function at once.
        QCOMPARE(pages.size(), 1);
        const QString text = squeezed(pages.first());
        for (const QString& expected :
             {QStringLiteral("納品書"), kOffice, QStringLiteral("登録番号 ") + kRegistration,
              QStringLiteral("06-0000-1111"), QStringLiteral("2026年4月10日"),
              QStringLiteral("合計（税込） ") + amount(slip.total)})
            QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));
        // squeezed() has reduced the gap between name and honorific to one blank, whatever its
        // width on the page.
        QVERIFY2(text.contains(slip.customerName +
                               (company ? QStringLiteral(" 御中") : QStringLiteral(" 様"))),
                 qPrintable(text));
        QVERIFY(hasPageNumber(text, 1, 1));
        for (const SlipLineRecord& line : slip.lines)
            QVERIFY2(text.contains(amount(line.amount)), qPrintable(amount(line.amount)));
        // In the row with reduced lines alone sales10 is 0, and the 10% row is then not looked
        // for.
        if (slip.sales10 != 0)
            QVERIFY2(
                text.contains(
                    QStringLiteral("10%対象 %1 %2").arg(amount(slip.sales10), amount(slip.tax10))),
                qPrintable(text));
        // The comparison works both ways. For the standard-only slip the string built is "8%対象※ 0
        // 0", and it must be absent.
        QCOMPARE(text.contains(
                     QStringLiteral("8%対象※ %1 %2").arg(amount(slip.sales8), amount(slip.tax8))),
                 reduced);
        QCOMPARE(text.contains(QStringLiteral("※は軽減税率対象")), reduced);
        // "8%※" is not part of the total's label "8%対象※", where other characters stand between the
        // two, so a hit has to come from a slip line.
        QCOMPARE(text.contains(QStringLiteral("8%※")), reduced); // the line's mark
    }

    // A counter-slip prints its negative amounts and names the slip it reverses.
    void counterSlip()
    {
        ComponentFixture f;
        const Shop shop = prepare(f);
        // The original has a line at each rate, so both rate rows of the counter-slip carry
        // negative amounts.
        const qint32 original =
            addSlip(f, shop.company, shop.product, QStringLiteral("10:3x150,8:1x98"));
        SqlSales sales(f.admin());
        const qint32 id = sales.CounterSlip(original, QStringLiteral("2026-04-20"));
        const SlipRecord slip = sales.GetSlip(id);
        // This makes sure that the total looked for below has a minus sign. Without it the test
        // could pass on a positive amount.
        QVERIFY(slip.total < 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("counter.pdf"));
        printing::writeSlipPdf(sales, {id}, path);
        const QString text = squeezed(pagesOf(path).join(QString()));
        for (const QString& expected :
             {QStringLiteral("赤伝 伝票番号 %1 の取消").arg(original),
              QStringLiteral("合計（税込） ") + amount(slip.total),
              QStringLiteral("10%対象 %1 %2").arg(amount(slip.sales10), amount(slip.tax10)),
              QStringLiteral("8%対象※ %1 %2").arg(amount(slip.sales8), amount(slip.tax8))})
            QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));
    }

    // A slip longer than a page goes on with the header repeated, numbered
    // "1 / 2", its totals only after the last line.
    void longSlipRunsOver()
    {
        ComponentFixture f;
        const Shop shop = prepare(f);
        QStringList lines;
        // Every third line, beginning with the first, is at the reduced rate. That gives 20 lines
        // of 1 x 98, or 1,960 in all, and 40 lines of 2 x 150, or 12,000, mixed over both pages.
        for (int i = 0; i < 60; ++i)
            lines << (i % 3 == 0 ? QStringLiteral("8:1x98") : QStringLiteral("10:2x150"));
        const qint32 id = addSlip(f, shop.company, shop.product, lines.join(u','));
        SqlSales sales(f.admin());
        const SlipRecord slip = sales.GetSlip(id);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.pdf"));
        printing::writeSlipPdf(sales, {id}, path);

        const QStringList pages = pagesOf(path);
        QCOMPARE(pages.size(), 2);
        for (int p = 0; p < 2; ++p) {
            const QString text = squeezed(pages.at(p));
            QVERIFY2(hasPageNumber(text, p + 1, 2), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("納品書")));
            QVERIFY(text.contains(kOffice));
            QVERIFY(text.contains(QStringLiteral("株式会社みなと 御中")));
            QVERIFY(text.contains(QStringLiteral("品名")));
            // The index p counts from 0, so p == 1 is the second page. The total has to be there
            // and must be missing from the first.
            QCOMPARE(text.contains(QStringLiteral("合計（税込）")), p == 1);
        }
        // Every line once, in order across the pages.
        const QString all = pages.join(QString());
        qsizetype at = 0;
        for (int i = 1; i <= 60; ++i) {
            // Each search starts at the previous hit, so a line printed out of order is not found.
            // A miss gives -1 and ends the test before it could serve as a start. The closing
            // bracket keeps 行1 from matching 行10.
            at = all.indexOf(QStringLiteral("ノート（行%1）").arg(i), at);
            QVERIFY2(at >= 0, qPrintable(QString::number(i)));
        }
        // The 8% total covers reduced lines from both pages, yet it is looked for on the second
        // page alone.
        QVERIFY(
            squeezed(pages.at(1))
                .contains(
                    QStringLiteral("8%対象※ %1 %2").arg(amount(slip.sales8), amount(slip.tax8))));
    }

    // The invoice's PDF: the summary box, its slips, and what the
    // qualified-invoice rules ask for, with the server's amounts.
    void invoicePdf()
    {
        ComponentFixture f;
        const Shop shop = prepare(f);
        // This slip's date, 3 April, is the start of the 取引期間 expected below. The end is the
        // closing date, 30 April, and not the date of the last slip.
        const qint32 first =
            addSlip(f, shop.company, shop.product, QStringLiteral("10:3x150,8:7x98"),
                    QStringLiteral("2026-04-03"));
        const qint32 second = addSlip(f, shop.company, shop.product, QStringLiteral("10:1x1999"),
                                      QStringLiteral("2026-04-21"));
        SqlSales sales(f.admin());
        const ClosingResult closing = sales.RunClosing(QStringLiteral("2026-04-30"));
        // One invoice is expected although the shop has two customers, because the person has no
        // slip.
        QCOMPARE(closing.made.size(), 1);
        const BillRecord bill = sales.GetBill(closing.made.first());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("invoice.pdf"));
        printing::writeInvoicePdf(sales, {bill.id}, path);

        const QStringList pages = pagesOf(path);
        QCOMPARE(pages.size(), 1);
        const QString text = squeezed(pages.first());
        // The last entry takes the summary box as one row of eight amounts, from the previous
        // invoice to the amount due. It fixes their order, which separate searches could not. The
        // wave in the period is the full-width tilde that squeezed() puts in.
        for (const QString& expected :
             {QStringLiteral("合計請求書"), QStringLiteral("株式会社みなと 御中"),
              QStringLiteral("前回御請求額"), QStringLiteral("御入金額"),
              QStringLiteral("繰越金額"), QStringLiteral("今回御買上額"),
              QStringLiteral("消費税額"), QStringLiteral("今回御請求額 ¥") + amount(bill.due),
              QStringLiteral("適格請求書発行事業者 ") + kOffice,
              QStringLiteral("登録番号 ") + kRegistration,
              QStringLiteral("取引期間 2026年4月3日～2026年4月30日"),
              QStringLiteral("※は軽減税率対象"), kBank,
              QStringLiteral("2026年4月3日 %1").arg(first),
              QStringLiteral("2026年4月21日 %1").arg(second),
              QStringLiteral("10%対象 %1 %2").arg(amount(bill.sales10), amount(bill.tax10)),
              QStringLiteral("8%対象※ %1 %2").arg(amount(bill.sales8), amount(bill.tax8)),
              QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                  .arg(amount(bill.previous), amount(bill.paid), amount(bill.carried),
                       amount(bill.sales10), amount(bill.tax10), amount(bill.sales8),
                       amount(bill.tax8), amount(bill.due))})
            QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));
        QVERIFY(hasPageNumber(text, 1, 1));
    }

    // An invoice of many slips goes on to a second page, its summary box
    // on both, the slips in order, the qualified-invoice items at the end.
    void longInvoiceRunsOver()
    {
        ComponentFixture f;
        const Shop shop = prepare(f);
        QList<qint32> slips;
        // The day is i % 28 + 1 with two digits: i = 0 gives 01, i = 27 gives 28 and i = 28 gives
        // 01 again. The slips are therefore not entered in date order, and the days 1 to 17 have
        // two slips each. Even i are reduced, 23 slips against 22.
        for (int i = 0; i < 45; ++i)
            slips << addSlip(f, shop.company, shop.product,
                             i % 2 ? QStringLiteral("10:1x150") : QStringLiteral("8:1x98"),
                             QStringLiteral("2026-04-%1").arg(i % 28 + 1, 2, 10, QChar(u'0')));
        SqlSales sales(f.admin());
        // value(0) gives 0 when the closing made no invoice, where first() would need a list that
        // is not empty.
        const qint32 id = sales.RunClosing(QStringLiteral("2026-04-30")).made.value(0);
        const BillRecord bill = sales.GetBill(id);
        QCOMPARE(bill.slips.size(), 45);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.pdf"));
        printing::writeInvoicePdf(sales, {id}, path);

        const QStringList pages = pagesOf(path);
        QCOMPARE(pages.size(), 2);
        for (int p = 0; p < 2; ++p) {
            const QString text = squeezed(pages.at(p));
            QVERIFY2(hasPageNumber(text, p + 1, 2), qPrintable(text));
            // The amount due is that of the whole invoice on both pages, not a subtotal per page.
            QVERIFY(text.contains(QStringLiteral("今回御請求額 ¥") + amount(bill.due)));
            QVERIFY(text.contains(QStringLiteral("伝票番号")));
            QCOMPARE(text.contains(QStringLiteral("適格請求書発行事業者")), p == 1);
        }
        const QString all = squeezed(pages.join(QString()));
        qsizetype at = 0;
        for (const SlipRecord& slip : bill.slips) {
            // The date is built from plain numbers, so 1 April reads 2026年4月1日 without leading
            // zeros. The blank after the slip number keeps slip 1 from matching slip 10. As each
            // search starts at the last hit, the printed order has to follow bill.slips.
            at = all.indexOf(QStringLiteral("%1 %2 ").arg(QStringLiteral("%1年%2月%3日")
                                                              .arg(slip.slipDate.date().year())
                                                              .arg(slip.slipDate.date().month())
                                                              .arg(slip.slipDate.date().day()),
                                                          QString::number(slip.id)),
                             at);
            QVERIFY2(at >= 0, qPrintable(QString::number(slip.id)));
        }
    }

    // The printer is drawn on as the PDF file is: the same pages, one job.
    void printerGetsTheSamePages()
    {
        ComponentFixture f;
        const Shop shop = prepare(f);
        const qint32 a = addSlip(f, shop.company, shop.product, QStringLiteral("10:3x150,8:1x98"));
        const qint32 b = addSlip(f, shop.person, shop.product, QStringLiteral("10:1x150"));
        SqlSales sales(f.admin());
        InstalledPrinter device;
        device.deviceName = QStringLiteral("ファイル");
        // The made-up printer replaces the installed list before Printer::current() is called. The
        // output file name set next sends its pages to a PDF that can be read back.
        Printer::setInstalledForTesting(QList<InstalledPrinter>{device});
        QTemporaryDir dir;
        Printer& printer = Printer::current();
        printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
        printing::printSlips(sales, {a, b});
        // The output name and the printer list are reset before the first check, because a failed
        // check returns at once and would leave both set for later tests.
        printer.setOutputFileName(QString());
        Printer::setInstalledForTesting(std::nullopt);
        printing::writeSlipPdf(sales, {a, b}, dir.filePath(QStringLiteral("file.pdf")));

        const QStringList printed = pagesOf(dir.filePath(QStringLiteral("printed.pdf")));
        QCOMPARE(printed.size(), 2);
        // The extracted text of each page is compared, not the bytes of the two files.
        QCOMPARE(printed, pagesOf(dir.filePath(QStringLiteral("file.pdf"))));
        QVERIFY(squeezed(printed.at(0)).contains(QStringLiteral("株式会社みなと 御中")));
        QVERIFY(squeezed(printed.at(1)).contains(QStringLiteral("佐藤花子 様")));
        QVERIFY(hasPageNumber(printed.at(1), 1, 1)); // each slip numbered on its own
    }

    // closing --pdf writes one file per invoice of the date, named by its
    // number, and again when run again; a folder that is not there stops
    // it before anything is closed. slip and invoice write one again.
    void adminWritesPdfs()
    {
        ComponentFixture f;
        const Shop shop = prepare(f);
        const qint32 slip = addSlip(f, shop.company, shop.product, QStringLiteral("8:2x98"));
        addSlip(f, shop.person, shop.product, QStringLiteral("10:1x150"));
        // On a file the tool acts as the system's user.
        if (!onPostgres())
            UserRights(*f.admin()).grant(osLoginName(), Rights::Creator);
        QTemporaryDir dir;
        // The tool runs as a separate process on the fixture's own database, so the SqlSales
        // object here sees what it has written.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATABASE"), f.path());
        auto admin = [&](const QStringList& arguments) {
            return runProcess(QStringLiteral(VELMORA_ADMIN), arguments, environment, 60000);
        };
        SqlSales sales(f.admin());

        ProcessResult r = admin({QStringLiteral("closing"), QStringLiteral("2026-04-30"),
                                 QStringLiteral("--pdf"), dir.filePath(QStringLiteral("none"))});
        // Exit code 2 goes with a call refused before any work, here for the missing folder. The
        // empty invoice list shows that the closing did not run.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("フォルダ")), qPrintable(r.err));
        QCOMPARE(sales.GetBillList()->RecordCount(), 0);

        // A file that cannot be put in place: none is, the closing is done,
        // and the same run again writes them all.
        const QString out = dir.filePath(QStringLiteral("out"));
        // A folder with the name of the second invoice's file stands in that file's way. mkpath()
        // also creates the output folder above it, which the tool needs to find.
        const QString blocked = QDir(out).filePath(QStringLiteral("2.pdf"));
        QVERIFY(QDir().mkpath(blocked));
        r = admin({QStringLiteral("closing"), QStringLiteral("2026-04-30"), QStringLiteral("--pdf"),
                   out});
        // Exit code 1 goes with work that failed after the start. The two invoices exist in the
        // database although no PDF was put in place.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("締め処理は済みましたが")), qPrintable(r.err));
        QCOMPARE(sales.GetBillList()->RecordCount(), 2);
        // Folders and hidden entries are listed too, so neither a finished 1.pdf nor a leftover
        // temporary file would go unnoticed.
        QCOMPARE(
            QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("2.pdf")});
        QVERIFY(QDir(blocked).removeRecursively());

        QStringList invoiceLines;
        // The run that failed has already closed the date, so both passes report it as done and
        // still write the files. The second pass must give the same INVOICE lines as the first.
        // The date follows the folder here, so both argument orders are tried.
        for (int run = 0; run < 2; ++run) {
            r = admin({QStringLiteral("closing"), QStringLiteral("--pdf"), out,
                       QStringLiteral("2026-04-30")});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            QVERIFY2(r.out.contains(QStringLiteral("既に済んでいます")), qPrintable(r.out));
            const QStringList lines =
                r.out.split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression("^INVOICE "));
            QCOMPARE(lines.size(), 2);
            if (run == 1)
                QCOMPARE(lines, invoiceLines);
            invoiceLines = lines;
            QStringList expected;
            for (const QString& line : lines) {
                // The second field is the invoice number and names the file, so "INVOICE 1 ..."
                // belongs to 1.pdf. The last field is the amount due in plain digits, while the
                // PDF shows it grouped.
                const QStringList fields = line.split(u' ');
                const QString file = fields.at(1) + QStringLiteral(".pdf");
                expected << file;
                const BillRecord bill = sales.GetBill(fields.at(1).toInt());
                const QString text = squeezed(pagesOf(QDir(out).filePath(file)).join(QString()));
                QVERIFY2(text.contains(QStringLiteral("今回御請求額 ¥") + amount(bill.due)),
                         qPrintable(text));
                QCOMPARE(fields.last(), QString::number(bill.due));
                QVERIFY(text.contains(bill.customerName + QLatin1Char(' ') +
                                      printing::honorific(bill.customerName)));
            }
            // The tool's output order need not be the name order of the folder listing, so the
            // expected names are sorted before the two are compared.
            expected.sort();
            QCOMPARE(
                QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                    QDir::Name),
                expected);
        }
        QVERIFY2(invoiceLines.first().startsWith(QStringLiteral("INVOICE 1 ")) &&
                     invoiceLines.last().startsWith(QStringLiteral("INVOICE 2 ")),
                 qPrintable(invoiceLines.join(u'\n'))); // the blocked name was an invoice's

        // The Japanese file name also has to pass through the tool's arguments unharmed.
        const QString slipFile = dir.filePath(QStringLiteral("納品書.pdf"));
        r = admin(
            {QStringLiteral("slip"), QString::number(slip), QStringLiteral("--pdf"), slipFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The slip's one line is at the reduced rate, so the note must be on it.
        QVERIFY(squeezed(pagesOf(slipFile).join(QString()))
                    .contains(QStringLiteral("※は軽減税率対象")));
        const qint32 invoice = invoiceLines.first().split(u' ').at(1).toInt();
        const QString invoiceFile = dir.filePath(QStringLiteral("again.pdf"));
        r = admin({QStringLiteral("invoice"), QString::number(invoice), QStringLiteral("--pdf"),
                   invoiceFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The invoice written again has the same text, page by page, as the file from the closing.
        QCOMPARE(pagesOf(invoiceFile),
                 pagesOf(QDir(out).filePath(QStringLiteral("%1.pdf").arg(invoice))));

        // A number that cannot be read is refused with 2, like the missing folder. A readable
        // number without a slip, as below, ends with 1 and leaves no file behind.
        QCOMPARE(admin({QStringLiteral("invoice"), QStringLiteral("x"), QStringLiteral("--pdf"),
                        invoiceFile})
                     .exitCode,
                 2);
        r = admin({QStringLiteral("slip"), QStringLiteral("99999"), QStringLiteral("--pdf"),
                   dir.filePath(QStringLiteral("missing.pdf"))});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.pdf"))));
    }
};

// The macro supplies main() with the application object. The moc output is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestSalesDocuments)
#include "tst_salesdocuments.moc"
