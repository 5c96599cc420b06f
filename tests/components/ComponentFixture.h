#pragma once

// A fresh database, created by the administrator "kanri", with helpers to act
// as other users on the same database and to pin the clock.
//
// The same tests run on both engines: a SQLite file in a temporary folder, or,
// when VELMORA_TEST_POSTGRES names the socket folder of the test cluster
// (scripts/start-postgres.sh), a database of its own on that server, made by
// velmora-admin init's own code. On the server "kanri" owns the database;
// every other login is a role of its own, as in an office.

#include "Clock.h"
#include "ComponentError.h"
#include "Conversions.h"
#include "Database.h"
#include "Logins.h"
#include "PgConnection.h"
#include "PgSchema.h"
#include "Schema.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlUtility.h"
#include "UserRights.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

namespace velmora::test {

inline const QString kAdmin = otherLogin(QStringLiteral("kanri"));
inline const QString kDenied = QStringLiteral("この操作を行う権限がありません");

// The test cluster's socket folder, when these tests run on PostgreSQL.
inline QString postgresSocket()
{
    return qEnvironmentVariable("VELMORA_TEST_POSTGRES");
}

inline bool onPostgres()
{
    return !postgresSocket().isEmpty();
}

// A URI for `database` on the test cluster as `user`.
inline QString postgresUri(const QString& database, const QString& user)
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3")
        .arg(database, QString::fromUtf8(QUrl::toPercentEncoding(postgresSocket())),
             QString::fromUtf8(QUrl::toPercentEncoding(user)));
}

// The cluster's superuser, for what only it may do (databases, roles).
inline std::unique_ptr<PgConnection> postgresSuperuser()
{
    return std::make_unique<PgConnection>(
        postgresUri(QStringLiteral("postgres"), QStringLiteral("postgres")));
}

// Creates login role `name` unless it exists (tests run side by side).
// Sessions a test login may hold at once on the test cluster.
inline constexpr int kTestConnections = 500;

inline void ensureLoginRole(PgConnection& superuser, const QString& name,
                            const QString& options = {})
{
    auto exists = [&] {
        return Query(superuser.execute(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"),
                                       {name}))
            .next();
    };
    // The suites share the cluster's roles and run side by side: a login's
    // bound on its sessions (grant gives one) is an office's, not theirs.
    const auto unbound = [&] {
        const auto limit = [&] {
            Query q(superuser.execute(
                QStringLiteral("SELECT rolconnlimit FROM pg_roles WHERE rolname = ?"), {name}));
            return q.next() ? q.value(0).toInt() : -1;
        };
        // Another suite may be setting the same role at this very moment.
        for (int attempt = 0; limit() != kTestConnections; ++attempt) {
            try {
                superuser.execute(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2")
                                      .arg(PgConnection::quoteIdentifier(name))
                                      .arg(kTestConnections),
                                  {});
            } catch (const SqlError&) {
                if (attempt >= 20)
                    throw;
            }
        }
    };
    if (exists())
        return unbound();
    try {
        superuser.execute(QStringLiteral("CREATE ROLE %1 LOGIN %2")
                              .arg(PgConnection::quoteIdentifier(name), options),
                          {});
    } catch (const SqlError&) {
        if (!exists())
            throw;
    }
    unbound();
}

// Skips the suite when it should run on PostgreSQL and the cluster is not
// there (the start script says why).
#define VELMORA_REQUIRE_ENGINE()                                                                   \
    do {                                                                                           \
        if (::velmora::test::onPostgres()) {                                                       \
            try {                                                                                  \
                ::velmora::test::postgresSuperuser();                                              \
            } catch (const ::velmora::ComponentError& e_) {                                        \
                QSKIP(qPrintable(QStringLiteral("the PostgreSQL test cluster is not running "      \
                                                "(scripts/start-postgres.sh): ") +                 \
                                 e_.description()));                                               \
            }                                                                                      \
        }                                                                                          \
    } while (false)

