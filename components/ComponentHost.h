#pragma once

// Owns the one database connection the components of this process share. It
// is opened on the first creation of a component and reused by every later
// one; when VELMORA_DATABASE names another file, the next creation opens
// that one instead.

#include "Database.h"

#include <memory>

namespace velmora {

class ComponentHost {
public:
    static ComponentHost& instance();

    // The database for the present environment, opened for the operating
    // system's login. Throws ComponentError when it cannot be opened.
    std::shared_ptr<Database> database();

    // Drops the shared connection; components still alive keep theirs.
    void close();

private:
    std::shared_ptr<Database> m_database;
};

} // namespace velmora
