#pragma once

// The current printer: the one printer object the whole client prints on
// (at start the system's default CUPS queue), with its settings kept as the
// codes the printer setup exchanges (paper 9 = A4, 256 = user-defined size,
// bins, quality, colour, duplex, orientation, scale in percent), mapped to
// Qt's printer when a document begins. Setters throw ComponentError when the
// printer refuses a value. The number of copies goes with each job, as the
// print dialog asks for it.
//
// As a drawing surface it works in twips from the paper's corner. The
// document begins with the first drawn output; NewPage only takes effect when
// something is drawn afterwards, so no blank page is ever sent; after KillDoc
// nothing more is drawn until EndDoc ends the (discarded) document. A
// document is spooled to a PDF file of its own and handed to the queue (lp)
// only by EndDoc, so that KillDoc can really discard it. Handing it over is a
// PrintJob: EndDoc returns at once, and a queue that refuses the job is told
// to PrintJob's failure handler when lp ends.

#include "DrawingSurface.h"

#include <QList>
#include <QPainter>
#include <QString>
#include <memory>
#include <optional>

class QPrinter;
class QTemporaryFile;

namespace velmora {

namespace PaperCode {
inline constexpr qint16 Letter = 1;
inline constexpr qint16 A3 = 8;
inline constexpr qint16 A4 = 9;
inline constexpr qint16 A5 = 11;
inline constexpr qint16 B4 = 12; // JIS
inline constexpr qint16 B5 = 13; // JIS
inline constexpr qint16 User = 256;
} // namespace PaperCode

// One installed printer as the system lists it.
struct InstalledPrinter {
    QString deviceName;
    QString driverName;
    QString port;
    QList<qint16> paperSizes; // accepted paper codes; empty: every known code
    bool customPaper = true;  // accepts a user-defined size
    qint16 defaultPaper = PaperCode::A4;
    bool colour = true;
    bool duplex = false;
};

// A paper code with its name and size (portrait, millimetres).
struct PaperKind {
    qint16 code;
    QString name;
    double widthMm;
    double heightMm;
};
const QList<PaperKind>& knownPapers();

class Printer : public DrawingSurface {
public:
    static Printer& current();

    // The installed printers, in the system's order.
    static QList<InstalledPrinter> installed();
    static int Count() { return int(installed().size()); }
    // Tests replace what is installed; nullopt goes back to the system's.
    // The current printer becomes the default (or first) of the new list.
    static void setInstalledForTesting(std::optional<QList<InstalledPrinter>> printers);

    // Makes `printer` the current one, with its own default settings.
    void select(const InstalledPrinter& printer);
    bool hasDevice() const { return m_device.has_value(); }

    QString DeviceName() const;
    QString DriverName() const;
    QString Port() const;
    qint16 PaperSize() const;
    void setPaperSize(qint16 code);
    // The page as oriented, in twips (the only scale unit of this system).
    double Width() override;
    double Height() override;
    void setWidth(qint32 twips);  // a user-defined size
    void setHeight(qint32 twips); // a user-defined size
    void setScaleMode(qint16 mode);
    qint16 PaperBin() const;
    void setPaperBin(qint16 bin);
    qint16 PrintQuality() const;
    void setPrintQuality(qint16 quality);
    qint16 ColorMode() const;
    void setColorMode(qint16 mode);
    qint16 Duplex() const;
    void setDuplex(qint16 mode);
    qint16 Orientation() const;
    void setOrientation(qint16 orientation);
    qint32 Zoom() const;
    void setZoom(qint32 percent);

    // Sends documents to a PDF file instead of the queue (empty: the queue).
    void setOutputFileName(const QString& path) { m_outputFile = path; }
    // The name the next documents carry in the queue (empty: the program's).
    void setJobName(const QString& name) { m_jobName = name; }
    // Copies of each document sent to the queue (1 to kMaxCopies).
    static constexpr int kMaxCopies = 999;
    int Copies() const { return m_copies; }
    void setCopies(int copies) { m_copies = qBound(1, copies, kMaxCopies); }
    QString jobName() const;
    // Jobs handed to lp that it has not finished with yet.
    static int jobsInFlight();

    bool hasDocument() const override { return true; }
    void NewPage() override;
    void EndDoc() override;
    void KillDoc() override;
    bool documentOpen() const { return m_painter.isActive(); }

    ~Printer() override;

protected:
    double advance(char32_t character) override;
    double lineHeight() override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void drawText(double x, double y, const QString& text) override;

private:
    Printer();
    const InstalledPrinter& device() const; // throws without a printer
    bool beginDrawing();                    // false after KillDoc
    QPointF toDevice(double x, double y) const;

    std::optional<InstalledPrinter> m_device;
    qint16 m_paperSize = PaperCode::A4;
    qint32 m_userWidth = 0;  // twips, portrait
    qint32 m_userHeight = 0; // twips, portrait
    qint16 m_paperBin = 7;   // automatic
    qint16 m_quality = -4;   // high
    qint16 m_colorMode = 2;
    qint16 m_duplex = 1;
    qint16 m_orientation = 1;
    int m_copies = 1;
    qint32 m_zoom = 100;

    void submit();

    QString m_outputFile;
    QString m_jobName;
    std::unique_ptr<QTemporaryFile> m_spool; // the document until EndDoc sends it
    std::unique_ptr<QPrinter> m_printer;
    QPainter m_painter;
    bool m_pagePending = false;
    bool m_killed = false;
};

} // namespace velmora
