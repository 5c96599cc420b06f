#pragma once

// Everything that differs between database engines, in one place: column
// types, identity columns, how a write transaction starts, the upsert of a
// user's rights, how dates are stored and the per-connection set-up. The
// operations only ever write portable SQL around these pieces.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace velmora {

class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    // Column types.
    virtual QString identityColumn() const = 0; // "ID <type> PRIMARY KEY ..."
    virtual QString textType() const = 0;
    virtual QString integerType() const = 0;
    virtual QString bigIntegerType() const = 0;
    virtual QString booleanType() const = 0; // holds 0 and 1
    virtual QString dateTimeType() const = 0;

    // Statements run once on every new connection.
    virtual QStringList connectionSetup() const = 0;
    // Run once the file is known to be ours, outside any transaction.
    virtual QStringList journalSetup() const = 0;

    // Starts a transaction that will write: it takes the write lock at once so
    // that two writers queue instead of failing on an upgrade.
    virtual QString beginWrite() const = 0;
    virtual QString beginRead() const = 0;

    // Appended to an INSERT to get the new row's ID back as the first column.
    virtual QString returningId() const = 0;

    // INSERT of (LOGIN, RIGHTS, MADEDATE) that replaces RIGHTS when LOGIN is
    // already there.
    virtual QString upsertUserRights() const = 0;

    // A query with one bound value, the table name, that yields a row when
    // that table exists.
    virtual QString tableExistsQuery() const = 0;
    // Whether the database holds no table at all (a fresh file).
    virtual QString tableCountQuery() const = 0;

    // What keeps `table`'s VERSION and CHANGESEQ (see the schema), where the
    // engine's triggers live in the migrations; empty where they are server
    // objects of their own.
    virtual QStringList rowVersioning(const QString& table) const = 0;

    // Dates: stored so that text order is time order.
    virtual QVariant toDatabase(const QDateTime& value) const = 0;
    // Null for Null, else a wall-clock QDateTime.
    virtual QVariant fromDatabase(const QVariant& value) const = 0;
};

class SqliteDialect : public SqlDialect {
public:
    QString identityColumn() const override;
    QString textType() const override { return QStringLiteral("TEXT"); }
    QString integerType() const override { return QStringLiteral("INTEGER"); }
    QString bigIntegerType() const override { return QStringLiteral("INTEGER"); }
    QString booleanType() const override { return QStringLiteral("INTEGER"); }
    QString dateTimeType() const override { return QStringLiteral("TEXT"); }
    QStringList connectionSetup() const override;
    QStringList journalSetup() const override;
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString beginRead() const override { return QStringLiteral("BEGIN"); }
    QString returningId() const override { return QStringLiteral(" RETURNING ID"); }
    QString upsertUserRights() const override;
    QString tableExistsQuery() const override;
    QString tableCountQuery() const override;
    QStringList rowVersioning(const QString& table) const override;
    QVariant toDatabase(const QDateTime& value) const override;
    QVariant fromDatabase(const QVariant& value) const override;
};

// The shared server. Booleans are integers holding 0 and 1, so that the
// operations' SQL is the same on both engines; dates are timestamps read back
// as "yyyy-MM-dd HH:mm:ss".
class PostgresDialect : public SqlDialect {
public:
    // Every write transaction takes this transaction-level advisory lock (and
    // so does every change made around the client): writers queue as they
    // do on the embedded file, and each sees the last one's work.
    static constexpr qint64 kWriteLock = 0x56454c4d4f524131; // "VELMORA1"

    QString identityColumn() const override;
    QString textType() const override { return QStringLiteral("TEXT"); }
    QString integerType() const override { return QStringLiteral("INTEGER"); }
    QString bigIntegerType() const override { return QStringLiteral("BIGINT"); }
    QString booleanType() const override { return QStringLiteral("INTEGER"); }
    QString dateTimeType() const override
    {
        return QStringLiteral("TIMESTAMP(0) WITHOUT TIME ZONE");
    }
    QStringList connectionSetup() const override;
    QStringList journalSetup() const override { return {}; }
    QString beginWrite() const override;
    QString beginRead() const override;
    QString returningId() const override { return QStringLiteral(" RETURNING ID"); }
    QString upsertUserRights() const override;
    QString tableExistsQuery() const override;
    QString tableCountQuery() const override;
    QStringList rowVersioning(const QString&) const override { return {}; }
    QVariant toDatabase(const QDateTime& value) const override;
    QVariant fromDatabase(const QVariant& value) const override;
};

} // namespace velmora
