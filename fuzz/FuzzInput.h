#pragma once

// Turning a fuzzer's bytes into what the tiers take: texts (as UTF-8, or as
// raw UTF-16 so that lone surrogates and byte-swapped marks come through),
// small numbers and a choice of locale.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace velmora::fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t int32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byte();
        return int32_t(value);
    }

    // One of the locales the offices' desktops run in.
    void pinLocale()
    {
        static const QLocale locales[] = {QLocale(QLocale::Japanese, QLocale::Japan),
                                          QLocale(QLocale::English, QLocale::UnitedStates),
                                          QLocale(QLocale::German, QLocale::Germany), QLocale::c()};
        QLocale::setDefault(locales[byte() % 4]);
    }

    // The rest, split at '|' into at most `count` texts. A leading '8' reads
    // the rest as UTF-8, anything else as UTF-16 (little-endian).
    QStringList texts(int count)
    {
        const bool utf8 = byte() == '8';
        QString all;
        if (utf8) {
            all = QString::fromUtf8(reinterpret_cast<const char*>(m_data + m_at),
                                    qsizetype(m_size - m_at));
        } else {
            for (size_t i = m_at; i + 1 < m_size; i += 2)
                all.append(QChar(char16_t(m_data[i] | (m_data[i + 1] << 8))));
        }
        m_at = m_size;
        QStringList parts = all.split(u'|');
        while (parts.size() > count)
            parts[count - 1] += u'|' + parts.takeLast();
        while (parts.size() < count)
            parts.append(QString());
        return parts;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace velmora::fuzz
