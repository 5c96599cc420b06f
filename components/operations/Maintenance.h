#pragma once

// Looking after a database, a file or an office's server: checking it,
// copying it while others keep working, putting a copy back, and preparing a
// file for the members of a group. Each throws ComponentError with a
// Japanese description.

#include <QString>
#include <QStringList>

namespace velmora::maintenance {

// The integrity and foreign-key checks of the file at `path`: what is wrong,
// in words; empty when the file is sound. Throws when it is not ours.
QStringList check(const QString& path);

// A consistent copy of the live database at `livePath` in `target` (which
// must not exist yet), made with the engine's online backup so that others
// keep working meanwhile; checked before it is kept. Needs the
// administrator's right.
void backup(const QString& livePath, const QString& target, const QString& login);

// Checks the copy `source` and then puts it in place of the database at
// `livePath`, through the engine, so that connections still open see the
// restored data and no stale journal is applied to it. Needs the
// administrator's right unless the live file is damaged.
void restore(const QString& livePath, const QString& source, const QString& login);

// Makes `path`, its folder and its WAL and shared-memory files the group's:
// group-owned, read-write for the group, the folder setgid so that every file
// made in it later is the group's too. Creates the database when none is
// there. Returns true when it created one.
bool share(const QString& path, const QString& group, const QString& login);

} // namespace velmora::maintenance
