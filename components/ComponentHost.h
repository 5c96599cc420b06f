#pragma once

// Owns the one database connection the components of this process share. It
// is opened on the first creation of a component and reused by every later
// one; when VELMORA_DATABASE names another file, the next creation opens
// that one instead.

#include "Database.h"

#include <memory>
#include <vector>

namespace velmora {

class ComponentHost {
public:
    static ComponentHost& instance();

    // The database for the present environment, opened for the operating
    // system's login. Throws ComponentError when it cannot be opened.
    std::shared_ptr<Database> database();

    // Drops the shared connection; components still alive keep theirs.
    void close();

    // A connection of its own for a list read on another thread (see
    // ListStream), made now when none is free; given back when the read is
    // done, for the next. While a thread has entered one, database() on that
    // thread answers it.
    std::shared_ptr<Database> takeListDatabase();
    void giveBackListDatabase(std::shared_ptr<Database> database);
    static void enterOnThisThread(const std::shared_ptr<Database>& database);

private:
    std::shared_ptr<Database> m_database;
    std::vector<std::shared_ptr<Database>> m_listDatabases; // free ones
};

} // namespace velmora
