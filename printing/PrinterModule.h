#pragma once

// Printer setup: the current printer's settings go into a device-mode and a
// names record, our printer-setup dialog opens on them, and the choice comes
// back: the chosen printer becomes the current one and the settings are
// applied to it.

#include <QtGlobal>
#include <functional>
#include <memory>

class QByteArray;
class QWidget;

namespace velmora {

// Bits of DeviceModeRecord::dmFields: which fields hold a setting.
namespace DeviceModeField {
inline constexpr quint32 Orientation = 0x1;
inline constexpr quint32 PaperSize = 0x2;
inline constexpr quint32 PaperLength = 0x4;
inline constexpr quint32 PaperWidth = 0x8;
inline constexpr quint32 Scale = 0x10;
inline constexpr quint32 DefaultSource = 0x200;
inline constexpr quint32 PrintQuality = 0x400;
inline constexpr quint32 Color = 0x800;
inline constexpr quint32 Duplex = 0x1000;
} // namespace DeviceModeField

inline constexpr quint32 kPrintSetupFlag = 0x40; // the setup form of the dialog

// The printer and its page settings, 124 bytes; texts in UTF-8. Paper width
// and length in tenths of a millimetre.
struct DeviceModeRecord {
    char dmDeviceName[32];
    quint16 dmSpecVersion;
    quint16 dmDriverVersion;
    quint16 dmSize;
    quint16 dmDriverExtra;
    quint32 dmFields;
    qint16 dmOrientation;
    qint16 dmPaperSize;
    qint16 dmPaperLength;
    qint16 dmPaperWidth;
    qint16 dmScale;
    qint16 dmCopies;
    qint16 dmDefaultSource;
    qint16 dmPrintQuality;
    qint16 dmColor;
    qint16 dmDuplex;
    qint16 dmYResolution;
    qint16 dmTTOption;
    qint16 dmCollate;
    char dmFormName[32];
    quint16 dmLogPixels;
    quint32 dmBitsPerPel;
    quint32 dmPelsWidth;
    quint32 dmPelsHeight;
    quint32 dmDisplayFlags;
    quint32 dmDisplayFrequency;
};
static_assert(sizeof(DeviceModeRecord) == 124);

// Driver, device and port names, NUL-terminated, at offsets counted from the
// record's start; 264 bytes.
struct NamesRecord {
    quint16 wDriverOffset;
    quint16 wDeviceOffset;
    quint16 wOutputOffset;
    quint16 wDefault;
    char names[256];
};
static_assert(sizeof(NamesRecord) == 264);

// What the dialog is given and hands back. The dialog may replace either
// block; the blocks it leaves here are the ones read afterwards.
struct PrintDialogRecord {
    quint32 lStructSize = 66;
    QWidget* hwndOwner = nullptr;
    std::unique_ptr<QByteArray> hDevMode;
    std::unique_ptr<QByteArray> hDevNames;
    quint32 Flags = 0;
};

// The number of printers installed on this machine.
int installedPrinterCount();

// The printer-setup dialog over the current printer. True when the user
// confirmed it and the settings were applied.
bool ShowPrinterSetup(qint32 dlgFlags, QWidget* hwndOwner);

// The records as the last call left them (zero before the first).
const DeviceModeRecord& lastDeviceMode();
const NamesRecord& lastNames();

// Tests put another dialog in place of ours; an empty function restores it.
void setPrintSetupDialogForTesting(std::function<bool(PrintDialogRecord&)> dialog);

// Puts a device name into the record's 32 bytes: cut on a whole character,
// padded with blanks, no NUL.
void putDeviceName(DeviceModeRecord& record, const QString& name);
// The device name a names record holds.
QString deviceNameOf(const NamesRecord& names);
// Builds a names record from the three names (cut at 256 bytes).
NamesRecord makeNames(const QString& driver, const QString& device, const QString& port);

} // namespace velmora
