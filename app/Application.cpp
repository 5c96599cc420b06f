#include "Application.h"

#include "AppIcon.h"
#include "AppInfo.h"
#include "Design.h"
#include "FormMain.h"
#include "Logging.h"
#include "LoginDialog.h"
#include "ServerHooks.h"
#include "SqlComponents.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTranslator>
#include <cstdio>

namespace velmora {

namespace {
void installQtTranslations()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return;
    translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else // the standard buttons read in English
        qCWarning(lcUi) << "no qtbase_ja in" << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}
// What the application gives the server tier: the log-in window for a
// password, and the main window's status bar while a call waits for another
// user's lock (it keeps drawing; clicks and keys wait until the call is done,
// as they do for any other call).
class ClientHooks : public ServerHooks {
public:
    void showWaitsIn(FormMain* main) { m_window = main; }

    std::optional<Credentials> password(const PasswordRequest& request) override
    {
        return askForPassword(request);
    }

    void busyWaiting(int waitedMs) override
    {
        if (!m_window || QThread::currentThread() != m_window->thread())
            return;
        QStatusBar* bar = m_window->statusBar();
        if (waitedMs == 0) {
            bar->clearMessage();
            bar->hide();
            return;
        }
        if (waitedMs >= 200) {
            bar->show();
            bar->showMessage(QStringLiteral("ほかの利用者の処理が終わるのを待っています…（%1 秒）")
                                 .arg(waitedMs / 1000));
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QPointer<FormMain> m_window;
};
} // namespace

FormMain* startApplication()
{
    // A Japanese application: dates and numbers are written and read the
    // Japanese way whatever the desktop's locale, by the windows and the
    // server components alike, so it is set before either exists.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    installQtTranslations();
    QApplication::setWindowIcon(applicationIcon()); // every window shows it
    design::installDesignedFonts();
    registerSqlComponents();
    auto hooks = std::make_shared<ClientHooks>();
    ServerHooks::install(hooks);
    auto* main = new FormMain();
    hooks->showWaitsIn(main);
    main->show();
    main->showBrowser(BrowserKind::Customer);
    return main;
}

// --- identity and command line --------------------------------------------

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(appinfo::kProgram);
    QCoreApplication::setApplicationVersion(appinfo::kVersion);
    QCoreApplication::setOrganizationName(appinfo::kOrganization);
    QCoreApplication::setOrganizationDomain(appinfo::kOrganizationDomain);
    QGuiApplication::setDesktopFileName(appinfo::kDesktopId);
}

namespace {
void describeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        appinfo::kName +
        QStringLiteral(" %1: 小規模事業所向けの販売・在庫管理").arg(appinfo::kVersion));
    parser.addHelpOption();
    parser.addVersionOption();
    // The toolkit's own options (-platform, -style ...) still reach it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "style",
                             "stylesheet", "display", "geometry", "qwindowgeometry", "qwindowicon",
                             "qwindowtitle", "session", "name", "title", "visual"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync", "widgetcount"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}
} // namespace

std::optional<int> handleCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser look;
    describeCommandLine(look);
    if (look.parse(arguments) && !look.isSet(QStringLiteral("help")) &&
        !look.isSet(QStringLiteral("help-all")) && !look.isSet(QStringLiteral("version")) &&
        look.positionalArguments().isEmpty())
        return std::nullopt;

    // A terminal answer needs no display: a core application is enough.
    QCoreApplication app(argc, argv);
    installQtTranslations();
    QCommandLineParser parser;
    describeCommandLine(parser);
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(appinfo::kProgram),
                     qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(appinfo::kName), qPrintable(appinfo::kVersion));
        return 0;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    std::fprintf(stderr, "%s: 引数は使えません: %s\n", qPrintable(appinfo::kProgram),
                 qPrintable(parser.positionalArguments().join(QLatin1Char(' '))));
    return 1;
}

} // namespace velmora
