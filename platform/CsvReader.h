#pragma once

// A CSV file as offices save them from a spreadsheet, read one record at a
// time so that the size of the file never decides the memory used: UTF-8 with
// or without a byte-order mark, or Shift_JIS as Windows has it (CP932,
// decoded as Windows decodes it, so that 0x8160 reads as ～ and 0x5C as a
// backslash, which the Japanese faces draw as a yen sign).
//
// RFC 4180 with a spreadsheet's habits: records end in CR LF, LF or CR; a
// quoted cell may hold commas, doubled quotes and line breaks; a quote inside
// an unquoted cell is taken as written. A record that holds no text at all
// (an empty line, or only commas) is skipped but counted, so that row numbers
// are the rows the spreadsheet shows (the header is row 1).
//
// What cannot be read stops the reading with the row, the column and why: a
// byte that is not of the encoding, a quote that never closes, text after a
// closing quote, a record longer than kMaxRecordBytes, more than kMaxRows
// rows, a file larger than kMaxFileBytes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velmora {

enum class CsvInputEncoding { Utf8, Cp932 };

class CsvReader {
public:
    static constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;
    static constexpr qint64 kMaxRows = 1000000;
    static constexpr qint64 kMaxRecordBytes = qint64(1024) * 1024;

    struct Error {
        qint64 row = 0;  // 0: the file as a whole
        int column = -1; // 0-based; -1: the row as a whole
        QString reason;
    };

    CsvReader(const QString& path, CsvInputEncoding encoding);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Opens the file and reads its header; false with error() set.
    bool open();
    bool isOpen() const { return m_file.isOpen(); }
    const QStringList& header() const { return m_header; }
    const QString& path() const { return m_path; }
    CsvInputEncoding encoding() const { return m_encoding; }

    // The next record's cells; false at the end of the file or when the
    // record cannot be read (then error() is set).
    bool next(QStringList& cells);
    // The row of the record next() returned last.
    qint64 row() const { return m_recordRow; }
    // Back to the first record after the header.
    bool rewind();

    const std::optional<Error>& error() const { return m_error; }
    // The error as one Japanese sentence naming the row and the column.
    QString errorText() const;

    qint64 size() const { return m_size; }
    qint64 position() const { return m_consumed; }

    // Which encoding the start of the file reads as: UTF-8 when it has the
    // mark or reads as valid UTF-8, else CP932.
    static CsvInputEncoding guessEncoding(const QString& path);

private:
    struct Cell;
    bool fail(qint64 row, int column, const QString& reason);
    // The raw cells of the next record; false at the end or on error.
    bool readRecord();
    bool decode(const QByteArray& bytes, QString& text);
    QString encodingReason() const;
    int readByte(); // -1 at the end
    bool refill();

    QString m_path;
    CsvInputEncoding m_encoding;
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_dataStart = 0; // after the mark and the header
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qint64 m_consumed = 0; // bytes taken from the file so far
    bool m_skipLf = false;
    bool m_dataSkipLf = false;
    qint64 m_dataRow = 1; // the header's row
    qint64 m_row = 0;       // rows begun so far
    qint64 m_recordRow = 0; // the row of the record last read
    QList<QByteArray> m_raw;
    QStringList m_header;
    std::optional<Error> m_error;
    struct Converter;
    std::unique_ptr<Converter> m_converter;
};

} // namespace velmora
