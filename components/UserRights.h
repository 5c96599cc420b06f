#pragma once

// The users of a database and their rights (the matrix is in Rights.h): who
// may do what, checked by the components before every operation, and granted
// by an administrator, never leaving the database without one.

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

    QList<UserEntry> users();
    // Refused when it would leave the database without an administrator.
    // `connections`: the sessions the login may hold at once on a server
    // (none given: what it has, or the default).
    void grant(const QString& login, qint32 mask, std::optional<int> connections = std::nullopt);
    // Why a change that would leave no administrator is refused (the
    // server says the same).
    static QString lastAdministratorMessage();

private:
    SqlSession& m_database;
};

} // namespace velmora
