#include "Application.h"

#include "Design.h"
#include "FormMain.h"
#ifdef VELMORA_HAVE_COMPONENTS
#include "SqlComponents.h"
#endif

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
#ifdef VELMORA_HAVE_COMPONENTS
    registerSqlComponents();
#endif
    auto* main = new FormMain();
    main->show();
    main->showBrowser(BrowserKind::Customer);
    return main;
}

} // namespace velmora
