#pragma once

// Hands a finished document to a print queue: runs lp with an argument list
// (never through a shell). lp may wait a long time for a busy scheduler, so
// a job runs on its own while the windows go on; starting one throws
// PrintError when it cannot be started, and a queue that refuses it later
// (or takes too long, or an lp that will not run) is told to the failure
// handler when lp ends. The handler belongs to the windows: until one is set,
// failures are only logged.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFile;

namespace velmora {

struct PrintJob {
    // `file` goes with the job and is removed once lp has read it. `options`
    // are lp's -o job options, without the -o; `copies` is lp's -n.
    static void start(std::unique_ptr<QFile> file, const QString& queue, const QString& title,
                      const QStringList& options, int copies = 1);

    // Jobs handed to lp that it has not finished with yet.
    static int inFlight();

    using FailureHandler = std::function<void(const QString& description)>;
    static void setFailureHandler(FailureHandler handler);
};

} // namespace velmora
