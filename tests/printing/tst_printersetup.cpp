#include "MessageBox.h"
#include "Printer.h"
#include "PrinterModule.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstring>

using namespace velmora;

namespace {

InstalledPrinter printer(const QString& name, QList<qint16> papers = {}, bool duplex = true)
{
    InstalledPrinter p;
    p.deviceName = name;
    p.driverName = QStringLiteral("ドライバ ") + name;
    p.port = QStringLiteral("ipp://localhost/printers/") + name;
    p.paperSizes = papers;
    p.defaultPaper = papers.isEmpty() ? PaperCode::A4 : papers.first();
    p.duplex = duplex;
    return p;
}

struct Settings {
    QString device;
    qint16 paper, bin, quality, colour, duplex, orientation;
    qint32 zoom;
    double width, height;
    bool operator==(const Settings&) const = default;
};

Settings settings()
{
    Printer& p = Printer::current();
    return {p.DeviceName(), p.PaperSize(),   p.PaperBin(), p.PrintQuality(), p.ColorMode(),
            p.Duplex(),     p.Orientation(), p.Zoom(),     p.Width(),        p.Height()};
}

// What the dialog was handed, decoded from its blocks.
struct Handed {
    DeviceModeRecord devMode{};
    NamesRecord names{};
    quint32 flags = 0;
    quint32 size = 0;
    QWidget* owner = nullptr;
    int devModeBytes = 0;
    int namesBytes = 0;
};

template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

} // namespace

class TestPrinterSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        MessageBox::setTestMode(true);
    }
    void init()
    {
        MessageBox::clear();
        setPrintSetupDialogForTesting({});
        Printer::setInstalledForTesting(QList<InstalledPrinter>{
            printer(QStringLiteral("Office")), printer(QStringLiteral("Plotter"), {8, 9})});
    }

    void recordsDescribeTheCurrentPrinter_data();
    void recordsDescribeTheCurrentPrinter();
    void withoutPrinterNothingChanges();
    void cancellingTheDialogChangesNothing();
    void confirmingUnchangedKeepsEverySetting();
    void chosenPrinterIsFoundIgnoringCase();
    void refusedPaperIsReportedOnceAndTheRestApplies();
    void dialogChoiceIsApplied();
};

void TestPrinterSetup::recordsDescribeTheCurrentPrinter_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("userSize");
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("fields");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("A4") << "Office" << false << 9 << 0 << 0 << quint32(0x1e13) << false;
    QTest::newRow("user-defined 210 x 297 mm")
        << "Office" << true << 256 << 2100 << 2970 << quint32(0x1e1f) << false;
    QTest::newRow("user-defined, landscape: the paper as it stands")
        << "Office" << true << 256 << 2100 << 2970 << quint32(0x1e1f) << true;
    QTest::newRow("40-character device name") << "LongQueueName-0123456789-abcdefghijklmno" << false
                                              << 9 << 0 << 0 << quint32(0x1e13) << false;
}

