#pragma once

// The preview's page: a white picture exactly as large as the paper, one
// twip of the page one twip on the screen. It keeps what is drawn on it
// until Cls clears it.

#include "DrawingSurface.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace velmora {

class PicDoc : public QWidget, public DrawingSurface {
    Q_OBJECT
public:
    explicit PicDoc(QWidget* parent = nullptr);
    ~PicDoc() override;

    // The page size in twips; the picture is cleared.
    void setPageSize(qint32 widthTwips, qint32 heightTwips);
    double Width() override { return m_widthTwips; }
    double Height() override { return m_heightTwips; }
    void Cls();

    // What is drawn so far, for looking at a page.
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    double advance(char32_t character) override;
    double lineHeight() override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void drawText(double x, double y, const QString& text) override;
    void fontChanged() override;

private:
    QPainter& painter();
    void endPainting();
    double dpi() const;

    qint32 m_widthTwips = 0;
    qint32 m_heightTwips = 0;
    QImage m_image;
    QPainter m_painter;
    QFont m_deviceFont;  // the current font as the documents set it
    double m_ascent = 0; // of m_deviceFont, in document device pixels
};

} // namespace velmora
