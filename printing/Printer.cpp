#include "Printer.h"

#include "AppInfo.h"
#include "ComponentError.h"
#include "Design.h"
#include "DocumentMetrics.h"
#include "Logging.h"
#include "PrintError.h"
#include "PrintJob.h"
#include "Twips.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cmath>

namespace velmora {

namespace {

using document::kResolution;

std::optional<QList<InstalledPrinter>>& testPrinters()
{
    static std::optional<QList<InstalledPrinter>> printers;
    return printers;
}

QPageSize::PageSizeId pageIdOf(qint16 code)
{
    switch (code) {
    case 1:
        return QPageSize::Letter;
    case 3:
        return QPageSize::Tabloid;
    case 5:
        return QPageSize::Legal;
    case 7:
        return QPageSize::Executive;
    case 8:
        return QPageSize::A3;
    case 9:
        return QPageSize::A4;
    case 11:
        return QPageSize::A5;
    case 12:
        return QPageSize::JisB4;
    case 13:
        return QPageSize::JisB5;
    case 20:
        return QPageSize::Comm10E;
    case 27:
        return QPageSize::DLE;
    case 43:
        return QPageSize::Postcard;
    case 70:
        return QPageSize::A6;
    default:
        return QPageSize::Custom;
    }
}

std::optional<qint16> codeOf(QPageSize::PageSizeId id)
{
    for (const PaperKind& p : knownPapers())
        if (pageIdOf(p.code) == id)
            return p.code;
    return std::nullopt;
}

// Our bin codes against Qt's paper sources.
QPrinter::PaperSource sourceOf(qint16 bin)
{
    if (bin >= 1 && bin <= 11)
        return QPrinter::PaperSource(bin - 1);
    if (bin == 14)
        return QPrinter::Cassette;
    if (bin == 15)
        return QPrinter::FormSource;
    return QPrinter::Auto;
}

QFont defaultPrinterFont()
{
    return design::font(design::kPMincho, 9);
}

QList<InstalledPrinter> systemPrinters()
{
    QList<InstalledPrinter> result;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        InstalledPrinter p;
        p.deviceName = info.printerName();
        p.driverName = info.makeAndModel().isEmpty() ? QStringLiteral("CUPS") : info.makeAndModel();
        p.port = QStringLiteral("ipp://localhost/printers/") + info.printerName();
        for (const QPageSize& size : info.supportedPageSizes())
            if (const auto code = codeOf(size.id()); code && !p.paperSizes.contains(*code))
                p.paperSizes << *code;
        p.customPaper = info.supportsCustomPageSizes() || info.supportedPageSizes().isEmpty();
        if (const auto code = codeOf(info.defaultPageSize().id()))
            p.defaultPaper = *code;
        if (!p.paperSizes.isEmpty() && !p.paperSizes.contains(p.defaultPaper))
            p.defaultPaper = p.paperSizes.first();
        const auto colours = info.supportedColorModes();
        p.colour = colours.isEmpty() || colours.contains(QPrinter::Color);
        p.duplex = info.supportedDuplexModes().contains(QPrinter::DuplexLongSide);
        result << p;
    }
    return result;
}

QString defaultPrinterName()
{
    return testPrinters() ? QString() : QPrinterInfo::defaultPrinterName();
}

[[noreturn]] void refuse(const QString& what)
{
    throw ComponentError(what);
}

qint32 mmToTwips(double mm)
{
    return qint32(std::nearbyint(twips::fromMillimetres(mm)));
}

} // namespace

const QList<PaperKind>& knownPapers()
{
    static const QList<PaperKind> papers = [] {
        QList<PaperKind> list;
        const qint16 codes[] = {9, 8, 11, 70, 12, 13, 1, 5, 3, 7, 43, 20, 27};
        for (qint16 code : codes) {
            const QPageSize size(pageIdOf(code));
            const QSizeF mm = size.size(QPageSize::Millimeter);
            list << PaperKind{code, size.name(), mm.width(), mm.height()};
        }
        return list;
    }();
    return papers;
}

Printer& Printer::current()
{
    static Printer printer;
    return printer;
}

QList<InstalledPrinter> Printer::installed()
{
    return testPrinters() ? *testPrinters() : systemPrinters();
}

