#include "Application.h"

#include "Design.h"
#include "FormMain.h"
#include "SqlComponents.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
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
    // A Japanese application: dates and numbers are written and read the
    // Japanese way whatever the desktop's locale, by the windows and the
    // server components alike, so it is set before either exists.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    installQtTranslations();
    design::installDesignedFonts();
    registerSqlComponents();
    auto* main = new FormMain();
    main->show();
    main->showBrowser(BrowserKind::Customer);
    return main;
}

} // namespace velmora
