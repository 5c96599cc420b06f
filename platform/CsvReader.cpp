#include "CsvReader.h"

#include <unicode/ucnv.h>

namespace velmora {

namespace {
constexpr qint64 kChunk = 64 * 1024;
const QByteArray kBom("\xEF\xBB\xBF", 3);

QString rowText(qint64 row)
{
    return QStringLiteral("%1 行目").arg(row);
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}
} // namespace

// One ICU converter that stops at the first byte it cannot read.
struct CsvReader::Converter {
    UConverter* converter = nullptr;
    explicit Converter(const char* name)
    {
        UErrorCode status = U_ZERO_ERROR;
        converter = ucnv_open(name, &status);
        if (U_FAILURE(status)) {
            converter = nullptr;
            return;
        }
        status = U_ZERO_ERROR;
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    ~Converter()
    {
        if (converter)
            ucnv_close(converter);
    }
    // False when `bytes` holds something the encoding has no character for.
    bool toUnicode(const QByteArray& bytes, QString& text)
    {
        ucnv_reset(converter);
        // Neither UTF-8 nor CP932 takes fewer bytes than UTF-16 units.
        text.resize(bytes.size() + 1);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                          bytes.constData(), int32_t(bytes.size()), &status);
        if (U_FAILURE(status))
            return false;
        text.resize(length);
        return true;
    }
};

CsvReader::CsvReader(const QString& path, CsvInputEncoding encoding)
    : m_path(path), m_encoding(encoding), m_file(path),
      m_converter(
          std::make_unique<Converter>(encoding == CsvInputEncoding::Utf8 ? "UTF-8" : "windows-932"))
{
}

CsvReader::~CsvReader() = default;

bool CsvReader::fail(qint64 row, int column, const QString& reason)
{
    if (!m_error)
        m_error = Error{row, column, reason};
    return false;
}

QString CsvReader::errorText() const
{
    if (!m_error)
        return QString();
    const Error& e = *m_error;
    if (e.row <= 0)
        return e.reason;
    QString where = rowText(e.row);
    if (e.column >= 0 && e.row > 1 && e.column < m_header.size() &&
        !m_header.at(e.column).isEmpty())
        where += QStringLiteral("「%1」列").arg(m_header.at(e.column));
    else if (e.column >= 0)
        where += QStringLiteral("の %1 列目").arg(e.column + 1);
    return where + QStringLiteral(": ") + e.reason;
}

bool CsvReader::refill()
{
    if (m_at < m_buffer.size())
        return true;
    m_buffer = m_file.read(kChunk);
    m_at = 0;
    return !m_buffer.isEmpty();
}

int CsvReader::readByte()
{
    if (m_at >= m_buffer.size() && !refill())
        return -1;
    ++m_consumed;
    return uchar(m_buffer.at(m_at++));
}

bool CsvReader::open()
{
    m_error.reset();
    if (!m_converter->converter)
        return fail(0, -1, QStringLiteral("文字コードの変換器を用意できません"));
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(0, -1, QStringLiteral("ファイルを開けません（%1）").arg(m_file.errorString()));
    m_size = m_file.size();
    if (m_size > kMaxFileBytes)
        return fail(0, -1,
                    QStringLiteral("ファイルが大きすぎます（%1 MB）。読み込めるのは %2 MB "
                                   "までです。ファイルを分けてください")
                        .arg(m_size / (1024 * 1024))
                        .arg(kMaxFileBytes / (1024 * 1024)));
    const QByteArray start = m_file.peek(3);
    if (start == kBom) {
        if (m_encoding == CsvInputEncoding::Cp932)
            return fail(0, -1,
                        QStringLiteral("このファイルは UTF-8（BOM 付き）です。文字コードに "
                                       "UTF-8 を指定してください"));
        m_file.read(3);
        m_consumed = 3;
    }
    if (!readRecord()) {
        if (!m_error)
            return fail(0, -1, QStringLiteral("ファイルが空です。1 行目に列の見出しが必要です"));
        return false;
    }
    // A UTF-8 file read as CP932 rarely fails to decode; its header tells.
    if (m_encoding == CsvInputEncoding::Cp932) {
        Converter utf8("UTF-8");
        QString ignored;
        const QByteArray joined = m_raw.join(',');
        if (!isAscii(joined) && utf8.toUnicode(joined, ignored))
            return fail(1, -1,
                        QStringLiteral("見出しが UTF-8 で書かれています。文字コードに UTF-8 "
                                       "を指定してください"));
    }
    m_header.clear();
    for (int i = 0; i < m_raw.size(); ++i) {
        QString text;
        if (!decode(m_raw.at(i), text))
            return fail(m_recordRow, i, encodingReason());
        m_header << text.trimmed();
    }
    m_dataStart = m_consumed;
    m_dataSkipLf = m_skipLf;
    m_dataRow = m_row;
    return true;
}

bool CsvReader::rewind()
{
    m_error.reset();
    if (!m_file.seek(m_dataStart))
        return fail(0, -1, QStringLiteral("ファイルを読み直せません"));
    m_buffer.clear();
    m_at = 0;
    m_consumed = m_dataStart;
    m_skipLf = m_dataSkipLf;
    m_row = m_dataRow;
    m_recordRow = m_dataRow;
    return true;
}

bool CsvReader::decode(const QByteArray& bytes, QString& text)
{
    if (isAscii(bytes)) {
        text = QString::fromLatin1(bytes);
        return true;
    }
    if (m_converter->toUnicode(bytes, text))
        return true;
    return false;
}

QString CsvReader::encodingReason() const
{
    return m_encoding == CsvInputEncoding::Utf8
               ? QStringLiteral("UTF-8 として読めない文字があります。Shift_JIS "
                                "(CP932) のファイルなら文字コードに CP932 を指定して"
                                "ください")
               : QStringLiteral("Shift_JIS (CP932) として読めない文字があります。"
                                "UTF-8 のファイルなら文字コードに UTF-8 を指定して"
                                "ください");
}

bool CsvReader::readRecord()
{
    enum State { FieldStart, Unquoted, Quoted, QuoteInQuoted };
    for (;;) {
        m_raw.clear();
        QByteArray cell;
        State state = FieldStart;
        int c = readByte();
        if (m_skipLf) {
            m_skipLf = false;
            if (c == '\n')
                c = readByte();
        }
        if (c < 0)
            return false;
        ++m_row;
        m_recordRow = m_row;
        if (m_row > kMaxRows + 1)
            return fail(m_row, -1,
                        QStringLiteral("行が多すぎます。読み込めるのは見出しのほか %L1 行までです。"
                                       "ファイルを分けてください")
                            .arg(kMaxRows));
        qint64 recordBytes = 0;
        bool anyText = false;
        for (;; c = readByte()) {
            if (c >= 0 && ++recordBytes > kMaxRecordBytes)
                return fail(m_recordRow, int(m_raw.size()),
                            state == Quoted
                                ? QStringLiteral("引用符 \" で始まったセルが閉じられない"
                                                 "まま 1 MB を超えました。閉じる引用符"
                                                 "が抜けていないか確かめてください")
                                : QStringLiteral("1 行が 1 MB を超えています"));
            if (state == Quoted) {
                if (c < 0)
                    return fail(m_recordRow, int(m_raw.size()),
                                QStringLiteral("引用符 \" で始まったセルが閉じられないままファイル"
                                               "が終わりました。閉じる引用符が抜けていないか"
                                               "確かめてください"));
                if (c == '"')
                    state = QuoteInQuoted;
                else
                    cell += char(c);
                continue;
            }
            if (state == QuoteInQuoted && c == '"') {
                cell += '"';
                state = Quoted;
                continue;
            }
            const bool endOfRecord = c < 0 || c == '\r' || c == '\n';
            if (c == ',' || endOfRecord) {
                anyText = anyText || !cell.isEmpty();
                m_raw << cell;
                cell.clear();
                state = FieldStart;
                if (!endOfRecord)
                    continue;
                m_skipLf = c == '\r';
                break;
            }
            if (state == QuoteInQuoted)
                return fail(
                    m_recordRow, int(m_raw.size()),
                    QStringLiteral("閉じる引用符 \" のあとに文字があります。セルの中の引用符"
                                   "は \"\" と二つ重ねてください"));
            if (state == FieldStart && c == '"') {
                state = Quoted;
                anyText = true;
                continue;
            }
            state = Unquoted;
            cell += char(c);
        }
        if (anyText)
            return true;
        // An empty line, or one of commas only: nothing to read there.
    }
}

bool CsvReader::next(QStringList& cells)
{
    cells.clear();
    if (m_error)
        return false;
    if (!readRecord())
        return false;
    cells.reserve(m_raw.size());
    for (int i = 0; i < m_raw.size(); ++i) {
        QString text;
        if (!decode(m_raw.at(i), text))
            return fail(m_recordRow, i, encodingReason());
        cells << std::move(text);
    }
    return true;
}

CsvInputEncoding CsvReader::guessEncoding(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CsvInputEncoding::Utf8;
    QByteArray start = file.read(kChunk);
    if (start.startsWith(kBom) || isAscii(start))
        return CsvInputEncoding::Utf8;
    // A cut at the end of the sample may split a character: drop a partial one.
    if (!file.atEnd()) {
        qsizetype end = start.size();
        while (end > 0 && (uchar(start.at(end - 1)) & 0xC0) == 0x80)
            --end;
        if (end > 0 && uchar(start.at(end - 1)) >= 0xC0)
            --end;
        start.truncate(end);
    }
    Converter utf8("UTF-8");
    QString ignored;
    return utf8.toUnicode(start, ignored) ? CsvInputEncoding::Utf8 : CsvInputEncoding::Cp932;
}

} // namespace velmora
