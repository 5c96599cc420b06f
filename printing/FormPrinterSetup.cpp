#include "FormPrinterSetup.h"

#include "Printer.h"
#include "PrinterModule.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

QComboBox* combo(QWidget* parent, const char* name,
                 std::initializer_list<std::pair<const char*, int>> items)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (const auto& [text, code] : items)
        c->addItem(QString::fromUtf8(text), code);
    return c;
}

// Selects the item of `code`; a code we have no name for is kept as it is.
void choose(QComboBox* c, int code)
{
    int index = c->findData(code);
    if (index < 0) {
        c->addItem(QStringLiteral("（コード %1）").arg(code), code);
        index = c->count() - 1;
    }
    c->setCurrentIndex(index);
}

} // namespace

FormPrinterSetup* FormPrinterSetup::instance()
{
    static QPointer<FormPrinterSetup> dialog;
    if (!dialog)
        dialog = new FormPrinterSetup();
    return dialog;
}

FormPrinterSetup::FormPrinterSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPrinterSetup"));
    setWindowTitle(QStringLiteral("プリンタの設定"));
    setModal(true);

    COMBO_PRINTER = new QComboBox(this);
    COMBO_PRINTER->setObjectName(QStringLiteral("COMBO_PRINTER"));
    COMBO_PAPER = new QComboBox(this);
    COMBO_PAPER->setObjectName(QStringLiteral("COMBO_PAPER"));
    for (const PaperKind& p : knownPapers())
        COMBO_PAPER->addItem(QStringLiteral("%1 (%2 x %3 mm)")
                                 .arg(p.name)
                                 .arg(p.widthMm, 0, 'f', 0)
                                 .arg(p.heightMm, 0, 'f', 0),
                             int(p.code));
    COMBO_PAPER->addItem(QStringLiteral("ユーザー定義サイズ"), int(PaperCode::User));
    auto mmBox = [this](const char* name) {
        auto* s = new QDoubleSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setDecimals(1);
        s->setRange(10.0, 3000.0);
        s->setSuffix(QStringLiteral(" mm"));
        return s;
    };
    TXT_PAPERWIDTH = mmBox("TXT_PAPERWIDTH");
    TXT_PAPERLENGTH = mmBox("TXT_PAPERLENGTH");
    COMBO_SOURCE = combo(this, "COMBO_SOURCE",
                         {{"自動選択", 7},
                          {"上段トレイ", 1},
                          {"下段トレイ", 2},
                          {"中段トレイ", 3},
                          {"手差し", 4},
                          {"封筒", 5},
                          {"大容量トレイ", 11},
                          {"カセット", 14}});
    COMBO_QUALITY = combo(this, "COMBO_QUALITY",
                          {{"高品質", -4}, {"標準", -3}, {"低品質", -2}, {"ドラフト", -1}});
    COMBO_COLOR = combo(this, "COMBO_COLOR", {{"カラー", 2}, {"モノクロ", 1}});
    COMBO_DUPLEX =
        combo(this, "COMBO_DUPLEX", {{"片面", 1}, {"両面 (長辺とじ)", 2}, {"両面 (短辺とじ)", 3}});
    OPT_PORTRAIT = new QRadioButton(QStringLiteral("縦"), this);
    OPT_PORTRAIT->setObjectName(QStringLiteral("OPT_PORTRAIT"));
    OPT_LANDSCAPE = new QRadioButton(QStringLiteral("横"), this);
    OPT_LANDSCAPE->setObjectName(QStringLiteral("OPT_LANDSCAPE"));
    TXT_SCALE = new QSpinBox(this);
    TXT_SCALE->setObjectName(QStringLiteral("TXT_SCALE"));
    TXT_SCALE->setRange(10, 400);
    TXT_SCALE->setSuffix(QStringLiteral(" %"));

    auto* size = new QHBoxLayout;
    size->addWidget(TXT_PAPERWIDTH);
    size->addWidget(TXT_PAPERLENGTH);
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(OPT_PORTRAIT);
    orientation->addWidget(OPT_LANDSCAPE);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("プリンタ名"), COMBO_PRINTER);
    form->addRow(QStringLiteral("用紙サイズ"), COMBO_PAPER);
    form->addRow(QStringLiteral("幅 x 高さ"), size);
    form->addRow(QStringLiteral("給紙方法"), COMBO_SOURCE);
    form->addRow(QStringLiteral("印刷品質"), COMBO_QUALITY);
    form->addRow(QStringLiteral("カラー"), COMBO_COLOR);
    form->addRow(QStringLiteral("両面印刷"), COMBO_DUPLEX);
    form->addRow(QStringLiteral("印刷の向き"), orientation);
    form->addRow(QStringLiteral("拡大縮小"), TXT_SCALE);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BTN_OK"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BTN_CANCEL"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(COMBO_PAPER, &QComboBox::currentIndexChanged, this, &FormPrinterSetup::paperChosen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void FormPrinterSetup::paperChosen()
{
    const bool user = COMBO_PAPER->currentData().toInt() == PaperCode::User;
    TXT_PAPERWIDTH->setEnabled(user);
    TXT_PAPERLENGTH->setEnabled(user);
}

bool FormPrinterSetup::run(PrintDialogRecord& record)
{
    const QList<InstalledPrinter> printers = Printer::installed();
    if (printers.isEmpty() || !record.hDevMode || !record.hDevNames)
        return false;
    DeviceModeRecord dm{};
    std::memcpy(&dm, record.hDevMode->constData(),
                size_t(qMin<qsizetype>(sizeof dm, record.hDevMode->size())));
    NamesRecord names{};
    std::memcpy(&names, record.hDevNames->constData(),
                size_t(qMin<qsizetype>(sizeof names, record.hDevNames->size())));

    COMBO_PRINTER->clear();
    for (const InstalledPrinter& p : printers)
        COMBO_PRINTER->addItem(p.deviceName);
    const int current = COMBO_PRINTER->findText(deviceNameOf(names), Qt::MatchFixedString);
    COMBO_PRINTER->setCurrentIndex(qMax(0, current));

    // Fields the record does not mark open on the dialog's own defaults.
    const auto has = [&](quint32 bit) { return (dm.dmFields & bit) != 0; };
    choose(COMBO_PAPER, has(DeviceModeField::PaperSize) ? dm.dmPaperSize : PaperCode::A4);
    TXT_PAPERWIDTH->setValue(has(DeviceModeField::PaperWidth) ? dm.dmPaperWidth / 10.0 : 210.0);
    TXT_PAPERLENGTH->setValue(has(DeviceModeField::PaperLength) ? dm.dmPaperLength / 10.0 : 297.0);
    paperChosen();
    choose(COMBO_SOURCE, has(DeviceModeField::DefaultSource) ? dm.dmDefaultSource : 7);
    choose(COMBO_QUALITY, has(DeviceModeField::PrintQuality) ? dm.dmPrintQuality : -4);
    choose(COMBO_COLOR, has(DeviceModeField::Color) ? dm.dmColor : 2);
    choose(COMBO_DUPLEX, has(DeviceModeField::Duplex) ? dm.dmDuplex : 1);
    const bool landscape = has(DeviceModeField::Orientation) && dm.dmOrientation == 2;
    OPT_LANDSCAPE->setChecked(landscape);
    OPT_PORTRAIT->setChecked(!landscape);
    TXT_SCALE->setValue(has(DeviceModeField::Scale) ? dm.dmScale : 100);

    setParent(record.hwndOwner, windowFlags());
    const bool confirmed = exec() == QDialog::Accepted;
    setParent(nullptr, windowFlags());
    if (!confirmed)
        return false;

    const InstalledPrinter& chosen = printers[qMax(0, COMBO_PRINTER->currentIndex())];
    dm.dmFields = DeviceModeField::PaperSize | DeviceModeField::DefaultSource |
                  DeviceModeField::PrintQuality | DeviceModeField::Color | DeviceModeField::Duplex |
                  DeviceModeField::Orientation | DeviceModeField::Scale;
    putDeviceName(dm, chosen.deviceName);
    dm.dmPaperSize = qint16(COMBO_PAPER->currentData().toInt());
    if (dm.dmPaperSize == PaperCode::User) {
        dm.dmPaperWidth = qint16(std::lround(TXT_PAPERWIDTH->value() * 10));
        dm.dmPaperLength = qint16(std::lround(TXT_PAPERLENGTH->value() * 10));
        dm.dmFields |= DeviceModeField::PaperWidth | DeviceModeField::PaperLength;
    } else {
        dm.dmPaperWidth = dm.dmPaperLength = 0;
    }
    dm.dmDefaultSource = qint16(COMBO_SOURCE->currentData().toInt());
    dm.dmPrintQuality = qint16(COMBO_QUALITY->currentData().toInt());
    dm.dmColor = qint16(COMBO_COLOR->currentData().toInt());
    dm.dmDuplex = qint16(COMBO_DUPLEX->currentData().toInt());
    dm.dmOrientation = OPT_LANDSCAPE->isChecked() ? 2 : 1;
    dm.dmScale = qint16(TXT_SCALE->value());

    // The choice travels in new blocks, as a system dialog would hand back.
    const NamesRecord out = makeNames(chosen.driverName, chosen.deviceName, chosen.port);
    record.hDevMode =
        std::make_unique<QByteArray>(reinterpret_cast<const char*>(&dm), qsizetype(sizeof dm));
    record.hDevNames =
        std::make_unique<QByteArray>(reinterpret_cast<const char*>(&out), qsizetype(sizeof out));
    return true;
}

} // namespace velmora
