#pragma once

// The admin tool's commands that look after the embedded database file:
// init (with --shared GROUP), check, backup FILE and restore FILE.

#include <QStringList>
#include <QTextStream>
#include <optional>

namespace velmora {

class StorageCommands {
public:
    StorageCommands(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // Lines for the tool's usage text.
    static QString usage();
    // Whether `command` with `arguments` is one of these; the message for
    // arguments it refuses (before the database is touched) goes in `wrong`.
    static bool handles(const QString& command, const QStringList& arguments,
                        std::optional<QString>& wrong);
    // Runs it on `path`; returns the exit code. Throws ComponentError.
    int run(const QString& command, const QStringList& arguments, const QString& path);

private:
    QTextStream& m_out;
    QTextStream& m_err;
};

} // namespace velmora
