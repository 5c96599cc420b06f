#include "BenchDatabase.h"

#include <QCoreApplication>
#include <QLocale>
#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same locale the application is tested in, so that text comparison
    // in Find and Sort is measured as users meet it.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The connections go while the database drivers they use still exist.
    velmora::bench::closeDatabases();
    return 0;
}
