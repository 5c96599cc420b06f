#pragma once

// The shared engine: a PostgreSQL server through libpq. Statements keep the
// operations' '?' placeholders; values go as text parameters, never into the
// statement's text, and rows come back as text read cell by cell.

#include "SqlConnection.h"

#include <functional>
#include <optional>

struct pg_conn;

namespace velmora {

// Asked when the server wants a password that none of libpq's own means
// (peer, ~/.pgpass, PGPASSFILE, GSSAPI, certificates) supplied. Gets the user
// name libpq would log in as and the server's name; gives the user name and
// password to try, or nothing when the user cancelled. The application
// registers a log-in window; the components have none.
struct PasswordRequest {
    QString user;
    QString server;
    QString reason; // empty on the first asking, else why the last one failed
};
struct Credentials {
    QString user;
    QString password;
};
using PasswordProvider = std::function<std::optional<Credentials>(const PasswordRequest&)>;

class PgConnection : public SqlConnection {
public:
    // Connects to `uri` (everything libpq accepts); throws SqlError
    // (CannotOpen with the server's own reason).
    explicit PgConnection(const QString& uri);
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    QString engine() const override { return QStringLiteral("postgresql"); }
    std::unique_ptr<SqlCursor> execute(const QString& sql, const QVariantList& values) override;

    // The role the server authenticated this connection as.
    QString sessionUser();
    pg_conn* handle() const { return m_connection; }

    // '?' placeholders outside quotes become $1, $2 … in order.
    static QByteArray numberPlaceholders(const QString& sql);
    // `name` as a quoted identifier, safe to put into a statement.
    static QString quoteIdentifier(const QString& name);

    static void setPasswordProvider(PasswordProvider provider);
    // Forgets the passwords kept for this session.
    static void forgetPasswords();

private:
    pg_conn* m_connection = nullptr;
};

} // namespace velmora
