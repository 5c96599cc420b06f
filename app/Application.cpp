#include "Application.h"

#include "BusyWait.h"
#include "Design.h"
#include "FormMain.h"
#include "SqlComponents.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTranslator>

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
}
// While a call waits for another user's lock, the main window says so in its
// status bar and keeps drawing; clicks and keys wait until the call is done,
// as they do for any other call.
void showWaitsIn(FormMain* main)
{
    QPointer<FormMain> window(main);
    BusyWait::setObserver([window](int waitedMs) {
        if (!window || QThread::currentThread() != window->thread())
            return;
        QStatusBar* bar = window->statusBar();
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
    });
}
} // namespace

FormMain* startApplication()
{
    installQtTranslations();
    design::installFontSubstitutions();
    registerSqlComponents();
    auto* main = new FormMain();
    showWaitsIn(main);
    main->show();
    main->showBrowser(BrowserKind::Customer);
    return main;
}

} // namespace velmora
