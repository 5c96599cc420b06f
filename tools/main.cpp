#include "AdminTool.h"
#include "AppInfo.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Dates and numbers in the tool's arguments and output are Japanese, as
    // in the application, whatever the terminal's locale.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-admin"));
    QCoreApplication::setApplicationVersion(velmora::appinfo::kVersion);
    QCoreApplication::setOrganizationName(velmora::appinfo::kOrganization);
    QCoreApplication::setOrganizationDomain(velmora::appinfo::kOrganizationDomain);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        out << "velmora-admin (" << velmora::appinfo::kName << ") " << velmora::appinfo::kVersion
            << "\n";
        return 0;
    }
    velmora::AdminTool tool(out, err);
    return tool.run(arguments);
}
