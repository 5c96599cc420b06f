#include "Application.h"

#include "AppIcon.h"
#include "AppInfo.h"
#include "ComponentError.h"
#include "ComponentRegistry.h"
#include "DatabaseLocation.h"
#include "Design.h"
#include "FormMain.h"
#include "Guarded.h"
#include "Logging.h"
#include "LoginDialog.h"
#include "PrintError.h"
#include "SalesPrint.h"
#include "SalesPrinting.h"
#include "ServerHooks.h"
#include "SqlComponents.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
// user's lock or for the server to come back (it keeps drawing; clicks and keys wait until the call
// is done, as they do for any other call).
class ClientHooks : public ServerHooks {
public:
    void showWaitsIn(FormMain* main) { m_window = main; }

    std::optional<Credentials> password(const PasswordRequest& request) override
    {
        // A list read on its own thread cannot show a window: its session
        // fails with the server's reason, and the next call here asks.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return std::nullopt;
        return askForPassword(request);
    }

    void busyWaiting(int waitedMs) override
    {
        // A short wait, as most are, shows nothing.
        showWait(waitedMs, waitedMs >= 200,
                 QStringLiteral("ほかの利用者の処理が終わるのを待っています…（%1 秒）")
                     .arg(waitedMs / 1000));
    }

    // An answer on its way (a big list over a slow link) is no other
    // user's doing: it says what it is, with the rows so far when known.
    void loading(int waitedMs, int rows) override
    {
        showWait(waitedMs, waitedMs >= 200,
                 rows >= 0 ? QStringLiteral("読み込み中…（%1 件）").arg(rows)
                           : QStringLiteral("読み込み中…"));
    }

    // The same bar while a lost server is tried again.
    void reconnecting(int waitedMs) override
    {
        // The session is being made again under the events handled here:
        // no list looks on it meanwhile.
        ServerHooks::setWaiting(waitedMs > 0);
        showWait(waitedMs, true,
                 QStringLiteral("サーバーに再接続しています…（%1 秒）").arg(waitedMs / 1000));
    }

private:
    // The main window's status bar says what is waited for, and the windows
    // keep drawing meanwhile; 0 ends it.
    void showWait(int waitedMs, bool shown, const QString& text)
    {
        if (!m_window || QThread::currentThread() != m_window->thread())
            return;
        QStatusBar* bar = m_window->statusBar();
        if (waitedMs == 0) {
            // Only the wait's own words go: a wait too short to show
            // anything leaves what another window said there just now.
            if (!m_shown.isEmpty() && bar->currentMessage() == m_shown)
                bar->clearMessage(); // the main window hides the empty bar
            m_shown.clear();
            return;
        }
        if (shown) {
            m_shown = text;
            bar->show();
            bar->showMessage(m_shown);
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    QPointer<FormMain> m_window;
    QString m_shown; // the wait's words on the bar, while it shows them
};
// The sales windows print their slips and invoices on the current
// printer, each as its PDF file would show it.
void installSalesPrinting()
{
    salesprinting::slips() = [](QWidget* parent, const QList<qint32>& ids) {
        guarded(parent, kPrintErrorTitle,
                [&] { printing::printSlips(*CreateObject<ISales>(kSalesComponent), ids); });
    };
    salesprinting::bills() = [](QWidget* parent, const QList<qint32>& ids) {
        guarded(parent, kPrintErrorTitle,
                [&] { printing::printInvoices(*CreateObject<ISales>(kSalesComponent), ids); });
    };
}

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
    installSalesPrinting();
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
// The terminal speaks the user's language: Japanese on a Japanese locale,
// English on any other, never a mix of the two. (The windows are Japanese
// whatever the locale; a terminal's reader may not read Japanese.)
bool japaneseTerminal()
{
    return QLocale::system().language() == QLocale::Japanese;
}

QString say(const char* japanese, const char* english)
{
    return japaneseTerminal() ? QString::fromUtf8(japanese) : QString::fromUtf8(english);
}

void describeCommandLine(QCommandLineParser& parser)
{
    // helpText() describes these; the parser only has to know them.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, {}));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")}, {}));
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

// The help page in the terminal's language. Qt's own page starts with an
// English "Usage:" and "Options:" whatever the translations say, so it is
// written here from the parser's options.
QString helpText()
{
    QString text = say("使い方: ", "Usage: ") + appinfo::kProgram +
                   say(" [オプション]\n", " [options]\n") +
                   QStringLiteral("%1 %2: %3\n\n")
                       .arg(appinfo::kName, appinfo::kVersion,
                            say("小規模事業所向けの販売・在庫管理",
                                "sales and stock client for small offices")) +
                   say("オプション:\n", "Options:\n");
    const struct {
        const char* japaneseNames;
        const char* englishNames;
        const char* japanese;
        const char* english;
    } options[] = {
        {"-h, --help", "-h, --help", "このオプションの説明を表示して終了する",
         "Show these options and exit."},
        {"-v, --version", "-v, --version", "版を表示して終了する", "Show the version and exit."},
        {"-platform 名前", "-platform NAME", "Qt の表示方式を選ぶ（xcb、wayland など）",
         "Choose Qt's display platform (xcb, wayland, ...)."},
        {"-style 名前", "-style NAME", "Qt の外観の様式を選ぶ", "Choose Qt's widget style."},
    };
    for (const auto& option : options) {
        const QString names = say(option.japaneseNames, option.englishNames);
        // Aligned on the terminal, where a Japanese character takes two columns.
        int width = 0;
        for (const QChar c : names)
            width += c.unicode() >= 0x1100 ? 2 : 1;
        text += QStringLiteral("  ") + names + QString(qMax(1, 18 - width), u' ') +
                say(option.japanese, option.english) + u'\n';
    }
    text += u'\n' +
            say("データベースは環境変数 VELMORA_DATABASE（SQLite ファイルの場所または\n"
                "postgresql:// で始まる URI）、指定がなければ ~/.config/velmora/velmora.conf の\n"
                "database、どちらもなければ ~/.local/share/velmora/velmora.sqlite です。\n"
                "利用の手引きはアプリケーションの F1 キーで、コマンドの説明は man velmora で\n"
                "開きます。\n",
                "The database is the one VELMORA_DATABASE names (a SQLite file, or a URI\n"
                "starting with postgresql://), else the database of\n"
                "~/.config/velmora/velmora.conf, else ~/.local/share/velmora/velmora.sqlite.\n"
                "F1 in the application opens the user guide; man velmora describes the\n"
                "command.\n");
    return text;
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
        !look.isSet(QStringLiteral("version")) && look.positionalArguments().isEmpty())
        return std::nullopt;

    // A terminal answer needs no display: a core application is enough.
    QCoreApplication app(argc, argv);
    if (japaneseTerminal()) // the parser's own errors in Japanese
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
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(helpText()), stdout);
        return 0;
    }
    std::fprintf(stderr, "%s: %s%s\n", qPrintable(appinfo::kProgram),
                 qPrintable(say("引数は使えません: ", "no arguments are accepted: ")),
                 qPrintable(parser.positionalArguments().join(QLatin1Char(' '))));
    return 1;
}

