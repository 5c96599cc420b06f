#pragma once

// The main of the list window benchmarks: the real components registered,
// message boxes answered at once, and the component host and the generated
// databases closed before the application goes.

#include "BenchDatabase.h"
#include "ComponentHost.h"
#include "GuiBench.h"
#include "MessageBox.h"
#include "SqlComponents.h"

namespace velmora::bench {

inline int runWindowBenchmarks(int argc, char** argv)
{
    return runGuiBenchmarks(
        argc, argv,
        [] {
            // A failure would otherwise wait for a click that never comes.
            MessageBox::setTestMode(true);
            registerSqlComponents();
        },
        [] {
            ComponentHost::instance().close();
            closeDatabases();
        });
}

} // namespace velmora::bench
