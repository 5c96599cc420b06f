#pragma once

// Names for a test's other users that never turn out to be the login running
// the tests: a test that grants "tanaka" rights as somebody else must not
// grant them to itself on a machine where the user is tanaka.

#include "OsLogin.h"

#include <QString>

namespace velmora::test {

// `name`, or, when that is this process's own login, a name made from it that
// cannot be.
inline QString otherLogin(const QString& name)
{
    if (name.compare(osLoginName(), Qt::CaseInsensitive) != 0)
        return name;
    return name + QStringLiteral("-other");
}

} // namespace velmora::test