// --- help -----------------------------------------------------------------

QString userGuideFor(const QString& programDir)
{
    const int depth = int(QStringLiteral(VELMORA_BINDIR).count(u'/')) + 1;
    QString prefix = QFileInfo(programDir).absoluteFilePath();
    for (int i = 0; i < depth; ++i)
        prefix += QStringLiteral("/..");
    const QString index = QDir::cleanPath(prefix + QStringLiteral("/" VELMORA_MANUALDIR) +
                                          QStringLiteral("/index.html"));
    return QFileInfo(index).isFile() ? index : QString();
}

QString userGuidePath()
{
    return userGuideFor(QCoreApplication::applicationDirPath());
}

QString licenseName()
{
    return QStringLiteral(VELMORA_LICENSE);
}

QString databaseShown()
{
    try {
        return DatabaseLocation::displayLocation(DatabaseLocation::defaultPath());
    } catch (const ComponentError& error) {
        return error.description();
    }
}

QString mainWindowTitle(const QString& login)
{
    QString title = QStringLiteral("VelmoraUI");
    try {
        title += QStringLiteral(" — ") +
                 DatabaseLocation::displayLocation(DatabaseLocation::defaultPath());
    } catch (const ComponentError&) {
        return title; // a location that cannot be read opens nothing either
    }
    if (!login.isEmpty())
        title += QStringLiteral(" — ") + login;
    return title;
}

QString aboutText(const QString& login)
{
    QString user;
    if (!login.isEmpty())
        user = QStringLiteral("利用者: %1\n").arg(login);
    return QStringLiteral("%1 %2\n小規模事業所向けの販売・在庫管理\n\n"
                          "ライセンス: GNU 一般公衆利用許諾書 第 3 版以降（%3）\n"
                          "データベース: %4\n%5\n%6")
        .arg(appinfo::kName, appinfo::kVersion, licenseName(), databaseShown(), user,
             QStringLiteral(VELMORA_HOMEPAGE));
}

} // namespace velmora