void Printer::setInstalledForTesting(std::optional<QList<InstalledPrinter>> printers)
{
    testPrinters() = std::move(printers);
    Printer& p = current();
    p.m_device.reset();
    const auto list = installed();
    const QString wanted = defaultPrinterName();
    for (const InstalledPrinter& candidate : list)
        if (candidate.deviceName == wanted) {
            p.select(candidate);
            return;
        }
    if (!list.isEmpty())
        p.select(list.first());
}

Printer::Printer()
{
    setFont(defaultPrinterFont());
    const auto list = installed();
    const QString wanted = defaultPrinterName();
    for (const InstalledPrinter& candidate : list)
        if (candidate.deviceName == wanted) {
            select(candidate);
            return;
        }
    if (!list.isEmpty())
        select(list.first());
}

Printer::~Printer()
{
    if (m_painter.isActive())
        m_painter.end();
}

void Printer::select(const InstalledPrinter& printer)
{
    m_device = printer;
    m_paperSize = printer.defaultPaper;
    m_userWidth = m_userHeight = 0;
    m_paperBin = 7;
    m_quality = -4;
    m_colorMode = printer.colour ? 2 : 1;
    m_duplex = 1;
    m_orientation = 1;
    m_zoom = 100;
}

const InstalledPrinter& Printer::device() const
{
    if (!m_device)
        refuse(kNoPrinter);
    return *m_device;
}

QString Printer::DeviceName() const
{
    return device().deviceName;
}

QString Printer::DriverName() const
{
    return device().driverName;
}

QString Printer::Port() const
{
    return device().port;
}

qint16 Printer::PaperSize() const
{
    device();
    return m_paperSize;
}

void Printer::setPaperSize(qint16 code)
{
    const InstalledPrinter& d = device();
    if (code == PaperCode::User) {
        if (!d.customPaper)
            refuse(QStringLiteral("このプリンタはユーザー定義の用紙を使えません"));
        if (m_paperSize != PaperCode::User) {
            // Starts from the present paper until a width and height are given.
            const double w = Width(), h = Height();
            m_userWidth = qint32(m_orientation == 2 ? h : w);
            m_userHeight = qint32(m_orientation == 2 ? w : h);
        }
        m_paperSize = code;
        return;
    }
    if (pageIdOf(code) == QPageSize::Custom ||
        (!d.paperSizes.isEmpty() && !d.paperSizes.contains(code)))
        refuse(QStringLiteral("このプリンタはこの用紙を使えません"));
    m_paperSize = code;
}

double Printer::Width()
{
    device();
    if (m_paperSize == PaperCode::User)
        return m_orientation == 2 ? m_userHeight : m_userWidth;
    const QSizeF mm = QPageSize(pageIdOf(m_paperSize)).size(QPageSize::Millimeter);
    return mmToTwips(m_orientation == 2 ? mm.height() : mm.width());
}

double Printer::Height()
{
    device();
    if (m_paperSize == PaperCode::User)
        return m_orientation == 2 ? m_userWidth : m_userHeight;
    const QSizeF mm = QPageSize(pageIdOf(m_paperSize)).size(QPageSize::Millimeter);
    return mmToTwips(m_orientation == 2 ? mm.width() : mm.height());
}

namespace {
// A user-defined side from 10 mm to 3 m (tenths of a millimetre fit 16 bits).
void checkSide(qint32 twips)
{
    if (twips < mmToTwips(10) || twips > mmToTwips(3000))
        refuse(QStringLiteral("ユーザー定義の用紙の大きさが範囲外です"));
}
} // namespace

void Printer::setWidth(qint32 twips)
{
    device();
    if (m_paperSize != PaperCode::User)
        refuse(QStringLiteral("用紙の幅はユーザー定義の用紙でだけ変えられます"));
    checkSide(twips);
    (m_orientation == 2 ? m_userHeight : m_userWidth) = twips;
}

void Printer::setHeight(qint32 twips)
{
    device();
    if (m_paperSize != PaperCode::User)
        refuse(QStringLiteral("用紙の高さはユーザー定義の用紙でだけ変えられます"));
    checkSide(twips);
    (m_orientation == 2 ? m_userWidth : m_userHeight) = twips;
}

