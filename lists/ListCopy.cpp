/*
 * Keeps a list's rows in a local SQLite file and reads them back. save() and update() encode the
 * rows on the calling thread into an Encoded, which write() queues for a one-thread pool; load()
 * waits for that queue, checks META against the key and decodes the rows in ID order. A whole copy
 * is built in a second file and renamed over the first, while a patch is one transaction in place,
 * applied only if the stored mark and columns are those it starts from. Failures travel as
 * CopyError to load() or write(), which log them and remove the file concerned.
 */
#include "ListCopy.h"

#include "Logging.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace velmora {

namespace {

// Bumped whenever what the file holds is written otherwise.
constexpr int kFormat = 1;

// These numbers are written into every row, so giving one another meaning needs a new kFormat.
// Null stands alone; the other tags are followed by a value.
enum Tag : quint8 { Null = 0, Integer = 1, Text = 2, Date = 3 };

// Caught in load() and in the writer's task; it must not get out of the task, since an exception
// leaving a pool thread ends the program.
struct CopyError {
    QString what;
};

// One connection to a copy's file, closed with it.
class CopyFile {
public:
    CopyFile(const QString& path, bool create)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error, not a new database. NOMUTEX drops
        // SQLite's own locking, so a connection must stay with one thread at a time; here each is
        // a local of one function.
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) !=
            SQLITE_OK)
            fail(QStringLiteral("open"));
        // When another connection holds the lock, SQLite retries for up to 5000 ms before it
        // reports the file busy.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~CopyFile()
    {
        // Statements go first: sqlite3_close() refuses to close a connection that still has some.
        // Closing also rolls back a transaction left open by an exception.
        for (sqlite3_stmt* statement : std::as_const(m_statements))
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    CopyFile(const CopyFile&) = delete;
    CopyFile& operator=(const CopyFile&) = delete;

    // Call it straight after the failing call, as SQLite keeps only the latest error of a
    // connection. The handle is null when SQLite could not even allocate it.
    [[noreturn]] void fail(const QString& doing) const
    {
        throw CopyError{doing + QStringLiteral(": ") +
                        QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory")};
    }
    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QString::fromLatin1(sql));
    }
    // A statement prepared once for this connection.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(QString::fromLatin1(sql));
        // The connection owns the statement from here on: callers must not finalize it, nor use it
        // once the CopyFile is gone.
        m_statements << statement;
        return statement;
    }
    void done(sqlite3_stmt* statement, const char* doing)
    {
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            fail(QString::fromLatin1(doing));
        // A statement must be reset before it can be bound and run again. Clearing the bindings
        // also drops pointers bound with SQLITE_STATIC, whose bytes may not live as long as the
        // statement.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

private:
    sqlite3* m_db = nullptr;
    QList<sqlite3_stmt*> m_statements;
};

void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 dies when this function
    // returns.
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* statement, int index)
{
    // Copied into a QString at once: SQLite's pointer holds only until the statement's next step
    // or reset.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                             sqlite3_column_bytes(statement, index));
}

// Nine numbers with a space between, in the order markOf() reads them. A new field has to be added
// to both, and to sameData() if it tells of the data.
QString markText(const ChangeMark& m)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(m.customer)
        .arg(m.product)
        .arg(m.stock)
        .arg(m.slip)
        .arg(m.bill)
        .arg(m.payment)
        .arg(m.rights)
        .arg(m.generation)
        .arg(m.notices);
}

