#pragma once

// The slow line scripts/slow-link.sh makes between a branch office and the
// server room, for the benchmarks that measure over it (as root).

#include <QByteArray>
#include <QString>

namespace velmora::bench::slowline {

// Makes the line and moves the calling thread (and what it starts) into the
// office's namespace; false, with why, when it cannot.
bool up(const QString& build, QString* why);
// Removes it all again.
void down(const QString& build);
// A value of the rig's file (VELMORA_LINK_HOST, VELMORA_LINK_DELAY_MS …).
QString rig(const char* key);
// The relay's answer to `command` ("reset", "count").
QByteArray relay(const char* command);
// The round trips the relay counted since its last reset.
qint64 roundTrips();
// A login's URI through the relay, and one through the cluster's own socket.
QString linkUri(const QString& login, const QString& database);
QString socketUri(const QString& database, const QString& login);

} // namespace velmora::bench::slowline
