#pragma once

// One open VelmoraUI database on behalf of one login: opened through the
// engine that serves its location, its schema checked (made for a new file,
// brought up to date for an older one), and its login's rights read for the
// operations. The session below it (SqlSession) is what Schema and
// UserRights work on; this class sits above all three.
//
// Production opens it through ComponentHost with the operating system's
// login; tests and tools may open it with any login to act as that user.

#include "Rights.h"
#include "SqlSession.h"

#include <QElapsedTimer>
#include <QString>
#include <optional>

namespace velmora {

class Database : public SqlSession {
public:
    // Opens `path` for `login`, creating the file (readable by its owner
    // only), our default folder and the schema when no file is there, and
    // migrating an older schema. Opening takes no write lock unless the
    // schema must change. Throws ComponentError when the file cannot be
    // opened or is not ours.
    // `location` is a SQLite file, or a postgresql:// (postgres://) URI of a
    // shared server (see DatabaseLocation).
    Database(const QString& location, const QString& login, OpenOptions options = {});
    ~Database() override;

    // True when this open created the schema.
    bool created() const { return m_created; }

    // The operations' rights checks, as UserRights states them.
    qint32 rights();
    // Throws the refusal unless the rights share a bit with `mask`. Inside
    // a transaction on a server the rights are read with the transaction's
    // next statement, in its round trip, and the refusal comes from that
    // statement's call (or from the commit) before any other error of it and
    // before anything is kept.
    void requireRights(qint32 mask);
    // Reading needs any right at all: the rights held, read now.
    qint32 requireReader();
    // The same where the rights held do not matter, as requireRights().
    void requireReading() { requireRights(~0); }
    // A list's `condition` on its rows, waived for a login whose rights
    // share a bit with `mask` (deleted rows for those who may see them):
    // decided in the list's own statement, with the login appended to
    // `values`, rather than by a question of its own.
    QString unlessRights(qint32 mask, const QString& condition, QVariantList& values) const;

private:
    Database(const SqlEngine& engine, SqlEngine::Opened opened, const QString& location,
             const QString& login, const OpenOptions& options);
    // Opens the connection through `engine`, a new file with its whole
    // schema written before it is put in place.
    static SqlEngine::Opened openThrough(const SqlEngine& engine, const QString& location,
                                         const QString& login, const OpenOptions& options);

    bool m_created = false;
    // On a server, the rights read with the opening, until rights() takes
    // them.
    std::optional<qint32> m_openingRights;
    QElapsedTimer m_openedAt;
    quint64 m_sendsAtOpening = 0;
};

} // namespace velmora
