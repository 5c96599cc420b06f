#pragma once

// Texts are kept as UTF-8 (in the databases, in row sets). Reading one back
// must give the text exactly as typed: a leading U+FEFF belongs to the text,
// where QString::fromUtf8 would take it for a byte-order mark and drop it.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace velmora {

inline QString textFromUtf8(QByteArrayView utf8)
{
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

} // namespace velmora
