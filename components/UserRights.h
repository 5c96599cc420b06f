#pragma once

// The users of a database and their rights (the matrix is in Rights.h): who
// may do what, checked by the components before every operation, and granted
// by an administrator, never leaving the database without one.

#include "SqlEngine.h"

#include <QList>
#include <QString>
#include <optional>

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
    // Whether the database knows `login` as a user (an administrator sees
    // every login; anyone else only their own).
    bool exists(const QString& login);
    // Refused when it would leave the database without an administrator.
    // `connections`: the sessions the login may hold at once on a server
    // (none given: what it has, or the default).
    void grant(const QString& login, qint32 mask, std::optional<int> connections = std::nullopt);
    // Takes `login` off the users; refused for the last administrator and
    // for a login that is not there. A server's role stays (other databases
    // may use it); without a row here it may do nothing in this office.
    void revoke(const QString& login);
    // Why a change or a removal that would leave no administrator is
    // refused (the server says the same).
    static QString lastAdministratorMessage();

private:
    SqlSession& m_database;
};

} // namespace velmora
