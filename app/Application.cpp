#include "Application.h"

#include "Design.h"
#include "FormMain.h"
#include "LoginDialog.h"
#include "SqlComponents.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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
} // namespace

FormMain* startApplication()
{
    installQtTranslations();
    design::installFontSubstitutions();
    registerSqlComponents();
    installLoginWindow();
    auto* main = new FormMain();
    main->show();
    main->showBrowser(BrowserKind::Customer);
    return main;
}

} // namespace velmora
