#include "CsvWriter.h"

#include "Conversions.h"

#include <QStringEncoder>

namespace velmora {

namespace {

constexpr int kRowsPerChunk = 2048;
const QString kCrLf = QStringLiteral("\r\n");

bool needsQuotes(const QString& text)
{
    for (const QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return true;
    return false;
}

void appendField(QString& out, const QString& text)
{
    if (!needsQuotes(text)) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

QStringEncoder encoderFor(CsvEncoding encoding)
{
    if (encoding == CsvEncoding::Utf8Bom)
        return QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::WriteBom);
    return QStringEncoder("CP932", QStringEncoder::Flag::Stateless);
}

// What an input method gives in the JIS form, and the character CP932 has for
// it (the pair Windows' own conversion makes; the codec refuses the JIS form).
// The yen sign goes to 0x5C, where Japanese faces draw it.
constexpr struct {
    char16_t from;
    char16_t to;
} kCp932Forms[] = {
    {u'\u301C', u'\uFF5E'}, // 〜 wave dash → ～ 0x8160
    {u'\u2212', u'\uFF0D'}, // − minus sign → － 0x817C
    {u'\u2016', u'\u2225'}, // ‖ double vertical line → ∥ 0x8161
    {u'\u2014', u'\u2015'}, // — em dash → ― 0x815C
    {u'\u00A2', u'\uFFE0'}, // ¢ → ￠ 0x8191
    {u'\u00A3', u'\uFFE1'}, // £ → ￡ 0x8192
    {u'\u00AC', u'\uFFE2'}, // ¬ → ￢ 0x81CA
    {u'\u00A5', u'\\'},     // ¥ → 0x5C
};

void cp932Forms(QString& text)
{
    for (QChar& c : text) {
        if (c.unicode() < 0xA2)
            continue;
        for (const auto& form : kCp932Forms)
            if (c.unicode() == form.from) {
                c = QChar(form.to);
                break;
            }
    }
}

// The first character of `text` CP932 cannot hold; empty when there is none.
QString firstUnencodable(const QString& text)
{
    QString copy = text;
    cp932Forms(copy);
    for (qsizetype i = 0; i < copy.size(); ++i) {
        const qsizetype len =
            copy[i].isHighSurrogate() && i + 1 < copy.size() && copy[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QString one = copy.mid(i, len);
        QStringEncoder encoder = encoderFor(CsvEncoding::Cp932);
        (void)QByteArray(encoder.encode(one));
        if (encoder.hasError())
            return text.mid(i, len);
        i += len - 1;
    }
    return QString();
}

// ISO 8601 rather than the grid's yyyy/MM/dd: both common spreadsheets read
// it as a date whatever their locale, where the slashed form is a date only
// to a Japanese one (LibreOffice set to English keeps it as text), and each
// then shows the date in its own date format. A date column writes the date
// alone; any other date-time column the time too unless it is midnight, as
// the grid's general form does.
QString dateField(const QVariant& value, bool dateOnly)
{
    const QDateTime d = value.toDateTime();
    if (!d.isValid())
        return conv::plainText(value);
    if (!dateOnly && conv::holdsOnlyTime(d))
        return d.toString(QStringLiteral("HH:mm:ss"));
    if (dateOnly || d.time() == QTime(0, 0))
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString numberField(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QString:
        return value.toString(); // a number column never holds one; keep what came
    default:
        return QString::number(value.toLongLong());
    }
}

} // namespace

CsvWriter::CsvWriter(ListSnapshot list) : m_list(list.withDeletedMarks())
{
    for (int c = 0; c < m_list.columns().size(); ++c) {
        const GridColumnDef& def = m_list.columns().at(c).def;
        Shown shown;
        shown.column = c;
        // A Boolean column writes its marks as shown; the type decides the rest.
        if (m_list.fieldOf(c) >= 0 && !def.isBoolean()) {
            const int type = m_list.typeOf(c);
            if (type == FieldType::Integer || type == FieldType::Currency)
                shown.kind = Kind::Number;
            else if (type == FieldType::DateTime)
                shown.kind = def.format == GridPattern::Date ? Kind::Date : Kind::DateTime;
        }
        m_columns << shown;
    }
}

int CsvWriter::rowCount() const
{
    return m_list.rowCount();
}

QStringList CsvWriter::header() const
{
    QStringList captions;
    for (const Shown& shown : m_columns)
        captions << m_list.columns().at(shown.column).def.caption;
    return captions;
}

QString CsvWriter::text(int row, const Shown& shown) const
{
    const GridColumnDef& def = m_list.columns().at(shown.column).def;
    if (row == 0)
        return guardFormula(def.caption);
    const QVariant value = m_list.value(row - 1, shown.column);
    if (!value.isValid() || value.isNull())
        return QString();
    switch (shown.kind) {
    case Kind::Number:
        return numberField(value);
    case Kind::Date:
        return dateField(value, true);
    case Kind::DateTime:
        return dateField(value, false);
    case Kind::Text:
        break;
    }
    return guardFormula(formatCell(value, def));
}

QString CsvWriter::guardFormula(const QString& text)
{
    // The leading apostrophe rather than a tab inside the quotes: the common
    // spreadsheet on Windows takes it as its own "this is text" mark and
    // hides it, LibreOffice shows it as written, and in both the cell reads
    // as the text it was. A tab would be invisible in either and stay in the
    // value, so that the cell no longer equals the text it came from.
    // A lone - or + is text to both, and a common mark for "none": kept.
    static const QString starts = QStringLiteral("=+-@\t\r");
    if (text.isEmpty() || !starts.contains(text.front()) || text == QLatin1String("-") ||
        text == QLatin1String("+"))
        return text;
    return QLatin1Char('\'') + text;
}

QString CsvWriter::describe(const Unencodable& where)
{
    const QString row =
        where.row == 0 ? QStringLiteral("見出し行") : QStringLiteral("%1 行目").arg(where.row);
    return QStringLiteral("%1「%2」列の「%3」は Shift_JIS (CP932) で表せない文字です。\n"
                          "ファイルは書き出していません。UTF-8 "
                          "を選ぶか、その文字を直してから書き出してください。")
        .arg(row, where.caption, where.character);
}

QString CsvWriter::field(const QString& text)
{
    QString out;
    appendField(out, text);
    return out;
}

CsvWriter::Result CsvWriter::render(CsvEncoding encoding,
                                    const std::function<bool(int, int)>& progress) const
{
    Result result;
    const int total = rowCount();
    QStringEncoder encoder = encoderFor(encoding);
    const bool cp932 = encoding == CsvEncoding::Cp932;

    // Finds the cell behind an encoding failure in rows [first, last) of a
    // chunk (row 0 being the header); only runs when there is one.
    auto locate = [&](int first, int last) -> std::optional<Unencodable> {
        for (int r = first; r < last; ++r) {
            for (const Shown& shown : m_columns) {
                const QString bad = firstUnencodable(text(r, shown));
                if (!bad.isEmpty())
                    return Unencodable{r, m_list.columns().at(shown.column).def.caption, bad};
            }
        }
        return std::nullopt;
    };

    QString chunk;
    chunk.reserve(64 * 1024);
    int chunkFirst = 0; // in rows counted from the header's 0
    auto flush = [&](int end) -> bool {
        if (cp932)
            cp932Forms(chunk);
        result.bytes += encoder.encode(chunk);
        chunk.clear();
        if (encoder.hasError()) {
            result.unencodable = locate(chunkFirst, end);
            if (!result.unencodable) // cannot happen for a text we wrote; say where we were
                result.unencodable = Unencodable{chunkFirst, QString(), QString()};
            result.bytes.clear();
            return false;
        }
        chunkFirst = end;
        return true;
    };

    auto record = [&](int r) {
        bool first = true;
        for (const Shown& shown : m_columns) {
            if (!first)
                chunk += QLatin1Char(',');
            first = false;
            appendField(chunk, text(r, shown));
        }
        chunk += kCrLf;
    };

    record(0);
    for (int r = 0; r < total; ++r) {
        record(r + 1);
        if ((r + 1) % kRowsPerChunk == 0) {
            if (!flush(r + 2))
                return result;
            if (progress && !progress(r + 1, total)) {
                result.bytes.clear();
                result.cancelled = true;
                return result;
            }
        }
    }
    if (!flush(total + 1))
        return result;
    if (progress)
        progress(total, total);
    return result;
}

} // namespace velmora
