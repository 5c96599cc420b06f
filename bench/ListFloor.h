#pragma once

// The floor a list load is measured against: the same rows read straight
// through SQLite's own API, every cell touched once, nothing kept.

#include <cstdint>
#include <memory>

struct sqlite3;

namespace velmora::bench {

class ListFloor {
public:
    explicit ListFloor(const char* path);
    ~ListFloor();
    ListFloor(const ListFloor&) = delete;
    ListFloor& operator=(const ListFloor&) = delete;

    // Reads every customer as the list does; returns the number of rows and
    // adds what it read to `checksum`, so that nothing is skipped.
    int readCustomers(std::uint64_t& checksum);

private:
    ::sqlite3* m_db = nullptr;
};

} // namespace velmora::bench
