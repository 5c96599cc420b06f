#pragma once

// The main of the bench programs that need widgets.

#include <functional>

namespace velmora::bench {

// Runs the benchmarks the program registered inside a QApplication, on the
// offscreen platform unless one is chosen, in the locale the application is
// tested in. `setUp` runs once the application exists, `tearDown` after the
// last benchmark. Returns the program's exit code: 1 for a flag the
// benchmark library does not know.
int runGuiBenchmarks(int argc, char** argv, const std::function<void()>& setUp = {},
                     const std::function<void()>& tearDown = {});

} // namespace velmora::bench
