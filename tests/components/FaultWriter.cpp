// A writer process for the fault tests: opens the database named on the
// command line (creating it when it is not there) and adds customers one by
// one, printing each new ID on its own line once the call has returned.
//
// fault-writer PATH COUNT [LOGIN]

#include "ComponentError.h"
#include "Database.h"
#include "SqlCustomer.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

using namespace velmora;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const int count = arguments.at(2).toInt();
    const QString login = arguments.size() > 3 ? arguments.at(3) : QStringLiteral("kanri");
    try {
        auto database = std::make_shared<Database>(arguments.at(1), login);
        SqlCustomer customers(database);
        for (int i = 0; i < count; ++i) {
            const qint32 id = customers.AddCustomer(
                QStringLiteral("顧客 %1-%2").arg(QCoreApplication::applicationPid()).arg(i), {}, {},
                {}, {}, {}, {});
            std::printf("%d\n", id);
            std::fflush(stdout);
        }
    } catch (const ComponentError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