class ComponentFixture {
public:
    ComponentFixture()
    {
        if (onPostgres()) {
            static QAtomicInt serial;
            m_serverDatabase = QStringLiteral("velmora_test_%1_%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(serial.fetchAndAddRelaxed(1));
            auto superuser = postgresSuperuser();
            ensureLoginRole(*superuser, kAdmin, QStringLiteral("CREATEROLE"));
            // One of that name is left by a suite that crashed under the
            // same process ID earlier: no live suite owns it.
            superuser->execute(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDatabase),
                {});
            superuser->execute(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                                   .arg(m_serverDatabase, PgConnection::quoteIdentifier(kAdmin)),
                               {});
            m_path = postgresUri(m_serverDatabase, kAdmin);
            Schema::createOnServer(m_path);
        } else {
            m_path = m_dir.path() + QStringLiteral("/velmora.sqlite");
        }
        m_admin = std::make_shared<Database>(m_path, kAdmin);
        pinClock(QDate(2026, 5, 1), QTime(9, 0));
    }
    ~ComponentFixture()
    {
        setClockForTesting({});
        m_admin.reset();
        if (!m_serverDatabase.isEmpty()) {
            try {
                postgresSuperuser()->execute(
                    QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDatabase),
                    {});
            } catch (const ComponentError& e) {
                qWarning("could not drop %s: %s", qPrintable(m_serverDatabase),
                         qPrintable(e.description()));
            }
        }
    }

    // Where the database is: a file, or the administrator's URI.
    const QString& path() const { return m_path; }
    std::shared_ptr<Database> admin() const { return m_admin; }
    // The server database's name; empty on SQLite.
    const QString& serverDatabase() const { return m_serverDatabase; }

    // Where `login` connects to this database.
    QString locationFor(const QString& login) const
    {
        return onPostgres() ? postgresUri(m_serverDatabase, login) : m_path;
    }

    // The same database, opened as `login` (on the server: a login role of
    // that name, with no rights granted).
    std::shared_ptr<Database> open(const QString& login)
    {
        if (onPostgres())
            ensureLoginRole(*postgresSuperuser(), login);
        return std::make_shared<Database>(locationFor(login), login);
    }

    // The same database, opened as `login` after the administrator granted
    // it `rights`.
    std::shared_ptr<Database> as(const QString& login, qint32 rights)
    {
        UserRights(*m_admin).grant(login, rights);
        return open(login);
    }

    // Pins the clock of the components and, on the server, the database's
    // own clock that writes the stamps.
    void pinClock(QDate date, QTime time)
    {
        m_now = conv::makeDateTime(date, time);
        setClockForTesting([this] { return m_now; });
        if (onPostgres())
            m_admin->run(pgschema::pinClockStatement(), {m_admin->toDatabase(m_now)});
    }
    QDateTime now() const { return m_now; }
    // Back to the real clock, on both sides.
    void unpinClock()
    {
        m_now = {};
        setClockForTesting({});
        if (onPostgres())
            m_admin->run(pgschema::pinClockStatement(), {QVariant()});
    }

    // Shipments only come from slips; tests write them as the admin tool does.
    qint32 addShipment(qint32 productId, const QString& date, qint32 quantity, bool confirmed,
                       qint32 slipId, bool deleted = false)
    {
        const QVariant stamp = m_admin->now();
        return m_admin->insert(
            QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, "
                           "DUEDATE, SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?)"),
            {productId, date, -quantity, confirmed ? 1 : 0, confirmed ? stamp : QVariant(), slipId,
             kAdmin, stamp, kAdmin, stamp, deleted ? 1 : 0});
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_serverDatabase;
    std::shared_ptr<Database> m_admin;
    QDateTime m_now;
};

// The description of the ComponentError `f` throws; fails the test when it
// throws nothing.
#define VELMORA_ERROR_OF(expression, description)                                                  \
    do {                                                                                           \
        bool thrown_ = false;                                                                      \
        try {                                                                                      \
            expression;                                                                            \
        } catch (const ::velmora::ComponentError& e_) {                                            \
            thrown_ = true;                                                                        \
            (description) = e_.description();                                                      \
        }                                                                                          \
        QVERIFY2(thrown_, "expected a ComponentError from " #expression);                          \
    } while (false)

inline QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return conv::makeDateTime(QDate(y, m, d), QTime(h, min, s));
}

} // namespace velmora::test
