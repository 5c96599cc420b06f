#pragma once

// The customer list as the list windows read it now, for the benchmarks: on
// a thread of its own through ListStream, on a connection of its own, timed
// to its first screenful and to its last row; and the client's memory while
// it reads (the growth of the process's peak resident set).

#include "ComponentHost.h"
#include "Database.h"
#include "ListStream.h"
#include "SqlCustomer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <malloc.h>
#include <memory>

namespace velmora::bench {

// The stream's reading thread uses `database`, as a window's list does its
// own connection.
inline void streamListsOn(std::shared_ptr<Database> database)
{
    struct On : ListStream::Context {
        std::shared_ptr<Database> database;
        void enter() override { ComponentHost::enterOnThisThread(database); }
        void leave() override { ComponentHost::enterOnThisThread(nullptr); }
    };
    ListStream::setContextMaker([database] {
        auto on = std::make_unique<On>();
        on->database = database;
        return on;
    });
}

struct StreamedRead {
    double firstMs = -1; // the first 50 rows in the row set
    double wholeMs = -1; // every row
    int rows = 0;
    qint64 rowSetBytes = 0;
    std::shared_ptr<RowSet> rowSet;
};

// Reads the customer list through ListStream; `untilFirst` stops at the
// first screenful (the rest is cancelled, untimed).
inline StreamedRead streamCustomerList(bool untilFirst)
{
    StreamedRead read;
    QElapsedTimer timer;
    timer.start();
    ListStream stream(
        [] { return SqlCustomer(ComponentHost::instance().database()).GetCustomerList(); });
    QEventLoop loop;
    QObject::connect(&stream, &ListStream::arrived, &loop, [&](int rows) {
        if (read.firstMs < 0 && rows >= 50) {
            read.firstMs = double(timer.nsecsElapsed()) / 1e6;
            if (untilFirst)
                loop.quit();
        }
    });
    QObject::connect(&stream, &ListStream::finished, &loop, [&] {
        read.wholeMs = double(timer.nsecsElapsed()) / 1e6;
        if (read.firstMs < 0)
            read.firstMs = read.wholeMs;
        loop.quit();
    });
    QObject::connect(&stream, &ListStream::failed, &loop, &QEventLoop::quit);
    loop.exec();
    if (!stream.failure().isEmpty())
        throw ComponentError(stream.failure());
    read.rowSet = stream.rows();
    read.rows = read.rowSet ? read.rowSet->RecordCount() : 0;
    read.rowSetBytes = read.rowSet ? read.rowSet->bytesUsed() : 0;
    return read;
}

// The process's resident set now, or its peak since resetPeak(), in bytes.
inline qint64 residentBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// What was freed goes back to the system, and the peak starts from now.
inline qint64 resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return residentBytes("VmRSS:");
}

inline qint64 peakSince(qint64 before)
{
    return residentBytes("VmHWM:") - before;
}

} // namespace velmora::bench