void TestPrinterSetup::recordsDescribeTheCurrentPrinter()
{
    QFETCH(QString, device);
    QFETCH(bool, userSize);
    QFETCH(int, paper);
    QFETCH(int, width);
    QFETCH(int, length);
    QFETCH(quint32, fields);
    QFETCH(bool, landscape);
    QCOMPARE(device == QStringLiteral("Office") || device.size() == 40, true);

    Printer::setInstalledForTesting(QList<InstalledPrinter>{printer(device)});
    Printer& p = Printer::current();
    if (userSize) {
        p.setPaperSize(PaperCode::User);
        p.setWidth(11906);  // 210 mm
        p.setHeight(16838); // 297 mm
    }
    if (landscape)
        p.setOrientation(2);
    const Settings before = settings();
    Handed handed;
    setPrintSetupDialogForTesting([&](PrintDialogRecord& r) {
        std::memcpy(&handed.devMode, r.hDevMode->constData(), sizeof handed.devMode);
        std::memcpy(&handed.names, r.hDevNames->constData(), sizeof handed.names);
        handed.flags = r.Flags;
        handed.size = r.lStructSize;
        handed.devModeBytes = int(r.hDevMode->size());
        handed.namesBytes = int(r.hDevNames->size());
        return false;
    });
    QWidget owner;
    QVERIFY(!ShowPrinterSetup(0x40, &owner));
    QCOMPARE(settings(), before);

    const DeviceModeRecord& dm = handed.devMode;
    QCOMPARE(handed.flags, quint32(0x40));
    QCOMPARE(handed.size, quint32(66));
    QCOMPARE(handed.devModeBytes, 124);
    QCOMPARE(handed.namesBytes, 264);
    QCOMPARE(dm.dmSize, quint16(124));
    QCOMPARE(dm.dmFields, fields);
    QCOMPARE(dm.dmPaperSize, qint16(paper));
    QCOMPARE(dm.dmPaperWidth, qint16(width));
    QCOMPARE(dm.dmPaperLength, qint16(length));
    QCOMPARE(dm.dmOrientation, qint16(landscape ? 2 : 1));
    QCOMPARE(dm.dmScale, qint16(100));
    QCOMPARE(dm.dmColor, qint16(2));
    // The device name cut to 32 bytes, padded with blanks, no NUL.
    QByteArray expected = device.toUtf8().left(32);
    expected.append(32 - expected.size(), ' ');
    QCOMPARE(QByteArray(dm.dmDeviceName, 32), expected);
    // Whole in the names record, after the driver name.
    const NamesRecord& n = handed.names;
    const QByteArray driver = (QStringLiteral("ドライバ ") + device).toUtf8();
    QCOMPARE(n.wDriverOffset, quint16(8));
    QCOMPARE(n.wDeviceOffset, quint16(8 + driver.size() + 1));
    QCOMPARE(n.wOutputOffset, quint16(n.wDeviceOffset + device.toUtf8().size() + 1));
    QCOMPARE(n.wDefault, quint16(0));
    QCOMPARE(deviceNameOf(n), device);
    QCOMPARE(QByteArray(n.names, int(driver.size())), driver);
}

void TestPrinterSetup::withoutPrinterNothingChanges()
{
    Printer::setInstalledForTesting(QList<InstalledPrinter>{});
    QCOMPARE(installedPrinterCount(), 0);
    QVERIFY(!ShowPrinterSetup(0x40, nullptr));
    QCOMPARE(lastDeviceMode().dmFields, quint32(0));
    QVERIFY(!Printer::current().hasDevice());
    QVERIFY(MessageBox::takeRecords().isEmpty());
}

void TestPrinterSetup::cancellingTheDialogChangesNothing()
{
    Printer::current().setOrientation(2);
    const Settings before = settings();
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        child<QComboBox>(dialog, "COMBO_PRINTER")->setCurrentIndex(1);
        child<QRadioButton>(dialog, "OPT_PORTRAIT")->setChecked(true);
        child<QSpinBox>(dialog, "TXT_SCALE")->setValue(50);
        child<QPushButton>(dialog, "BTN_CANCEL")->click();
    });
    QVERIFY(!ShowPrinterSetup(0x40, nullptr));
    QCOMPARE(settings(), before);
}

void TestPrinterSetup::confirmingUnchangedKeepsEverySetting()
{
    Printer& p = Printer::current();
    p.setPaperSize(PaperCode::User);
    p.setWidth(7000);
    p.setHeight(9001);
    p.setOrientation(2);
    p.setZoom(75);
    p.setDuplex(3);
    p.setPaperBin(14);
    p.setColorMode(1);
    const Settings before = settings();
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        child<QPushButton>(dialog, "BTN_OK")->click();
    });
    QVERIFY(ShowPrinterSetup(0x40, nullptr));
    QVERIFY(MessageBox::takeRecords().isEmpty());
    Settings after = settings();
    // The user-defined size comes back up to the rounding to tenths of a mm.
    QVERIFY(qAbs(after.width - before.width) <= 6);
    QVERIFY(qAbs(after.height - before.height) <= 6);
    after.width = before.width;
    after.height = before.height;
    QCOMPARE(after, before);
}

