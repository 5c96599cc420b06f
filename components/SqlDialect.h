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

    // Starts a transaction that will write, as one statement: a failure
    // there leaves no transaction behind. The embedded file takes its write
    // lock at once so that two writers queue instead of failing on an
    // upgrade; the server locks only the rows each operation changes.
    virtual QString beginWrite() const = 0;
    virtual QString beginRead() const = 0;

    // Appended to a SELECT inside a write transaction: the rows read stay
    // as read until it ends (the embedded file's write lock already holds
    // them all).
    virtual QString lockRows() const = 0;

    // Each write records its token (VELMORA_WRITES), so that one whose
    // answer to COMMIT was lost can be asked after. An embedded file never
    // loses its answer.
    virtual bool recordsWrites() const { return false; }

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

    // Whether the database keeps each product's STOCK and BACKORDER in
    // PRODUCTSTOCK, updated by triggers with every movement, rather than the
    // lists summing the movements each time.
    virtual bool keepsStockSums() const = 0;
    // What keeps `table`'s VERSION and CHANGESEQ (see the schema), where the
    // engine's triggers live in the migrations; empty where they are server
    // objects of their own.
    virtual QStringList rowVersioning(const QString& table) const = 0;
    // Where each table's changes stand now: rows of (TABLENAME, SEQ); a row
    // changed later has a CHANGESEQ above its table's SEQ.
    virtual QString changeMarks() const
    {
        return QStringLiteral("SELECT TABLENAME, SEQ FROM VELMORA_CHANGES");
    }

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
    QString lockRows() const override { return QString(); }
    QString returningId() const override { return QStringLiteral(" RETURNING ID"); }
    QString upsertUserRights() const override;
    QString tableExistsQuery() const override;
    QString tableCountQuery() const override;
    bool keepsStockSums() const override { return true; }
    QStringList rowVersioning(const QString& table) const override;
    QVariant toDatabase(const QDateTime& value) const override;
    QVariant fromDatabase(const QVariant& value) const override;
};

// The shared server. Booleans are integers holding 0 and 1, so that the
// operations' SQL is the same on both engines; dates are timestamps read back
// as "yyyy-MM-dd HH:mm:ss".
class PostgresDialect : public SqlDialect {
public:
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
    bool recordsWrites() const override { return true; }
    QString beginWrite() const override;
    QString beginRead() const override;
    QString lockRows() const override { return QStringLiteral(" FOR UPDATE"); }
    QString returningId() const override { return QStringLiteral(" RETURNING ID"); }
    QString upsertUserRights() const override;
    QString tableExistsQuery() const override;
    QString tableCountQuery() const override;
    // The list sums the movements through a covering index; kept sums would
    // need triggers of their own beside the server's guards and policies.
    bool keepsStockSums() const override { return false; }
    QStringList rowVersioning(const QString&) const override { return {}; }
    // The server's own function knows which transactions write which table.
    QString changeMarks() const override
    {
        return QStringLiteral("SELECT TABLENAME, SEQ FROM velmora_marks()");
    }
    QVariant toDatabase(const QDateTime& value) const override;
    QVariant fromDatabase(const QVariant& value) const override;
};

} // namespace velmora
