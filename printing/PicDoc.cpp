#include "PicDoc.h"

#include "Design.h"
#include "DocumentMetrics.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <cmath>

namespace velmora {

PicDoc::PicDoc(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PicDoc"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setPageSize(0, 0);
    DrawingSurface::setFont(QWidget::font());
}

PicDoc::~PicDoc()
{
    endPainting();
}

double PicDoc::dpi() const
{
    return logicalDpiY();
}

void PicDoc::setPageSize(qint32 widthTwips, qint32 heightTwips)
{
    endPainting();
    m_widthTwips = widthTwips;
    m_heightTwips = heightTwips;
    const QSize pixels(qMax(1, design::px(this, widthTwips)),
                       qMax(1, design::px(this, heightTwips)));
    resize(design::px(this, widthTwips), design::px(this, heightTwips));
    m_image = QImage(pixels, QImage::Format_RGB32);
    const int dotsPerMetre = int(std::lround(dpi() / 0.0254));
    m_image.setDotsPerMeterX(dotsPerMetre);
    m_image.setDotsPerMeterY(dotsPerMetre);
    Cls();
}

void PicDoc::Cls()
{
    endPainting();
    m_image.fill(Qt::white);
    setCurrentX(0);
    setCurrentY(0);
    update();
}

QImage PicDoc::picture()
{
    endPainting();
    return m_image;
}

QPainter& PicDoc::painter()
{
    // One painter for a whole layout; it ends before the picture is shown.
    // It draws in the documents' device pixels, reduced to the screen, so
    // that the page shows the text as the print sets it.
    if (!m_painter.isActive() && !m_image.isNull()) {
        m_painter.begin(&m_image);
        const double k = dpi() / document::kResolution;
        m_painter.scale(k, k);
        m_painter.setPen(QPen(Qt::black, 0));
        m_painter.setFont(m_deviceFont);
        update();
    }
    return m_painter;
}

void PicDoc::endPainting()
{
    if (m_painter.isActive())
        m_painter.end();
}

void PicDoc::paintEvent(QPaintEvent* event)
{
    endPainting();
    QPainter p(this);
    p.drawImage(event->rect(), m_image, event->rect());
}

void PicDoc::fontChanged()
{
    m_deviceFont = document::deviceFont(m_font);
    m_ascent = QFontMetricsF(m_deviceFont).ascent();
    if (m_painter.isActive())
        m_painter.setFont(m_deviceFont);
}

// Measured exactly as the printer and the PDF file measure, not with the
// screen's hinted metrics: the preview then breaks its pages where the
// print does.
double PicDoc::advance(char32_t character)
{
    return document::advance(m_font, character);
}

double PicDoc::lineHeight()
{
    return document::lineHeight(m_font);
}

// While hidden (the preview counting pages) the picture is only written
// over and is cleared before it is shown again, so nothing is rasterised.
void PicDoc::drawLine(double x1, double y1, double x2, double y2)
{
    if (m_image.isNull() || isHidden())
        return;
    painter().drawLine(document::toDevice(x1, y1), document::toDevice(x2, y2));
}

void PicDoc::drawText(double x, double y, const QString& text)
{
    if (m_image.isNull() || isHidden())
        return;
    const QPointF at = document::toDevice(x, y);
    painter().drawText(QPointF(at.x(), at.y() + m_ascent), text);
}

} // namespace velmora
