#include "PrinterModule.h"

#include "FormPrinterSetup.h"
#include "MessageBox.h"
#include "Printer.h"

#include <QByteArray>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

struct Kept {
    DeviceModeRecord devMode{};
    NamesRecord names{};
    PrintDialogRecord dialog;
    std::function<bool(PrintDialogRecord&)> testDialog;
};

Kept& kept()
{
    static Kept k;
    return k;
}

// Cut to `size` bytes on a whole character, padded with blanks (no NUL).
void putFixed(char* field, int size, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > size) {
        int cut = size;
        while (cut > 0 && (quint8(bytes[cut]) & 0xc0) == 0x80)
            --cut; // never split a character
        bytes.truncate(cut);
    }
    std::memset(field, ' ', size_t(size));
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

qint16 tenthsOfMm(double twips)
{
    return qint16(std::nearbyint(twips * 254.0 / 1440.0));
}

qint32 twipsOfTenths(qint16 tenths)
{
    return qint32(std::nearbyint(double(tenths) * 1440.0 / 254.0));
}

template <typename Fn> bool guarded(Fn&& fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int installedPrinterCount()
{
    return Printer::Count();
}

const DeviceModeRecord& lastDeviceMode()
{
    return kept().devMode;
}

const NamesRecord& lastNames()
{
    return kept().names;
}

void putDeviceName(DeviceModeRecord& record, const QString& name)
{
    putFixed(record.dmDeviceName, sizeof record.dmDeviceName, name);
}

void setPrintSetupDialogForTesting(std::function<bool(PrintDialogRecord&)> dialog)
{
    kept().testDialog = std::move(dialog);
}

NamesRecord makeNames(const QString& driver, const QString& device, const QString& port)
{
    NamesRecord n;
    const QByteArray d = driver.toUtf8(), v = device.toUtf8(), p = port.toUtf8();
    n.wDriverOffset = 8;
    n.wDeviceOffset = quint16(qMin<qsizetype>(0xffff, 8 + d.size() + 1));
    n.wOutputOffset = quint16(qMin<qsizetype>(0xffff, n.wDeviceOffset + v.size() + 1));
    n.wDefault = 0;
    QByteArray area = d + '\0' + v + '\0' + p + '\0';
    area.truncate(sizeof n.names);
    std::memset(n.names, ' ', sizeof n.names);
    std::memcpy(n.names, area.constData(), size_t(area.size()));
    return n;
}

QString deviceNameOf(const NamesRecord& names)
{
    // Within the record whatever the offset says.
    const char* record = reinterpret_cast<const char*>(&names);
    const qsizetype start = names.wDeviceOffset;
    if (start < 8 || start >= qsizetype(sizeof names))
        return QString();
    const char* begin = record + start;
    const qsizetype room = qsizetype(sizeof names) - start;
    const void* nul = std::memchr(begin, '\0', size_t(room));
    const qsizetype length = nul ? static_cast<const char*>(nul) - begin : room;
    return QString::fromUtf8(begin, length);
}

bool ShowPrinterSetup(qint32 dlgFlags, QWidget* hwndOwner)
{
    Kept& k = kept();
    Printer& printer = Printer::current();
    DeviceModeRecord& dm = k.devMode;
    NamesRecord& names = k.names;

    dm.dmSize = sizeof(DeviceModeRecord);
    dm.dmSpecVersion = 0;
    dm.dmDriverVersion = 0;
    dm.dmDriverExtra = 0;
    dm.dmFields = 0;

    // Every reading is guarded: what the printer cannot report keeps its
    // field as it was and is not marked.
    guarded([&] { putFixed(dm.dmDeviceName, sizeof dm.dmDeviceName, printer.DeviceName()); });
    names.wDriverOffset = 8;
    names.wDefault = 0;
    guarded([&] {
        const NamesRecord fresh =
            makeNames(printer.DriverName(), printer.DeviceName(), printer.Port());
        names = fresh;
    });

    guarded([&] {
        const qint16 code = printer.PaperSize();
        if (code != PaperCode::User) {
            dm.dmPaperSize = code;
            dm.dmPaperWidth = 0;
            dm.dmPaperLength = 0;
            dm.dmFields |= DeviceModeField::PaperSize;
        } else {
            // The record holds the paper as it stands upright; the printer's
            // width and height follow its orientation.
            const bool landscape = printer.Orientation() == 2;
            const qint16 width = tenthsOfMm(landscape ? printer.Height() : printer.Width());
            const qint16 length = tenthsOfMm(landscape ? printer.Width() : printer.Height());
            dm.dmPaperSize = code;
            dm.dmPaperWidth = width;
            dm.dmPaperLength = length;
            dm.dmFields |= DeviceModeField::PaperSize | DeviceModeField::PaperWidth |
                           DeviceModeField::PaperLength;
        }
    });
    if (guarded([&] { dm.dmDefaultSource = printer.PaperBin(); }))
        dm.dmFields |= DeviceModeField::DefaultSource;
    if (guarded([&] { dm.dmPrintQuality = printer.PrintQuality(); }))
        dm.dmFields |= DeviceModeField::PrintQuality;
    if (guarded([&] { dm.dmColor = printer.ColorMode(); }))
        dm.dmFields |= DeviceModeField::Color;
    if (guarded([&] { dm.dmDuplex = printer.Duplex(); }))
        dm.dmFields |= DeviceModeField::Duplex;
    if (guarded([&] { dm.dmOrientation = printer.Orientation(); }))
        dm.dmFields |= DeviceModeField::Orientation;
    if (guarded([&] { dm.dmScale = qint16(printer.Zoom()); }))
        dm.dmFields |= DeviceModeField::Scale;

    PrintDialogRecord& dialog = k.dialog;
    dialog.lStructSize = 66;
    dialog.hwndOwner = hwndOwner;
    dialog.Flags = quint32(dlgFlags);
    dialog.hDevMode = std::make_unique<QByteArray>(int(sizeof dm), '\0');
    std::memcpy(dialog.hDevMode->data(), &dm, sizeof dm);
    dialog.hDevNames = std::make_unique<QByteArray>(int(sizeof names), '\0');
    std::memcpy(dialog.hDevNames->data(), &names, sizeof names);

    const bool confirmed =
        k.testDialog ? k.testDialog(dialog) : FormPrinterSetup::instance()->run(dialog);
    if (!confirmed) {
        dialog.hDevMode.reset();
        dialog.hDevNames.reset();
        return false;
    }
    if (dialog.hDevMode) {
        std::memcpy(&dm, dialog.hDevMode->constData(),
                    size_t(qMin<qsizetype>(sizeof dm, dialog.hDevMode->size())));
        dialog.hDevMode.reset();
    }
    if (dialog.hDevNames) {
        std::memcpy(&names, dialog.hDevNames->constData(),
                    size_t(qMin<qsizetype>(sizeof names, dialog.hDevNames->size())));
        dialog.hDevNames.reset();
    }

    const QString chosen = deviceNameOf(names).toUpper();
    for (const InstalledPrinter& candidate : Printer::installed())
        if (candidate.deviceName.toUpper() == chosen) {
            printer.select(candidate);
            break;
        }

    bool paperRefused = false;
    if (dm.dmPaperSize == PaperCode::User) {
        bool landscape = false;
        guarded([&] { landscape = printer.Orientation() == 2; });
        const qint32 across = twipsOfTenths(landscape ? dm.dmPaperLength : dm.dmPaperWidth);
        const qint32 down = twipsOfTenths(landscape ? dm.dmPaperWidth : dm.dmPaperLength);
        paperRefused |= !guarded([&] { printer.setPaperSize(PaperCode::User); });
        paperRefused |= !guarded([&] { printer.setWidth(across); });
        paperRefused |= !guarded([&] { printer.setHeight(down); });
    } else {
        paperRefused |= !guarded([&] { printer.setPaperSize(dm.dmPaperSize); });
    }
    if (paperRefused)
        MessageBox::error(hwndOwner, QStringLiteral("指定された用紙サイズが不正です"),
                          QStringLiteral("プリンタの設定"));
    guarded([&] { printer.setPaperBin(dm.dmDefaultSource); });
    guarded([&] { printer.setPrintQuality(dm.dmPrintQuality); });
    guarded([&] { printer.setColorMode(dm.dmColor); });
    guarded([&] { printer.setDuplex(dm.dmDuplex); });
    guarded([&] { printer.setOrientation(dm.dmOrientation); });
    guarded([&] { printer.setZoom(dm.dmScale); });
    return true;
}

} // namespace velmora
