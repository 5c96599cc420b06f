#pragma once

// Placing controls where the design puts them, in twips, and the designed
// fonts, which the installed Japanese faces stand in for.

#include <QFont>
#include <QSize>
#include <QString>

class QWidget;

namespace velmora::design {

inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kPMincho = QStringLiteral("ＭＳ Ｐ明朝");

// Pixels for a length in twips on `widget`'s screen (the primary screen when
// null).
int px(const QWidget* widget, int twips);
// Twips for a length in pixels on `widget`'s screen.
int tw(const QWidget* widget, int pixels);
// Sets geometry from twips; left and top relative to the parent.
void place(QWidget* widget, int left, int top, int width, int height);
// Sets the size of the client area from twips.
void resizeClient(QWidget* widget, int width, int height);
QSize clientSize(const QWidget* widget, int width, int height);

// Maps the designed faces to the installed ones (IPA P Gothic / P Mincho),
// with Noto Sans / Serif CJK JP behind them for the characters the IPA faces
// lack. Called once at start-up; harmless to call again.
void installFontSubstitutions();
// The substitutions, and the designed face at 9 pt for every window and
// dialog in place of the desktop's default face: the designed sizes of the
// controls assume it. Needs a QApplication; harmless to call again.
void installDesignedFonts();
QFont windowFont();
QFont font(const QString& family, double pointSize, bool bold = false);

} // namespace velmora::design
