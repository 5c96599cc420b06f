#include "BenchDatabase.h"

#include "SampleData.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <cstdio>

namespace velmora::bench {

namespace {
const QString kLogin = QStringLiteral("bench");
}

std::shared_ptr<Database> generatedDatabase(int customers)
{
    static QMap<int, std::shared_ptr<Database>> open;
    if (auto found = open.value(customers))
        return found;

    QString folder = qEnvironmentVariable("VELMORA_BENCH_DIR");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/velmora-bench");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/customers-%1.sqlite").arg(customers);
    const bool exists = QFile::exists(path);
    auto database = std::make_shared<Database>(path, kLogin);
    if (!exists) {
        std::fprintf(stderr, "generating %d customers into %s\n", customers, qPrintable(path));
        SampleData::generate(*database, customers);
    } else {
        std::fprintf(stderr, "using %s\n", qPrintable(path));
    }
    open.insert(customers, database);
    return database;
}

} // namespace velmora::bench
