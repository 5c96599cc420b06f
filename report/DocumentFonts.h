#pragma once

// The faces a report is printed in, for a program without windows too: the
// designed faces, with the installed Japanese faces standing in for them as
// the windows have them.

#include <QFont>
#include <QString>
#include <QStringList>

namespace velmora::document {

inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kPMincho = QStringLiteral("ＭＳ Ｐ明朝");

// The stand-ins for the designed faces; once, after the application exists.
void installFontSubstitutions();

// The report title's font, and the fonts of a list's header row and rows.
QFont titleFont();
QFont listHeadFont();
QFont listRowFont();

} // namespace velmora::document