void TestPrinterSetup::chosenPrinterIsFoundIgnoringCase()
{
    setPrintSetupDialogForTesting([](PrintDialogRecord& r) {
        const NamesRecord n =
            makeNames(QStringLiteral("x"), QStringLiteral("PLOTTER"), QStringLiteral("y"));
        r.hDevNames =
            std::make_unique<QByteArray>(reinterpret_cast<const char*>(&n), qsizetype(sizeof n));
        auto* dm = reinterpret_cast<DeviceModeRecord*>(r.hDevMode->data());
        dm->dmPaperSize = PaperCode::A3;
        return true;
    });
    QVERIFY(ShowPrinterSetup(0x40, nullptr));
    QCOMPARE(Printer::current().DeviceName(), QStringLiteral("Plotter"));
    QCOMPARE(Printer::current().PaperSize(), PaperCode::A3);
    QCOMPARE(Printer::current().Width(), 16838.0); // what the preview takes
    QVERIFY(MessageBox::takeRecords().isEmpty());

    // A name that matches nothing leaves the printer that was current.
    setPrintSetupDialogForTesting([](PrintDialogRecord& r) {
        auto* n = reinterpret_cast<NamesRecord*>(r.hDevNames->data());
        *n = makeNames(QStringLiteral("x"), QStringLiteral("nowhere"), QStringLiteral("y"));
        return true;
    });
    QVERIFY(ShowPrinterSetup(0x40, nullptr));
    QCOMPARE(Printer::current().DeviceName(), QStringLiteral("Plotter"));
}

void TestPrinterSetup::refusedPaperIsReportedOnceAndTheRestApplies()
{
    Printer::setInstalledForTesting(
        QList<InstalledPrinter>{printer(QStringLiteral("A4only"), {PaperCode::A4}, false)});
    setPrintSetupDialogForTesting([](PrintDialogRecord& r) {
        auto* dm = reinterpret_cast<DeviceModeRecord*>(r.hDevMode->data());
        dm->dmPaperSize = PaperCode::A3;
        dm->dmOrientation = 2;
        dm->dmDuplex = 2; // refused without a message: no duplex unit
        dm->dmScale = 80;
        return true;
    });
    QVERIFY(ShowPrinterSetup(0x40, nullptr));
    const auto shown = MessageBox::takeRecords();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("指定された用紙サイズが不正です"));
    QCOMPARE(shown[0].title, QStringLiteral("プリンタの設定"));
    Printer& p = Printer::current();
    QCOMPARE(p.PaperSize(), PaperCode::A4);
    QCOMPARE(p.Orientation(), qint16(2));
    QCOMPARE(p.Duplex(), qint16(1));
    QCOMPARE(p.Zoom(), 80);
}

void TestPrinterSetup::dialogChoiceIsApplied()
{
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QCOMPARE(child<QComboBox>(dialog, "COMBO_PRINTER")->currentText(),
                 QStringLiteral("Office"));
        child<QComboBox>(dialog, "COMBO_PRINTER")->setCurrentIndex(1);
        auto* paper = child<QComboBox>(dialog, "COMBO_PAPER");
        paper->setCurrentIndex(paper->findData(int(PaperCode::User)));
        QVERIFY(child<QDoubleSpinBox>(dialog, "TXT_PAPERWIDTH")->isEnabled());
        child<QDoubleSpinBox>(dialog, "TXT_PAPERWIDTH")->setValue(100.0);
        child<QDoubleSpinBox>(dialog, "TXT_PAPERLENGTH")->setValue(150.5);
        child<QRadioButton>(dialog, "OPT_LANDSCAPE")->setChecked(true);
        child<QSpinBox>(dialog, "TXT_SCALE")->setValue(50);
        child<QPushButton>(dialog, "BTN_OK")->click();
    });
    QVERIFY(ShowPrinterSetup(0x40, nullptr));
    Printer& p = Printer::current();
    QCOMPARE(p.DeviceName(), QStringLiteral("Plotter"));
    QCOMPARE(p.PaperSize(), PaperCode::User);
    QCOMPARE(p.Orientation(), qint16(2));
    QCOMPARE(p.Zoom(), 50);
    // Landscape: the page is as wide as the paper is long.
    QCOMPARE(p.Width(), 8532.0);  // 150.5 mm
    QCOMPARE(p.Height(), 5669.0); // 100 mm
    QCOMPARE(lastDeviceMode().dmPaperWidth, qint16(1000));
    QCOMPARE(deviceNameOf(lastNames()), QStringLiteral("Plotter"));
}

QTEST_MAIN(TestPrinterSetup)
#include "tst_printersetup.moc"
