#include "DocumentFonts.h"

namespace velmora::document {

namespace {

QFont face(const QString& family, double pointSize)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    return f;
}

} // namespace

void installFontSubstitutions()
{
    // As the windows have them: the IPA faces, then Noto CJK JP for what
    // the IPA faces lack.
    QFont::insertSubstitutions(kPGothic, QStringList{QStringLiteral("IPAPGothic"),
                                                     QStringLiteral("IPAGothic"),
                                                     QStringLiteral("Noto Sans CJK JP")});
    QFont::insertSubstitutions(kPMincho, QStringList{QStringLiteral("IPAPMincho"),
                                                     QStringLiteral("IPAMincho"),
                                                     QStringLiteral("Noto Serif CJK JP")});
}

QFont titleFont()
{
    return face(kPGothic, 12);
}

QFont listHeadFont()
{
    return face(kPGothic, 9);
}

QFont listRowFont()
{
    return face(kPMincho, 9);
}

} // namespace velmora::document
