#pragma once

// What makes a PostgreSQL database a VelmoraUI office database beyond its
// tables: the checks, the stamps, the rights and the visibility of deleted
// records, enforced by the server itself so that a login that connects
// directly gets no further than the client. Everything is generated from the
// rights matrix in Rights.h, the one statement of who may do what.
//
// The design is row-level security, column privileges and triggers (not
// SECURITY DEFINER functions for every operation): the operations' own SQL
// runs unchanged on both engines, and direct SQL meets the same rules.
//  - Logins are members of the application role, which may read the tables
//    (rows filtered by policy) and insert or update listed columns only; no
//    one but the owner deletes.
//  - A trigger on each table checks each change against the rights of the
//    session user and writes the stamps from the session user and the
//    database's clock. The owner (who ran velmora-admin init) is exempt from
//    the rights checks, as the administrator's tools need.
//  - Marking a record deleted hides it from users who may not see deleted
//    records, which row-level security does not allow a plain UPDATE to do;
//    velmora_set_deleted() does it, subject to the same trigger.

#include <QString>
#include <QStringList>

namespace velmora::pgschema {

// The role every login is granted; it holds the table privileges.
inline const QString kApplicationRole = QStringLiteral("velmora_user");

// The SQLSTATE of a refusal by one of the rules the components state too:
// its message is the components' own, for the user as it stands.
inline constexpr char kRuleViolationState[] = "VLM01";

// Statements run by the owner after the tables exist, in `schema`.
QStringList hardening(const QString& schema);
// The functions, triggers, policies and privileges of hardening(), which the
// owner may run again on an existing office (init does): each replaces what
// is there.
QStringList serverObjects(const QString& schema);

// The record of done writes (VELMORA_WRITES): each login records its own
// writes' tokens and asks only after its own, through definer functions;
// re-appliable.
QStringList writeRecords(const QString& schema);
// How many of its newest tokens each login keeps, at most.
inline constexpr int kWritesKeptPerLogin = 10000;

// The triggers that keep every record's VERSION and each table's change
// sequence, refuse writes from a client older than the schema, and tell
// listening clients (NOTIFY velmora_changes, the table's name as payload)
// that a table changed. Re-appliable: init runs them again on an upgrade.
QStringList versioning(const QString& schema, int clientSchema);
// The channel the versioning triggers notify on.
inline const QString kChangesChannel = QStringLiteral("velmora_changes");
// How full PostgreSQL's notification queue (a fraction of it) may be for a
// write still to notify: beyond it a write goes on without its notice
// rather than fail at its commit when the queue is full.
inline constexpr double kNotifyQueueFull = 0.01;

// The history of the records (VELMORA_HISTORY): the definer triggers that
// write it, the policy that shows a login the history of the rows it may see
// and nothing else, no writing for logins, and pruning for administrators
// (velmora_prune_history). Needs the schema's history step: applied after
// the migrations, as versioning() is. Re-appliable.
QStringList historyObjects(const QString& schema);

// The sales half's functions, triggers, policies and privileges (slips,
// their lines and shipments, invoices, payments, the office); re-appliable,
// part of serverObjects(). Its versioning triggers, part of versioning().
QStringList salesObjects(const QString& schema);
QStringList salesVersioning(const QString& schema);
// A condition (with {S} and {SCHEMA_TABLE} to fill) that holds only while
// the owner's own functions write a slip's shipments.
QString slipShipmentWriting();

// Statements that pin (or, for an invalid value, release) the database's
// clock for the stamps; owner only. For tests and training databases.
QString pinClockStatement();

} // namespace velmora::pgschema
