#include "ListFloor.h"

#include <sqlite3.h>
#include <stdexcept>

namespace velmora::bench {

namespace {

// The columns, their order and the order of the rows of GetCustomerList.
const char kCustomerSql[] =
    "SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, "
    "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG FROM CUSTOMER ORDER BY ID";

} // namespace

ListFloor::ListFloor(const char* path, const QStringList& setup)
{
    if (sqlite3_open_v2(path, &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    for (const QString& statement : setup)
        if (sqlite3_exec(m_db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
}

ListFloor::~ListFloor()
{
    sqlite3_close(m_db);
}

int ListFloor::readCustomers(std::uint64_t& checksum)
{
    return read(kCustomerSql, checksum);
}

int ListFloor::read(const char* sql, std::uint64_t& checksum)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                checksum += std::uint64_t(sqlite3_column_int64(stmt, i));
                break;
            case SQLITE_NULL:
                break;
            default: {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                const int bytes = sqlite3_column_bytes(stmt, i);
                checksum += std::uint64_t(bytes) + (bytes > 0 ? text[bytes - 1] : 0);
            }
            }
        }
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

} // namespace velmora::bench