void Printer::setScaleMode(qint16 mode)
{
    if (mode != ScaleCode::Twips)
        refuse(QStringLiteral("印刷の座標単位はトゥイップだけです"));
}

qint16 Printer::PaperBin() const
{
    device();
    return m_paperBin;
}

void Printer::setPaperBin(qint16 bin)
{
    device();
    if (!((bin >= 1 && bin <= 11) || bin == 14 || bin == 15))
        refuse(QStringLiteral("この給紙方法は使えません"));
    m_paperBin = bin;
}

qint16 Printer::PrintQuality() const
{
    device();
    return m_quality;
}

void Printer::setPrintQuality(qint16 quality)
{
    device();
    if (quality == 0 || quality < -4)
        refuse(QStringLiteral("この印刷品質は使えません"));
    m_quality = quality;
}

qint16 Printer::ColorMode() const
{
    device();
    return m_colorMode;
}

void Printer::setColorMode(qint16 mode)
{
    const InstalledPrinter& d = device();
    if (mode != 1 && !(mode == 2 && d.colour))
        refuse(QStringLiteral("このカラーモードは使えません"));
    m_colorMode = mode;
}

qint16 Printer::Duplex() const
{
    device();
    return m_duplex;
}

void Printer::setDuplex(qint16 mode)
{
    const InstalledPrinter& d = device();
    if (mode != 1 && !((mode == 2 || mode == 3) && d.duplex))
        refuse(QStringLiteral("この両面印刷の設定は使えません"));
    m_duplex = mode;
}

qint16 Printer::Orientation() const
{
    device();
    return m_orientation;
}

void Printer::setOrientation(qint16 orientation)
{
    device();
    if (orientation != 1 && orientation != 2)
        refuse(QStringLiteral("この印刷の向きは使えません"));
    m_orientation = orientation;
}

qint32 Printer::Zoom() const
{
    device();
    return m_zoom;
}

void Printer::setZoom(qint32 percent)
{
    device();
    if (percent < 10 || percent > 400)
        refuse(QStringLiteral("拡大縮小率は 10 から 400 までです"));
    m_zoom = percent;
}

bool Printer::beginDrawing()
{
    if (m_killed)
        return false;
    if (!m_painter.isActive()) {
        const InstalledPrinter& d = device();
        auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                      QStringLiteral("/velmora-print-XXXXXX.pdf"));
        if (!spool->open())
            refuse(QStringLiteral("印刷用の一時ファイルを作れません"));
        spool->close();
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(spool->fileName());
        printer->setCreator(appinfo::kName + QLatin1Char(' ') + appinfo::kVersion);
        printer->setResolution(kResolution);
        printer->setFullPage(true);
        printer->setDocName(jobName());
        if (m_paperSize == PaperCode::User)
            printer->setPageSize(QPageSize(QSizeF(m_userWidth, m_userHeight) / 20.0,
                                           QPageSize::Point, QStringLiteral("ユーザー定義"),
                                           QPageSize::ExactMatch));
        else
            printer->setPageSize(QPageSize(pageIdOf(m_paperSize)));
        printer->setPageOrientation(m_orientation == 2 ? QPageLayout::Landscape
                                                       : QPageLayout::Portrait);
        printer->setPageMargins(QMarginsF(0, 0, 0, 0));
        printer->setColorMode(m_colorMode == 2 ? QPrinter::Color : QPrinter::GrayScale);
        printer->setDuplex(m_duplex == 2   ? QPrinter::DuplexLongSide
                           : m_duplex == 3 ? QPrinter::DuplexShortSide
                                           : QPrinter::DuplexNone);
        printer->setPaperSource(sourceOf(m_paperBin));
        if (!m_painter.begin(printer.get()))
            refuse(QStringLiteral("プリンタ %1 で印刷を始められません").arg(d.deviceName));
        m_printer = std::move(printer);
        m_spool = std::move(spool);
        // The scale applies to everything drawn, from the paper's corner.
        m_painter.scale(m_zoom / 100.0, m_zoom / 100.0);
        m_painter.setPen(QPen(Qt::black, kResolution / 300.0)); // a fine rule, 0.08 mm
        m_pagePending = false;
    }
    if (m_pagePending) {
        m_pagePending = false;
        if (!m_printer->newPage())
            refuse(QStringLiteral("新しいページを始められません"));
    }
    return true;
}

