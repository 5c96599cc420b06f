#include "ListFloor.h"

#include "SqlCustomer.h"

#include <sqlite3.h>
#include <stdexcept>

namespace velmora::bench {

namespace {

// The columns, their order and the order of the rows of GetCustomerList.
const char kCustomerSql[] =
    "SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, "
    "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG FROM CUSTOMER ORDER BY ID";

int digits(const unsigned char* s, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (s[i] - '0');
    return value;
}

// "yyyy-MM-dd HH:mm:ss" as wall-clock milliseconds since the epoch.
std::int64_t msecsOf(const unsigned char* s)
{
    int y = digits(s, 0, 4);
    const int m = digits(s, 5, 2), d = digits(s, 8, 2);
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = std::int64_t(era) * 146097 + doe - 719468;
    const int seconds = digits(s, 11, 2) * 3600 + digits(s, 14, 2) * 60 + digits(s, 17, 2);
    return (days * 86400 + seconds) * 1000;
}

} // namespace

ListFloor::ListFloor(const char* path)
{
    if (sqlite3_open_v2(path, &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
}

ListFloor::~ListFloor()
{
    sqlite3_close(m_db);
}

int ListFloor::readCustomers(std::uint64_t& checksum)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, kCustomerSql, -1, &stmt, nullptr) != SQLITE_OK)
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

std::unique_ptr<RowSet> ListFloor::readCustomerRows()
{
    using namespace FieldType;
    auto rows = std::make_unique<RowSet>(SqlCustomer::listColumns());
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, kCustomerSql, -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    const int columns = rows->columnCount();
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                rows->addNull();
                continue;
            }
            switch (rows->columns()[i].type) {
            case Integer:
            case Boolean:
                rows->addInteger(sqlite3_column_int64(stmt, i));
                break;
            case DateTime: {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                if (sqlite3_column_bytes(stmt, i) >= 19)
                    rows->addDateTime(msecsOf(text));
                else
                    rows->addNull();
                break;
            }
            default: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                rows->addText(QByteArrayView(text, sqlite3_column_bytes(stmt, i)));
            }
            }
        }
        rows->endRow();
    }
    sqlite3_finalize(stmt);
    return rows;
}

} // namespace velmora::bench
