#pragma once

// The slow line scripts/slow-link.sh makes between a branch office and the
// server room, for the benchmarks that measure over it (as root).

#include "ComponentError.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <exception>
#include <vector>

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

// What one benchmark measured over the line, per iteration.
struct Figures {
    std::vector<double> ms;
    std::vector<double> trips;
};

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times `action` over the line each iteration, after `prepare` (neither
// timed nor counted), and records its round trips in `figures`; skips with
// `skip` when the line could not be made.
template <class Prepare, class Action>
void measure(benchmark::State& state, const QString& skip, Figures& figures, Prepare&& prepare,
             Action&& action)
{
    if (!skip.isEmpty()) {
        state.SkipWithError(qPrintable(skip));
        return;
    }
    for (auto _ : state) {
        try {
            prepare();
            // A user's pause between two actions: what the last one left
            // on the line (an answer nobody waits for) has arrived.
            QThread::msleep(100);
            relay("reset");
            QElapsedTimer timer;
            timer.start();
            action();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const double trips = double(roundTrips());
            state.SetIterationTime(ms / 1000);
            figures.ms.push_back(ms);
            figures.trips.push_back(trips);
        } catch (const ComponentError& e) {
            state.SkipWithError(qPrintable(e.description()));
            return;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["round_trips"] = median(figures.trips);
    state.counters["ms"] = median(figures.ms);
}

} // namespace velmora::bench::slowline
