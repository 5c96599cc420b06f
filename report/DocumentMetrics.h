#pragma once

// How the documents of this system measure and draw text: at one device
// resolution, with fonts sized in pixels of it. The printer and the PDF file
// share it, so a PDF breaks its pages exactly where the print does.

#include "Twips.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <cmath>

namespace velmora::document {

inline constexpr int kResolution = 1200;

// `font` at its point size in device pixels of kResolution.
inline QFont deviceFont(const QFont& font)
{
    QFont f = font;
    f.setPixelSize(qMax(1, int(std::lround(font.pointSizeF() * kResolution / 72.0))));
    return f;
}

inline double advance(const QFont& font, char32_t character)
{
    const QString s = QString::fromUcs4(&character, 1);
    return QFontMetricsF(deviceFont(font)).horizontalAdvance(s) * twips::kPerInch / kResolution;
}

inline double lineHeight(const QFont& font)
{
    return QFontMetricsF(deviceFont(font)).height() * twips::kPerInch / kResolution;
}

inline QPointF toDevice(double x, double y)
{
    const double k = double(kResolution) / twips::kPerInch;
    return QPointF(x * k, y * k);
}

} // namespace velmora::document