std::optional<ChangeMark> markOf(const QString& text)
{
    // Anything but nine whole numbers gives nothing. A META without a mark comes here as an empty
    // text, which splits into one part and so fails too.
    const QStringList parts = text.split(u' ');
    if (parts.size() != 9)
        return std::nullopt;
    QList<qint64> n;
    for (const QString& part : parts) {
        bool ok = false;
        n << part.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    ChangeMark m;
    m.customer = n[0];
    m.product = n[1];
    m.stock = n[2];
    m.slip = n[3];
    m.bill = n[4];
    m.payment = n[5];
    m.rights = qint32(n[6]);
    m.generation = n[7];
    m.notices = n[8];
    return m;
}

// Gives name:type pairs joined by commas, such as "ID:2,NAME:10". load() cuts at the last colon of
// each part, so a name may contain a colon but not a comma.
QString columnsText(const QList<ColumnInfo>& columns)
{
    QStringList parts;
    for (const ColumnInfo& column : columns)
        parts << column.name + u':' + QString::number(column.type);
    return parts.join(u',');
}

// Unsigned LEB128, and signed numbers zigzagged into it.
void putVarint(QByteArray& out, quint64 value)
{
    // Seven bits a byte, lowest first, the top bit saying that more follow. 300 becomes 0xAC (its
    // low bits 0x2C with 0x80), then 0x02.
    while (value >= 0x80) {
        out.append(char(value | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

void putSigned(QByteArray& out, qint64 value)
{
    // Zigzag puts the sign in the lowest bit, so small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3, and -3 becomes 5.
    putVarint(out, (quint64(value) << 1) ^ quint64(value >> 63));
}

// Walks over bytes it does not own, from `at` up to but not including `end`; they must stay in
// place while it reads.
struct Reader {
    const uchar* at;
    const uchar* end;
    quint64 varint()
    {
        quint64 value = 0;
        // Shifts 0, 7 and so on to 63 allow ten bytes, enough for 64 bits. A tenth byte that still
        // announces another is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at == end)
                throw CopyError{QStringLiteral("a row ends early")};
            const uchar byte = *at++;
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw CopyError{QStringLiteral("a number runs on")};
    }
    qint64 signedValue()
    {
        const quint64 v = varint();
        // Undoes putSigned(): 5 gives 2 from the shift and -1 from the low bit, and 2 ^ -1 is -3.
        return qint64(v >> 1) ^ -qint64(v & 1);
    }
};

// The cells of the row at `position`, one tag and value each.
QByteArray encodeRow(const RowSet& rows, int position)
{
    // Each cell adds at least its tag, so a row with columns is never empty. Encoded relies on
    // that: an empty array there means the row is gone.
    QByteArray out;
    for (int c = 0; c < rows.columnCount(); ++c) {
        const QVariant value = rows.value(position, c);
        // Tested before the type, so that a null text or date comes back as null and not as an
        // empty or odd value.
        if (!value.isValid() || value.isNull()) {
            out.append(char(Null));
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            out.append(char(Integer));
            putSigned(out, value.toLongLong());
            break;
        case QMetaType::QDateTime:
            out.append(char(Date));
            // Only the moment is kept, in milliseconds since 1970 UTC; the time zone of the value
            // is not.
            putSigned(out, value.toDateTime().toMSecsSinceEpoch());
            break;
        // Every other type is kept as its text, with the length in bytes, not characters, ahead of
        // it.
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            out.append(char(Text));
            putVarint(out, quint64(utf8.size()));
            out.append(utf8);
        }
        }
    }
    return out;
}

void decodeRow(RowSet& rows, const void* data, int bytes)
{
    // Cells carry no column names: the row set must have the very columns the row was encoded
    // with, in the same order. Too few or too many bytes throw.
    Reader in{static_cast<const uchar*>(data), static_cast<const uchar*>(data) + bytes};
    for (int c = 0; c < rows.columnCount(); ++c) {
        if (in.at == in.end)
            throw CopyError{QStringLiteral("a row ends early")};
        switch (*in.at++) {
        case Null:
            rows.addNull();
            break;
        case Integer:
            rows.addInteger(in.signedValue());
            break;
        case Date:
            rows.addDateTime(in.signedValue());
            break;
        case Text: {
            const quint64 size = in.varint();
            // Measured against what is left before the pointer moves: a length of 10 with 4 bytes
            // remaining throws instead of reading beyond the row.
            if (size > quint64(in.end - in.at))
                throw CopyError{QStringLiteral("a text runs past its row")};
            rows.addText(QByteArrayView(in.at, qsizetype(size)));
            in.at += size;
            break;
        }
        default:
            throw CopyError{QStringLiteral("a cell of an unknown kind")};
        }
    }
    if (in.at != in.end)
        throw CopyError{QStringLiteral("a row runs on")};
    rows.endRow();
}

void removeFiles(const QString& path)
{
    // The empty suffix is the file itself. The others are SQLite's side files, which must not stay
    // behind to be applied to a later file of the same name. Removing one that is absent does no
    // harm.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// Made for the owner alone, before SQLite opens it: its own default lets
// others read.
void createPrivate(const QString& path)
{
    // The mode given to open() counts only for a file it creates, and the umask can narrow it;
    // fchmod() then sets exactly 0600 either way.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw CopyError{QStringLiteral("cannot create ") + path};
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies no list has opened or written for a month: of a database or a
// login this PC no longer uses, kept for nobody.
void pruneFolder(const QString& folder)
{
    // Age goes by the modification time, which load() renews too. On 31 March, files last touched
    // before the same hour of 1 March go.
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-ListCopy::kKeptDays);
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.sqlite")}, QDir::Files);
    for (const QFileInfo& file : files)
        if (file.lastModified().toUTC() < before)
            removeFiles(file.filePath());
}

// An INTEGER PRIMARY KEY is SQLite's own row number, so ID order is the table's order and INSERT
// OR REPLACE overwrites the row with the same ID.
const char* const kTables = "CREATE TABLE IF NOT EXISTS META (NAME TEXT PRIMARY KEY, VALUE TEXT);"
                            "CREATE TABLE IF NOT EXISTS ROWS (ID INTEGER PRIMARY KEY, CELLS BLOB)";

} // namespace

// Holds all that a write needs from the list, encoded beforehand, so that the writer thread never
// touches a RowSet its owner may be changing.
struct ListCopy::Encoded {
    bool whole = false; // replaces the copy; else patches it from `from`
    ChangeMark from, to;
    QString columns;
    QList<std::pair<qint64, QByteArray>> rows; // an empty row: gone
};

ListCopy::ListCopy(Key key, QString folder)
    : m_key(std::move(key)), m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
{
    // The line breaks keep the parts apart: "ab" with "c" must not hash like "a" with "bc". The
    // layout is left out, so a copy of another layout is found under the same path, refused by
    // load() and removed.
    const QByteArray who = (m_key.database + u'\n' + m_key.login + u'\n' + m_key.list).toUtf8();
    m_path = m_folder + QStringLiteral("/") +
             QString::fromLatin1(
                 QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex().left(40)) +
             QStringLiteral(".sqlite");
    // A single thread runs the writes in the order they were handed over, so an update finds the
    // mark that the write before it left.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
}

ListCopy::~ListCopy()
{
    // Queued tasks use this object's members and must end before those go.
    wait();
}

QString ListCopy::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/lists");
}

bool ListCopy::sameData(const ChangeMark& a, const ChangeMark& b)
{
    // A patch in write() still applies when the stored mark differs from its starting mark in
    // notices alone.
    return a.customer == b.customer && a.product == b.product && a.stock == b.stock &&
           a.slip == b.slip && a.bill == b.bill && a.payment == b.payment && a.rights == b.rights &&
           a.generation == b.generation;
}

void ListCopy::wait()
{
    m_writer.waitForDone();
}

void ListCopy::discard()
{
    // Without waiting, a queued save could put the file back just after its removal. An update
    // handed over later finds no file and does nothing.
    wait();
    removeFiles(m_path);
}

std::optional<ListCopy::Kept> ListCopy::load()
{
    wait();
    QFileInfo info(m_path);
    if (!info.exists())
        return std::nullopt;
    try {
        // Another's file, or one others could have read or changed: not ours to trust.
        if (info.ownerId() != ::getuid() ||
            (info.permissions() &
             (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)))
            throw CopyError{QStringLiteral("the file is not the user's own")};
        CopyFile file(m_path, false);
        sqlite3_stmt* meta = file.prepare("SELECT NAME, VALUE FROM META");
        QHash<QString, QString> values;
        int rc;
        while ((rc = sqlite3_step(meta)) == SQLITE_ROW)
            values.insert(columnText(meta, 0), columnText(meta, 1));
        if (rc != SQLITE_DONE)
            file.fail(QStringLiteral("reading its description"));
        const auto expect = [&](const char* name, const QString& want) {
            if (values.value(QString::fromLatin1(name)) != want)
                throw CopyError{QStringLiteral("another %1").arg(QLatin1String(name))};
        };
        // Format and layout are not part of the file's name, so a copy from a program with others
        // is caught here.
        expect("format", QString::number(kFormat));
        expect("database", m_key.database);
        expect("layout", m_key.layout);
        expect("login", m_key.login);
        expect("list", m_key.list);
        const std::optional<ChangeMark> mark = markOf(values.value(QStringLiteral("mark")));
        if (!mark)
            throw CopyError{QStringLiteral("no mark")};
        QList<ColumnInfo> columns;
        for (const QString& part :
             values.value(QStringLiteral("columns")).split(u',', Qt::SkipEmptyParts)) {
            // "NAME:10" splits into NAME and 10. A part without a colon, or with nothing before
            // it, gives a position of 0 or less and is refused.
            const qsizetype colon = part.lastIndexOf(u':');
            bool ok = false;
            const int type = part.mid(colon + 1).toInt(&ok);
            if (colon <= 0 || !ok)
                throw CopyError{QStringLiteral("unreadable columns")};
            columns << ColumnInfo{part.left(colon), type};
        }
        if (columns.isEmpty())
            throw CopyError{QStringLiteral("no columns")};
        auto rows = std::make_unique<RowSet>(columns);
        sqlite3_stmt* count = file.prepare("SELECT COUNT(*) FROM ROWS");
        if (sqlite3_step(count) != SQLITE_ROW)
            file.fail(QStringLiteral("counting its rows"));
        rows->reserve(int(sqlite3_column_int64(count, 0)));
        // ID order is what Kept promises. Each blob must be decoded before the next step, which
        // ends its memory.
        sqlite3_stmt* read = file.prepare("SELECT CELLS FROM ROWS ORDER BY ID");
        while ((rc = sqlite3_step(read)) == SQLITE_ROW)
            decodeRow(*rows, sqlite3_column_blob(read, 0), sqlite3_column_bytes(read, 0));
        if (rc != SQLITE_DONE)
            file.fail(QStringLiteral("reading its rows"));
        // Opened now: kept as long as one written now.
        ::utime(QFile::encodeName(m_path).constData(), nullptr);
        return Kept{std::move(rows), *mark};
    } catch (const CopyError& error) {
        qCWarning(lcDb).noquote() << "list copy" << m_path << "discarded:" << error.what;
    } catch (const ComponentError& error) {
        qCWarning(lcDb).noquote() << "list copy" << m_path << "discarded:" << error.description();
    }
    // Reached only from the two handlers. The connection was closed as the exception left the
    // block, so no open handle of this call remains on the file.
    removeFiles(m_path);
    return std::nullopt;
}

void ListCopy::save(const RowSet& rows, const ChangeMark& mark)
{
    auto encoded = std::make_shared<Encoded>();
    encoded->whole = true;
    encoded->to = mark;
    encoded->columns = columnsText(rows.columns());
    const int idColumn = rows.columnIndex(QStringLiteral("ID"));
    // Rows are stored and patched by ID, so a list without that column is not kept. Should two
    // rows share an ID, the later one replaces the earlier in the file.
    if (idColumn < 0)
        return;
    encoded->rows.reserve(rows.RecordCount());
    for (int p = 0; p < rows.RecordCount(); ++p)
        encoded->rows.append({rows.value(p, idColumn).toLongLong(), encodeRow(rows, p)});
    write(std::move(encoded));
}

void ListCopy::update(const RowSet& rows, const QList<qint64>& ids, const ChangeMark& from,
                      const ChangeMark& to)
{
    auto encoded = std::make_shared<Encoded>();
    encoded->from = from;
    encoded->to = to;
    encoded->columns = columnsText(rows.columns());
    const int idColumn = rows.columnIndex(QStringLiteral("ID"));
    if (idColumn < 0)
        return;
    for (const qint64 id : ids) {
        // `rows` must already show the state at `to`: an ID it no longer holds gets an empty
        // array, which write() turns into a delete.
        const int p = rows.positionOfId(idColumn, id);
        encoded->rows.append({id, p < 0 ? QByteArray() : encodeRow(rows, p)});
    }
    write(std::move(encoded));
}

void ListCopy::write(std::shared_ptr<Encoded> encoded)
{
    m_writer.start([this, encoded = std::move(encoded)] {
        // The new file lies in the same folder because rename() can replace a file in one step
        // only within one file system.
        const QString path = encoded->whole ? m_path + QStringLiteral(".new") : m_path;
        try {
            if (encoded->whole) {
                if (!QDir().mkpath(m_folder))
                    throw CopyError{QStringLiteral("cannot make the folder")};
                QFile::setPermissions(m_folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                removeFiles(path);
                // CopyFile does not create files here, so this must come first; SQLite takes an
                // empty file as an empty database.
                createPrivate(path);
            } else if (!QFile::exists(m_path)) {
                return; // the copy went (discarded, or never made): nothing to patch
            }
            {
                CopyFile file(path, false);
                // A new file is built whole and then put in place; a patch is
                // one transaction on the file in place.
                file.exec(encoded->whole ? "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"
                                         : "PRAGMA synchronous = FULL");
                // IMMEDIATE takes the write lock at once, so no other connection can change the
                // mark between the check below and the commit.
                file.exec("BEGIN IMMEDIATE");
                file.exec(kTables);
                if (!encoded->whole) {
                    sqlite3_stmt* at =
                        file.prepare("SELECT NAME, VALUE FROM META WHERE NAME IN ('mark', "
                                     "'columns') ORDER BY NAME");
                    QString columns, mark;
                    while (sqlite3_step(at) == SQLITE_ROW)
                        (columnText(at, 0) == QLatin1String("mark") ? mark : columns) =
                            columnText(at, 1);
                    const std::optional<ChangeMark> stored = markOf(mark);
                    // If two windows both patch from stock mark 5 and one has already moved the
                    // file to 6, the other's patch stops here.
                    if (!stored || !sameData(*stored, encoded->from) ||
                        columns != encoded->columns) {
                        // Not the copy these changes follow on from: leave it.
                        file.exec("ROLLBACK");
                        return;
                    }
                }
                sqlite3_stmt* put =
                    file.prepare("INSERT OR REPLACE INTO ROWS (ID, CELLS) VALUES (?, ?)");
                sqlite3_stmt* gone = file.prepare("DELETE FROM ROWS WHERE ID = ?");
                for (const auto& [id, cells] : std::as_const(encoded->rows)) {
                    if (cells.isEmpty()) {
                        sqlite3_bind_int64(gone, 1, id);
                        file.done(gone, "removing a row");
                    } else {
                        sqlite3_bind_int64(put, 1, id);
                        // SQLITE_STATIC spares a copy of the cells: they belong to `encoded`,
                        // which outlives the step in done().
                        sqlite3_bind_blob(put, 2, cells.constData(), int(cells.size()),
                                          SQLITE_STATIC);
                        file.done(put, "writing a row");
                    }
                }
                sqlite3_stmt* meta =
                    file.prepare("INSERT OR REPLACE INTO META (NAME, VALUE) VALUES (?, ?)");
                // Written in the same transaction as the rows: a patch cut short leaves the old
                // rows with the old mark, never one without the other.
                const std::pair<const char*, QString> described[] = {
                    {"format", QString::number(kFormat)},
                    {"database", m_key.database},
                    {"layout", m_key.layout},
                    {"login", m_key.login},
                    {"list", m_key.list},
                    {"columns", encoded->columns},
                    {"mark", markText(encoded->to)},
                };
                for (const auto& [name, value] : described) {
                    sqlite3_bind_text(meta, 1, name, -1, SQLITE_STATIC);
                    bindText(meta, 2, value);
                    file.done(meta, "describing the copy");
                }
                file.exec("COMMIT");
            }
            if (encoded->whole) {
                // The file was written without syncing, so its contents must reach the disk before
                // it takes the copy's name. The connection is closed by now, which the rename
                // needs as well.
                syncFile(path);
                // No journal of the old file may meet the new one.
                for (const char* suffix : {"-journal", "-wal", "-shm"})
                    QFile::remove(m_path + QLatin1String(suffix));
                if (::rename(QFile::encodeName(path).constData(),
                             QFile::encodeName(m_path).constData()) != 0)
                    throw CopyError{QStringLiteral("cannot put the new copy in place")};
                pruneFolder(m_folder);
            }
        } catch (const CopyError& error) {
            qCWarning(lcDb).noquote() << "list copy" << m_path << "not written:" << error.what;
            // A whole write that fails gives up the new file and leaves the copy's own file; a
            // failed patch removes the copy, and the next load() finds nothing.
            removeFiles(path);
            if (!encoded->whole)
                removeFiles(m_path);
        }
    });
}

} // namespace velmora
