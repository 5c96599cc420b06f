/*
 * Hands a file to the lp command in a child process and returns without waiting. The QProcess
 * belongs to the application object and owns the file and its time limit, so deleting it frees
 * both. A job ends by finishing, failing to start or timing out; the handler for each disconnects
 * the process first, reports a failure if there is one, and leaves deletion to the event loop.
 */
#include "PrintJob.h"

#include "Logging.h"
#include "PrintError.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace velmora {

namespace {

// How long the queue may take to accept a job before it counts as failed.
constexpr int kSubmitTimeoutMs = 60000;

const QString kJobName = QStringLiteral("velmora-print-job");

PrintJob::FailureHandler& failureHandler()
{
    static PrintJob::FailureHandler handler;
    return handler;
}

void reportFailure(const QString& text)
{
    qCWarning(lcPrint) << text;
    // An empty handler leaves just the log entry.
    if (const PrintJob::FailureHandler& handler = failureHandler())
        handler(text);
}

QList<QProcess*> runningJobs()
{
    return QCoreApplication::instance()->findChildren<QProcess*>(kJobName,
                                                                 Qt::FindDirectChildrenOnly);
}

// Ending the program waits a little for jobs still being handed over, so
// that closing the window right after a print does not lose it.
void waitForJobsAtExit()
{
    static bool connected = false;
    // One connection is enough: the list of jobs is read at exit.
    if (connected)
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        // Up to ten seconds for each job in turn; handlers run meanwhile use deleteLater, so the
        // listed pointers stay valid.
        for (QProcess* job : runningJobs())
            job->waitForFinished(10000);
    });
}

} // namespace

void PrintJob::setFailureHandler(FailureHandler handler)
{
    failureHandler() = std::move(handler);
}

int PrintJob::inFlight()
{
    return QCoreApplication::instance() ? int(runningJobs().size()) : 0;
}

void PrintJob::start(std::unique_ptr<QFile> file, const QString& queue, const QString& title,
                     const QStringList& options, int copies)
{
    if (!QCoreApplication::instance())
        throw PrintError(QStringLiteral("印刷の送信 (lp) を起動できません"));
    QStringList args{QStringLiteral("-d"), queue, QStringLiteral("-t"), title};
    if (copies > 1)
        args << QStringLiteral("-n") << QString::number(copies);
    for (const QString& option : options)
        args << QStringLiteral("-o") << option;
    // After -- a file name beginning with a dash is not read as an option.
    args << QStringLiteral("--") << file->fileName();

    waitForJobsAtExit();
    auto* job = new QProcess(QCoreApplication::instance());
    job->setObjectName(kJobName);
    // Parented before release, so the file has an owner throughout and lives as long as the
    // process object that hands it over.
    file->setParent(job);
    file.release();
    auto* limit = new QTimer(job);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, job, [job, queue] {
        // Otherwise the kill would emit finished and report a second failure.
        job->disconnect();
        job->kill();
        job->waitForFinished(1000);
        reportFailure(QStringLiteral("プリンタ %1 への送信が終わりません").arg(queue));
        job->deleteLater();
    });
    QObject::connect(job, &QProcess::errorOccurred, job, [job](QProcess::ProcessError error) {
        // A crash also emits finished and is reported there; a failed start does not.
        if (error != QProcess::FailedToStart)
            return;
        job->disconnect();
        reportFailure(QStringLiteral("印刷の送信 (lp) を起動できません"));
        job->deleteLater();
    });
    QObject::connect(
        job, &QProcess::finished, job, [job, queue](int code, QProcess::ExitStatus status) {
            job->disconnect();
            if (status != QProcess::NormalExit || code != 0)
                reportFailure(
                    QStringLiteral("プリンタ %1 に送信できません: %2")
                        .arg(queue, QString::fromLocal8Bit(job->readAllStandardError()).trimmed()));
            else
                qCDebug(lcPrint) << "job handed to" << queue;
            job->deleteLater();
        });
    qCDebug(lcPrint) << "lp" << args;
    limit->start(kSubmitTimeoutMs);
    job->start(QStringLiteral("lp"), args);
}

} // namespace velmora
