#include "AdminSales.h"
#include "AdminTool.h"
#include "AppInfo.h"
#include "ExportCommand.h"

#include <QGuiApplication>
#include <QLocale>
#include <QStringDecoder>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    // A PDF needs the fonts, which only a GUI application has; the offscreen
    // platform gives them without a display. Everything else runs without.
    std::unique_ptr<QCoreApplication> application;
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    if (velmora::ExportCommand::needsFonts(argc, argv) || velmora::adminsales::needsFonts(given)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    // Dates and numbers in the tool's arguments and output are Japanese, as
    // in the application, whatever the terminal's locale.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-admin"));
    QCoreApplication::setApplicationVersion(velmora::appinfo::kVersion);
    QCoreApplication::setOrganizationName(velmora::appinfo::kOrganization);
    QCoreApplication::setOrganizationDomain(velmora::appinfo::kOrganizationDomain);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Paths are taken as the bytes given: one that is not UTF-8 would come
    // back with U+FFFD in it and name another file.
    for (int i = 1; i < argc; ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString argument = decoder.decode(QByteArrayView(argv[i]));
        if (decoder.hasError()) {
            err << "velmora-admin: "
                << QStringLiteral("引数「%1」には UTF-8 として読めないバイトがあります。"
                                  "別のファイルを使わないよう、何もしません。UTF-8 の名前で指定"
                                  "してください\n")
                       .arg(argument);
            return 2;
        }
    }
    const QStringList arguments = app.arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        out << "velmora-admin (" << velmora::appinfo::kName << ") " << velmora::appinfo::kVersion
            << "\n";
        return 0;
    }
    velmora::AdminTool tool(out, err);
    return tool.run(arguments);
}
