// One real print through a CUPS queue, read back with pdftotext: the private
// scheduler that scripts/start-cups.sh starts in the build tree (ctest starts
// it before this test), whose queue writes each job into a folder of ours as
// the program sent it. CUPS_SERVER points at that scheduler only, so no job
// reaches the machine's own queues. Skips where that queue cannot be had.

#include "Design.h"
#include "FormPageSetting.h"
#include "FormPrintPreview.h"
#include "MessageBox.h"
#include "Printer.h"
#include "SampleGrid.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace velmora;

namespace {

QString env(const char* name, const QString& fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

// pdftotext of pages from..to (0: all); empty when it fails.
QString pdfText(const QString& pdf, int from = 0, int to = 0)
{
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout")};
    if (from > 0)
        args << QStringLiteral("-f") << QString::number(from) << QStringLiteral("-l")
             << QString::number(to);
    args << pdf << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList customers(const QString& text)
{
    static const QRegularExpression name(QStringLiteral("顧客\\d+"));
    QStringList found;
    for (auto it = name.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

// The rows of a page text: "ID name price" with the price ID * 100.
QList<int> rowIds(const QString& text)
{
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s.*\\s(\\d+)\\s*$"),
                                        QRegularExpression::MultilineOption);
    QList<int> ids;
    for (auto it = row.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(2).toInt() == m.captured(1).toInt() * 100)
            ids << m.captured(1).toInt();
    }
    return ids;
}

QStringList pdfsIn(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

} // namespace

class TestCupsPrint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        design::installFontSubstitutions();
        MessageBox::setTestMode(true);
    }
    void printsPagesTwoAndThreeThroughAQueue();
    void copiesAndOrientationFromTheDialogReachTheJob();

private:
    // The private queue, or why the test cannot have it.
    std::optional<InstalledPrinter> queue(QString& why);
};

std::optional<InstalledPrinter> TestCupsPrint::queue(QString& why)
{
    const QString name = env("VELMORA_PDF_QUEUE", QStringLiteral("VelmoraTest"));
    const QString outDir = qEnvironmentVariable("VELMORA_PDF_DIR");
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        why = QStringLiteral(
            "pdftotext (poppler-utils) is not installed: scripts/test.sh installs it");
        return std::nullopt;
    }
    // Never the machine's scheduler: a job sent there would be printed.
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || outDir.isEmpty()) {
        why = QStringLiteral("CUPS_SERVER and VELMORA_PDF_DIR name no private scheduler; run the "
                             "test through ctest, which starts one with scripts/start-cups.sh");
        return std::nullopt;
    }
    Printer::setInstalledForTesting(std::nullopt); // the queues CUPS_SERVER has
    for (const InstalledPrinter& p : Printer::installed())
        if (p.deviceName == name && QDir(outDir).exists())
            return p;
    why = QStringLiteral("the private CUPS scheduler at %1 has no queue %2 writing to %3; see "
                         "scripts/start-cups.sh")
              .arg(qEnvironmentVariable("CUPS_SERVER"), name, outDir);
    return std::nullopt;
}

void TestCupsPrint::copiesAndOrientationFromTheDialogReachTheJob()
{
    QString why;
    const std::optional<InstalledPrinter> pdfQueue = queue(why);
    if (!pdfQueue)
        QSKIP(qPrintable(why));
    const QString outDir = qEnvironmentVariable("VELMORA_PDF_DIR");
    Printer& printer = Printer::current();
    printer.select(*pdfQueue);
    printer.setOutputFileName(QString());
    printer.setOrientation(1);
    auto grid = test::sampleGrid(test::sampleRows(20, QStringLiteral("顧客")));
    FormPrintPreview* preview = FormPrintPreview::instance();
    preview->SetTitle(QStringLiteral("登録顧客一覧"), grid.get());
    preview->show();
    for (const char* box : {"TXT_UP", "TXT_DOWN", "TXT_LEFT", "TXT_RIGHT"})
        preview->findChild<QLineEdit*>(QString::fromLatin1(box))->setText(QStringLiteral("20"));

    // In the print dialog: all pages, the paper turned, two copies.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<FormPageSetting*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QRadioButton*>(QStringLiteral("OPT_ALL"))->setChecked(true);
        dialog->findChild<QRadioButton*>(QStringLiteral("OPT_LANDSCAPE"))->setChecked(true);
        dialog->findChild<QLineEdit*>(QStringLiteral("TXT_COPIES"))->setText(QStringLiteral("2"));
        dialog->findChild<QPushButton*>(QStringLiteral("BTN_OK"))->click();
    });
    const QStringList before = pdfsIn(outDir);
    preview->findChild<QPushButton*>(QStringLiteral("BTN_PRT"))->click();
    QVERIFY(MessageBox::takeRecords().isEmpty());
    QCOMPARE(printer.Orientation(), qint16(2)); // the printer keeps the paper turned

    QString printed;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString& f : pdfsIn(outDir))
                if (!before.contains(f)) {
                    printed = QDir(outDir).filePath(f);
                    return !pdfText(printed).isEmpty() &&
                           QFile::exists(printed + QStringLiteral(".job"));
                }
            return false;
        }(),
        60000);
    QFile job(printed + QStringLiteral(".job"));
    QVERIFY(job.open(QIODevice::ReadOnly));
    const QString sent = QString::fromUtf8(job.readAll());
    QVERIFY2(sent.startsWith(QStringLiteral("copies=2\n")), qPrintable(sent));
    // Its pages are the turned paper's: wider than high.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {printed});
    QVERIFY(info.waitForFinished(30000));
    static const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"));
    const auto m = size.match(QString::fromUtf8(info.readAllStandardOutput()));
    QVERIFY(m.hasMatch());
    QVERIFY(m.captured(1).toDouble() > m.captured(2).toDouble());
    // The footer went with it.
    QVERIFY(pdfText(printed).contains(QRegularExpression(QStringLiteral("1\\s*/\\s*1"))));

    printer.setOrientation(1);
    printer.setCopies(1);
    if (qEnvironmentVariableIsEmpty("VELMORA_KEEP_PDF")) {
        QFile::remove(printed);
        QFile::remove(printed + QStringLiteral(".job"));
    }
}

