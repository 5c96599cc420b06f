/*
 * Draws report pages given in twips onto a QPdfWriter that writes into a QSaveFile. open sets up
 * file, writer and painter in that order, and must succeed before drawing has an effect; EndDoc
 * and KillDoc take them down from the painter back. The flags for killed, saved and pending page
 * decide what later calls still do.
 */
#include "PdfFile.h"

#include "AppInfo.h"
#include "DocumentMetrics.h"
#include "FileWrite.h"
#include "Logging.h"

#include <QPageSize>
#include <QPdfWriter>

namespace velmora {

PdfFile::PdfFile(const QString& path, const QString& title, const report::PrintSettings& settings,
                 const QFont& font)
    : m_path(path), m_title(title), m_width(settings.paperWidth), m_height(settings.paperHeight),
      m_zoom(settings.zoom), m_file(path)
{
    // Goes through setFont so that kerning is off before the first measurement.
    setFont(font);
}

PdfFile::~PdfFile()
{
    if (m_painter.isActive())
        m_painter.end();
    // A file never completed is dropped: QSaveFile removes its temporary.
}

bool PdfFile::open()
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = cannotWriteMessage(m_path, m_file);
        qCWarning(lcPrint) << "cannot create" << m_path << m_file.errorString();
        return false;
    }
    m_writer = std::make_unique<QPdfWriter>(&m_file);
    m_writer->setResolution(document::kResolution);
    m_writer->setTitle(m_title);
    m_writer->setCreator(appinfo::kName + QLatin1Char(' ') + appinfo::kVersion);
    const bool landscape = m_width > m_height;
    // The page size is given upright and the orientation turns it: 16838 x 11906 twips becomes
    // 11906 x 16838, or 595.3 x 841.9 points.
    const QSizeF portrait = landscape ? QSizeF(m_height, m_width) : QSizeF(m_width, m_height);
    m_writer->setPageLayout(QPageLayout(QPageSize(portrait / 20.0, QPageSize::Point),
                                        landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                        QMarginsF(0, 0, 0, 0)));
    if (!m_painter.begin(m_writer.get())) {
        m_error = cannotWriteMessage(m_path, m_file);
        m_file.cancelWriting();
        return false;
    }
    // As on the printer: the scale applies to everything, from the corner.
    m_painter.scale(m_zoom / 100.0, m_zoom / 100.0);
    // 1200 / 300 = 4 device pixels, scaled with the rest: 2 at a zoom of 50.
    m_painter.setPen(QPen(Qt::black, document::kResolution / 300.0));
    return true;
}

bool PdfFile::drawing()
{
    if (m_killed || !m_painter.isActive())
        return false;
    // The page starts with its first drawing, so a NewPage just before EndDoc leaves no blank
    // sheet.
    if (m_pagePending) {
        m_pagePending = false;
        m_writer->newPage();
    }
    return true;
}

void PdfFile::NewPage()
{
    if (m_painter.isActive() && !m_killed)
        m_pagePending = true;
}

void PdfFile::EndDoc()
{
    if (m_killed || m_saved || !m_painter.isActive())
        return;
    // Ending the painter finishes the PDF into m_file, so it must come before commit.
    m_painter.end();
    m_writer.reset();
    if (!m_file.commit()) {
        m_error = cannotWriteMessage(m_path, m_file);
        qCWarning(lcPrint) << "cannot complete" << m_path << m_file.errorString();
        return;
    }
    m_saved = true;
}

void PdfFile::KillDoc()
{
    if (m_painter.isActive())
        m_painter.end();
    m_writer.reset();
    m_file.cancelWriting();
    m_killed = true;
    m_pagePending = false;
}

double PdfFile::advance(char32_t character)
{
    // Measured without the zoom, which only the painter applies.
    return document::advance(m_font, character);
}

double PdfFile::lineHeight()
{
    return document::lineHeight(m_font);
}

void PdfFile::drawLine(double x1, double y1, double x2, double y2)
{
    if (!drawing())
        return;
    m_painter.drawLine(document::toDevice(x1, y1), document::toDevice(x2, y2));
}

void PdfFile::drawText(double x, double y, const QString& text)
{
    if (!drawing())
        return;
    const QFont f = document::deviceFont(m_font);
    m_painter.setFont(f);
    const QPointF at = document::toDevice(x, y);
    // QPainter takes the baseline, so the ascent is added to the top edge.
    m_painter.drawText(QPointF(at.x(), at.y() + QFontMetricsF(f).ascent()), text);
}

} // namespace velmora
