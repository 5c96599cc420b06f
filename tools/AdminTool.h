#pragma once

// velmora-admin: create or upgrade the database, list users and grant rights,
// load sample or synthetic data. Works on the database the components use,
// as the operating system's user.

#include "History.h"
#include "ServerSessions.h"

#include <QStringList>
#include <QTextStream>

namespace velmora {

class AdminTool {
public:
    enum ExitCode { Success = 0, Failed = 1, BadArguments = 2 };

    AdminTool(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // `arguments` without the program name.
    int run(const QStringList& arguments);

    static QString usage();

private:
    int badArguments(const QString& message);
    // Asks at a terminal whether to make the login `login`; false elsewhere.
    bool confirmNewLogin(const QString& login);
    void printSessions(const QList<SessionEntry>& sessions);
    void printHistory(const QString& table, const QList<HistoryEntry>& entries);
    int runOnServer(const QString& command, const QStringList& arguments, const QString& location);

    QTextStream& m_out;
    QTextStream& m_err;
};

} // namespace velmora
