#include "GuiBench.h"

#include <QApplication>
#include <QLocale>
#include <benchmark/benchmark.h>

namespace velmora::bench {

int runGuiBenchmarks(int argc, char** argv, const std::function<void()>& setUp,
                     const std::function<void()>& tearDown)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown)
        tearDown();
    return 0;
}

} // namespace velmora::bench
