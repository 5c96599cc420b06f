#include "PicDoc.h"

#include "Design.h"
#include "Twips.h"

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

QPointF PicDoc::toPixels(double x, double y) const
{
    const double k = dpi() / twips::kPerInch;
    return QPointF(x * k, y * k);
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
    if (!m_painter.isActive() && !m_image.isNull()) {
        m_painter.begin(&m_image);
        m_painter.setPen(QPen(Qt::black, 0));
        m_painter.setFont(m_font);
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
    m_ascent = QFontMetricsF(m_font, &m_image).ascent();
    if (m_painter.isActive())
        m_painter.setFont(m_font);
}

double PicDoc::advance(char32_t character)
{
    const QString s = QString::fromUcs4(&character, 1);
    return QFontMetricsF(m_font, &m_image).horizontalAdvance(s) * twips::kPerInch / dpi();
}

double PicDoc::lineHeight()
{
    return QFontMetricsF(m_font, &m_image).height() * twips::kPerInch / dpi();
}

// While hidden (the preview counting pages) the picture is only written
// over and is cleared before it is shown again, so nothing is rasterised.
void PicDoc::drawLine(double x1, double y1, double x2, double y2)
{
    if (m_image.isNull() || isHidden())
        return;
    painter().drawLine(toPixels(x1, y1), toPixels(x2, y2));
}

void PicDoc::drawText(double x, double y, const QString& text)
{
    if (m_image.isNull() || isHidden())
        return;
    const QPointF at = toPixels(x, y);
    painter().drawText(QPointF(at.x(), at.y() + m_ascent), text);
}

} // namespace velmora
