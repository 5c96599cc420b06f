// The printer as a drawing surface, printing to a PDF file: the document
// begins with the first drawing, no blank page follows a NewPage at the end,
// KillDoc discards everything, and the scale applies to what is printed.

#include "Design.h"
#include "Printer.h"
#include "TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace {

int pdfPages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(QString::fromLatin1(f.readAll()).count(page));
}

// The right-most dark column of the first page, rendered at 36 dpi.
int rightmostInk(const QString& pdf, const QString& scratch)
{
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, scratch});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    const QImage image(scratch + QStringLiteral(".png"));
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 1; x > right; --x)
            if (qGray(image.pixel(x, y)) < 128) {
                right = x;
                break;
            }
    return right;
}

} // namespace

class TestPrinter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        design::installFontSubstitutions();
        QVERIFY(m_dir.isValid());
    }
    void init()
    {
        InstalledPrinter p;
        p.deviceName = QStringLiteral("ファイル");
        Printer::setInstalledForTesting(QList<InstalledPrinter>{p});
    }
    void cleanup() { Printer::current().setOutputFileName(QString()); }

    void documentHoldsOnlyDrawnPages();
    void killedDocumentPrintsNothing();
    void scaleAppliesToThePrint();

private:
    QString file(const char* name) { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

void TestPrinter::documentHoldsOnlyDrawnPages()
{
    Printer& printer = Printer::current();
    const QString pdf = file("two.pdf");
    printer.setOutputFileName(pdf);
    printer.NewPage(); // before any drawing: no page
    QVERIFY(!printer.documentOpen());
    printer.Line(1000, 1000, 5000, 1000);
    QVERIFY(printer.documentOpen());
    printer.NewPage();
    printer.setCurrentX(1000);
    printer.setCurrentY(1000);
    printer.PrintText(QStringLiteral("二ページ目"));
    printer.NewPage(); // nothing drawn after it: no third page
    printer.EndDoc();
    QVERIFY(!printer.documentOpen());
    QCOMPARE(pdfPages(pdf), 2);
}

void TestPrinter::killedDocumentPrintsNothing()
{
    Printer& printer = Printer::current();
    const QString pdf = file("killed.pdf");
    printer.setOutputFileName(pdf);
    printer.Line(1000, 1000, 5000, 1000);
    printer.KillDoc();
    // The closing rule and EndDoc of a cancelled print start nothing.
    printer.Line(1000, 2000, 5000, 2000);
    QVERIFY(!printer.documentOpen());
    printer.EndDoc();
    QVERIFY(!QFile::exists(pdf));

    // The next document prints again.
    printer.Line(1000, 1000, 5000, 1000);
    printer.EndDoc();
    QCOMPARE(pdfPages(pdf), 1);
}

void TestPrinter::scaleAppliesToThePrint()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed: scripts/setup.sh installs it");
    Printer& printer = Printer::current();
    QList<int> rights;
    for (int zoom : {100, 50}) {
        printer.setZoom(zoom);
        const QString pdf = file(zoom == 100 ? "full.pdf" : "half.pdf");
        printer.setOutputFileName(pdf);
        printer.Line(0, 8000, 10000, 8000); // 10000 twips: 250 pixels at 36 dpi
        printer.EndDoc();
        rights << rightmostInk(pdf, pdf + QStringLiteral("-page"));
    }
    QVERIFY(qAbs(rights[0] - 250) <= 2);
    QVERIFY(qAbs(rights[1] - 125) <= 2);
}

QTEST_MAIN(TestPrinter)
#include "tst_printer.moc"
