#include "Design.h"

#include "Twips.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velmora::design {

namespace {
double dpiOf(const QWidget* widget)
{
    if (widget)
        return widget->logicalDpiY();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}
} // namespace

int px(const QWidget* widget, int twips)
{
    return twips::toPixels(twips, dpiOf(widget));
}

int tw(const QWidget* widget, int pixels)
{
    return twips::fromPixels(pixels, dpiOf(widget));
}

void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(px(widget, left), px(widget, top), px(widget, width), px(widget, height));
}

QSize clientSize(const QWidget* widget, int width, int height)
{
    return QSize(px(widget, width), px(widget, height));
}

void resizeClient(QWidget* widget, int width, int height)
{
    widget->resize(clientSize(widget, width, height));
}

void installFontSubstitutions()
{
    // The IPA faces stand in for the designed ones; Noto CJK JP, in the same
    // style, comes behind them for the characters of real names they lack
    // (𠮷 and others of the supplementary planes). Windows, preview, printout
    // and PDF all ask for the designed faces, so all of them fall back alike.
    const QString sans = QStringLiteral("Noto Sans CJK JP");
    const QString serif = QStringLiteral("Noto Serif CJK JP");
    QFont::insertSubstitutions(kPGothic,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"), sans});
    QFont::insertSubstitutions(kPMincho,
                               {QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho"), serif});
    QFont::insertSubstitutions(
        QStringLiteral("ＭＳ ゴシック"),
        {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"), sans});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ 明朝"), {QStringLiteral("IPAMincho"), serif});
}

QFont windowFont()
{
    return font(kPGothic, 9);
}

void installDesignedFonts()
{
    installFontSubstitutions();
    // Replaces the platform's per-class fonts too (menus, title bars).
    QApplication::setFont(windowFont());
}

QFont font(const QString& family, double pointSize, bool bold)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

} // namespace velmora::design