void TestCupsPrint::printsPagesTwoAndThreeThroughAQueue()
{
    const QString queue = env("VELMORA_PDF_QUEUE", QStringLiteral("VelmoraTest"));
    const QString outDir = qEnvironmentVariable("VELMORA_PDF_DIR");
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed: scripts/test.sh installs it");
    // Never the machine's scheduler: a job sent there would be printed.
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || outDir.isEmpty())
        QSKIP("CUPS_SERVER and VELMORA_PDF_DIR name no private scheduler; run the test through "
              "ctest, which starts one with scripts/start-cups.sh");
    Printer::setInstalledForTesting(std::nullopt); // the queues CUPS_SERVER has
    std::optional<InstalledPrinter> pdfQueue;
    for (const InstalledPrinter& p : Printer::installed())
        if (p.deviceName == queue)
            pdfQueue = p;
    if (!pdfQueue || !QDir(outDir).exists())
        QSKIP(qPrintable(QStringLiteral("the private CUPS scheduler at %1 has no queue %2 writing "
                                        "to %3; see scripts/start-cups.sh")
                             .arg(qEnvironmentVariable("CUPS_SERVER"), queue, outDir)));

    Printer& printer = Printer::current();
    printer.select(*pdfQueue);
    auto grid = test::sampleGrid(test::sampleRows(150, QStringLiteral("顧客")));
    FormPrintPreview* preview = FormPrintPreview::instance();
    for (const char* box : {"TXT_UP", "TXT_DOWN", "TXT_LEFT", "TXT_RIGHT"})
        preview->findChild<QLineEdit*>(QString::fromLatin1(box))->setText(QStringLiteral("20"));
    preview->SetTitle(QStringLiteral("登録顧客一覧"), grid.get());

    // Where the printer's own pages break: the whole document to a file.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString whole = scratch.filePath(QStringLiteral("whole.pdf"));
    printer.setOutputFileName(whole);
    const qint32 last = preview->PrintGrid(printer, 1, 65535);
    QVERIFY(last >= 4);
    const QString title = pdfText(whole, 1, 1);
    QVERIFY(title.contains(QStringLiteral("登録顧客一覧")));
    const QString expectedText = pdfText(whole, 2, 3);
    const QList<int> expected = rowIds(expectedText);
    QVERIFY(expected.size() > 20);
    QVERIFY(expected.first() > 1);
    for (int id : expected) // the names, intact in what we send
        QVERIFY(customers(expectedText).contains(QStringLiteral("顧客%1").arg(id)));

    // The real print: pages 2 and 3 through the queue.
    printer.setOutputFileName(QString());
    const QStringList before = pdfsIn(outDir);
    QCOMPARE(preview->PrintGrid(printer, 2, 3), 3);
    QVERIFY(MessageBox::takeRecords().isEmpty());
    QString printed;
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString& f : pdfsIn(outDir))
                if (!before.contains(f)) {
                    printed = QDir(outDir).filePath(f);
                    text = pdfText(printed); // empty until the file is complete
                    return !text.isEmpty();
                }
            return false;
        }(),
        60000);

    QCOMPARE(text.count(QLatin1Char('\f')), 2); // two pages
    QCOMPARE(rowIds(text), expected);
    QCOMPARE(customers(text), customers(expectedText)); // the names, as sent
    // The header on each page, its Japanese intact; no title after page 1.
    QCOMPARE(text.count(QStringLiteral("名前")), 2);
    QCOMPARE(text.count(QStringLiteral("価格")), 2);
    QVERIFY(!text.contains(QStringLiteral("一覧")));
    if (qEnvironmentVariableIsEmpty("VELMORA_KEEP_PDF"))
        QFile::remove(printed);
}

QTEST_MAIN(TestCupsPrint)
#include "tst_cupsprint.moc"
