#pragma once

// The floor a list load is measured against: the same rows read straight
// through SQLite's own API, every cell touched once, nothing kept.

#include <QStringList>
#include <cstdint>
#include <memory>

struct sqlite3;

namespace velmora::bench {

class ListFloor {
public:
    // Opens the database read-only and runs `setup` on the connection first,
    // where the floor must read as a component's connection does.
    explicit ListFloor(const char* path, const QStringList& setup = {});
    ~ListFloor();
    ListFloor(const ListFloor&) = delete;
    ListFloor& operator=(const ListFloor&) = delete;

    // Reads every customer as the list does; returns the number of rows and
    // adds what it read to `checksum`, so that nothing is skipped.
    int readCustomers(std::uint64_t& checksum);

    // Every cell of every row of `sql` touched once; returns the row count
    // and adds what it read to `checksum`.
    int read(const char* sql, std::uint64_t& checksum);

private:
    ::sqlite3* m_db = nullptr;
};

} // namespace velmora::bench
