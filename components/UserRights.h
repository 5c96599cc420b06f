#pragma once

// The users of a database and their rights (the matrix is in Rights.h): who
// may do what, checked by the components before every operation, and granted
// by an administrator, never leaving the database without one.

#include "SqlEngine.h"

#include <QList>
#include <QString>

namespace velmora {

class SqlSession;

struct UserEntry {
    QString login;
    qint32 rights = 0;
};

class UserRights {
public:
    explicit UserRights(SqlSession& database) : m_database(database) {}

    // Rights of the login the database was opened for (0 when unknown).
    qint32 rights();
    qint32 rightsOf(const QString& login);
    // Throws the refusal unless the rights share a bit with `mask`.
    qint32 requireRights(qint32 mask);
    // The question after `login`'s rights (a row of RIGHTS, or none), and
    // the refusal unless `held` shares a bit with `mask`.
    static SqlStatement rightsQuery(const QString& login);
    static void refuseUnless(qint32 held, qint32 mask);

    QList<UserEntry> users();
    // Refused when it would leave the database without an administrator.
    void grant(const QString& login, qint32 mask);
    // Why a change that would leave no administrator is refused (the
    // server says the same).
    static QString lastAdministratorMessage();

private:
    SqlSession& m_database;
};

} // namespace velmora
