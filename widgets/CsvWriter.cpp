#include "CsvWriter.h"

#include "DataGrid.h"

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

// CP932 writes the yen sign at 0x5C, where Japanese faces draw it.
void cp932Yen(QString& text)
{
    text.replace(QChar(0x00a5), QLatin1Char('\\'));
}

// The first character of `text` CP932 cannot hold; empty when there is none.
QString firstUnencodable(const QString& text)
{
    QString copy = text;
    cp932Yen(copy);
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

} // namespace

CsvWriter::CsvWriter(const DataGrid& grid) : m_grid(grid)
{
    const QHeaderView* head = grid.horizontalHeader();
    const DataGridColumns& columns = grid.Columns();
    for (int visual = 0; visual < head->count(); ++visual) {
        const int logical = head->logicalIndex(visual);
        if (logical >= 0 && logical < columns.Count() && columns.Item(logical).Visible())
            m_columns << logical;
    }
}

int CsvWriter::rowCount() const
{
    const RowSet* rows = m_grid.DataSource();
    return rows ? rows->RecordCount() : 0;
}

QStringList CsvWriter::header() const
{
    QStringList captions;
    for (int c : m_columns)
        captions << m_grid.Columns().Item(c).Caption();
    return captions;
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
    const RowSet* rows = m_grid.DataSource();
    const int total = rowCount();
    const DataGridColumns& columns = m_grid.Columns();
    QStringEncoder encoder = encoderFor(encoding);
    const bool cp932 = encoding == CsvEncoding::Cp932;

    // Finds the cell behind an encoding failure in rows [first, last) of a
    // chunk (row 0 being the header); only runs when there is one.
    auto locate = [&](int first, int last) -> std::optional<Unencodable> {
        for (int r = first; r < last; ++r) {
            const QVariant bookmark = r == 0 ? QVariant() : rows->bookmarkAt(r - 1);
            for (int c : m_columns) {
                const DataGridColumn& column = columns.Item(c);
                const QString text = r == 0 ? column.Caption() : column.CellText(bookmark);
                const QString bad = firstUnencodable(text);
                if (!bad.isEmpty())
                    return Unencodable{r, column.Caption(), bad};
            }
        }
        return std::nullopt;
    };

    QString chunk;
    chunk.reserve(64 * 1024);
    int chunkFirst = 0; // in rows counted from the header's 0
    auto flush = [&](int end) -> bool {
        if (cp932)
            cp932Yen(chunk);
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

    bool first = true;
    for (int c : m_columns) {
        if (!first)
            chunk += QLatin1Char(',');
        first = false;
        appendField(chunk, columns.Item(c).Caption());
    }
    chunk += kCrLf;

    for (int r = 0; r < total; ++r) {
        const QVariant bookmark = rows->bookmarkAt(r);
        first = true;
        for (int c : m_columns) {
            if (!first)
                chunk += QLatin1Char(',');
            first = false;
            appendField(chunk, columns.Item(c).CellText(bookmark));
        }
        chunk += kCrLf;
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
