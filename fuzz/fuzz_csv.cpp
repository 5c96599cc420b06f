// The CSV reader on any bytes, in either encoding: no crash or undefined
// behaviour; reading again from the first record gives the same records and
// the same error; and a UTF-8 file read without error, written back with
// every cell quoted, reads as the same header and records.

#include "CsvReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

using namespace velmora;

namespace {

QString pathFor(const char* name)
{
    static QTemporaryDir folder;
    return folder.filePath(QString::fromLatin1(name));
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

struct Read {
    bool opened = false;
    QStringList header;
    QList<QStringList> records;
    QString error;
};

Read readAll(CsvReader& reader, bool open)
{
    Read r;
    r.opened = open ? reader.open() : reader.rewind();
    if (!r.opened) {
        r.error = reader.errorText();
        return r;
    }
    r.header = reader.header();
    QStringList cells;
    while (reader.next(cells)) {
        if (reader.row() < 2)
            std::abort();
        r.records << cells;
    }
    r.error = reader.errorText();
    return r;
}

QByteArray quoted(const QStringList& cells)
{
    QStringList out;
    for (QString cell : cells)
        out << u'"' + cell.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return out.join(u',').toUtf8() + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto encoding = data[0] & 1 ? CsvInputEncoding::Cp932 : CsvInputEncoding::Utf8;
    const QString path = pathFor("input.csv");
    write(path, QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));

    CsvReader reader(path, encoding);
    const Read first = readAll(reader, true);
    if (!first.opened)
        return 0;
    const Read again = readAll(reader, false);
    if (again.header != first.header || again.records != first.records ||
        again.error != first.error)
        std::abort();

    if (encoding != CsvInputEncoding::Utf8 || !first.error.isEmpty())
        return 0;
    QByteArray written = quoted(first.header);
    for (const QStringList& record : first.records)
        written += quoted(record);
    const QString back = pathFor("back.csv");
    write(back, written);
    CsvReader rereader(back, CsvInputEncoding::Utf8);
    const Read reread = readAll(rereader, true);
    if (!reread.error.isEmpty() || reread.header != first.header || reread.records != first.records)
        std::abort();
    return 0;
}