QPointF Printer::toDevice(double x, double y) const
{
    return document::toDevice(x, y);
}

void Printer::NewPage()
{
    if (m_painter.isActive() && !m_killed)
        m_pagePending = true;
}

void Printer::EndDoc()
{
    const bool open = m_painter.isActive();
    if (open)
        m_painter.end();
    m_printer.reset();
    m_pagePending = false;
    m_killed = false;
    if (open)
        submit();
    m_spool.reset();
}

void Printer::KillDoc()
{
    if (m_painter.isActive())
        m_painter.end();
    m_printer.reset();
    m_spool.reset(); // the spooled pages go with it
    m_pagePending = false;
    m_killed = true;
}

QString Printer::jobName() const
{
    return m_jobName.isEmpty() ? appinfo::kName : m_jobName;
}

int Printer::jobsInFlight()
{
    return PrintJob::inFlight();
}

void Printer::submit()
{
    const QString spooled = m_spool->fileName();
    if (!m_outputFile.isEmpty()) {
        // The whole file or none: a failed copy leaves what was there before.
        QFile in(spooled);
        QSaveFile out(m_outputFile);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
            out.write(in.readAll()) != in.size() || !out.commit())
            refuse(QStringLiteral("%1 に書き込めません").arg(m_outputFile));
        return;
    }
    const InstalledPrinter& d = device();
    QStringList options;
    options << (m_duplex == 2   ? QStringLiteral("sides=two-sided-long-edge")
                : m_duplex == 3 ? QStringLiteral("sides=two-sided-short-edge")
                                : QStringLiteral("sides=one-sided"));
    options << (m_colorMode == 2 ? QStringLiteral("print-color-mode=color")
                                 : QStringLiteral("print-color-mode=monochrome"));
    // The paper, source and quality as the queue's job options; the pages
    // themselves already have their size and orientation.
    if (m_paperSize == PaperCode::User)
        options << QStringLiteral("media=Custom.%1x%2mm")
                       .arg(qRound(twips::toMillimetres(m_userWidth)))
                       .arg(qRound(twips::toMillimetres(m_userHeight)));
    else
        options << QStringLiteral("media=") + QPageSize(pageIdOf(m_paperSize)).key();
    static const QHash<qint16, QString> sources{{1, QStringLiteral("top")},
                                                {2, QStringLiteral("bottom")},
                                                {3, QStringLiteral("middle")},
                                                {4, QStringLiteral("manual")},
                                                {5, QStringLiteral("envelope")},
                                                {7, QStringLiteral("auto")},
                                                {11, QStringLiteral("large-capacity")}};
    if (const auto source = sources.constFind(m_paperBin); source != sources.constEnd())
        options << QStringLiteral("media-source=") + *source;
    if (m_quality < 0) // draft 3, normal 4, high 5
        options << QStringLiteral("print-quality=%1")
                       .arg(m_quality == -4   ? 5
                            : m_quality == -3 ? 4
                                              : 3);
    // lp may wait a long time for a busy scheduler: the job runs on its own
    // while the windows go on. The spooled file goes with it.
    // The pages are already turned as the orientation asks: the queue is
    // not asked to turn them again.
    PrintJob::start(std::move(m_spool), d.deviceName, jobName(), options, m_copies);
}

double Printer::advance(char32_t character)
{
    return document::advance(m_font, character);
}

double Printer::lineHeight()
{
    return document::lineHeight(m_font);
}

void Printer::drawLine(double x1, double y1, double x2, double y2)
{
    if (!beginDrawing())
        return;
    m_painter.drawLine(toDevice(x1, y1), toDevice(x2, y2));
}

void Printer::drawText(double x, double y, const QString& text)
{
    if (!beginDrawing())
        return;
    const QFont f = document::deviceFont(m_font);
    m_painter.setFont(f);
    const QPointF at = toDevice(x, y);
    m_painter.drawText(QPointF(at.x(), at.y() + QFontMetricsF(f).ascent()), text);
}

} // namespace velmora
