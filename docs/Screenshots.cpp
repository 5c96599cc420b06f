// Pictures of the real windows for the user guide: the application started
// as main() starts it, on the database VELMORA_DATABASE names (the sample
// data, see scripts/screenshots.sh), each window saved as a PNG file.
//
//   velmora_screenshots OUTPUT_FOLDER

#include "Application.h"
#include "FormBrowser.h"
#include "FormMain.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

using namespace velmora;

namespace {

QDir s_out;
int s_failures = 0;

void settle()
{
    // Layouts, the grid's rows and the fonts all arrive through the event
    // loop; a few rounds let the window reach its final look.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    QApplication::sendPostedEvents();
}

void save(QWidget* widget, const QString& name)
{
    settle();
    const QString file = s_out.filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(file)) {
        std::fprintf(stderr, "velmora_screenshots: cannot write %s\n", qPrintable(file));
        ++s_failures;
        return;
    }
    std::printf("%s\n", qPrintable(file));
}

// Runs `open`, which shows a modal window; saves the window whose object
// name is `wanted` as `name` and closes it. Other boxes on the way (say,
// "no printer") are answered with their default button.
void saveModal(const std::function<void()>& open, const QString& wanted, const QString& name)
{
    bool saved = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && wanted != u"QMessageBox") {
            box->done(QMessageBox::Ok);
            return;
        }
        if (wanted != u"QMessageBox" && modal->objectName() != wanted)
            return;
        poll->stop();
        save(modal, name);
        saved = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll->start(100);
    open();
    poll->deleteLater();
    if (!saved) {
        std::fprintf(stderr, "velmora_screenshots: %s was not shown\n", qPrintable(wanted));
        ++s_failures;
    }
}

void clickIn(QWidget* window, const char* button)
{
    if (auto* b = window->findChild<QPushButton*>(QString::fromLatin1(button)))
        b->click();
    else
        std::fprintf(stderr, "velmora_screenshots: no %s\n", button);
}

// The list window alone, maximised in the workspace, with the first row
// selected.
void showOnly(FormMain* main, BrowserKind kind)
{
    FormBrowser* form = main->showBrowser(kind);
    for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
        if (sub->widget() != form)
            sub->close();
    form->parentWidget()->showMaximized();
    if (auto* grid = form->findChild<QTableView*>())
        grid->selectRow(0);
}

} // namespace

int main(int argc, char* argv[])
{
    setApplicationIdentity();
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: velmora_screenshots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    s_out.setPath(app.arguments().at(1));
    if (!s_out.mkpath(QStringLiteral(".")))
        return 1;

    std::unique_ptr<FormMain> main(startApplication());
    main->resize(1024, 720);
    main->move(0, 0);
    settle();
    save(main.get(), QStringLiteral("main"));

    const struct {
        BrowserKind kind;
        const char* list;
        const char* button; // a movement of the sample may be one no longer changed
        const char* editorName;
        const char* editor;
    } lists[] = {
        {BrowserKind::Customer, "customers", "BTN_EDIT", "FormEditCustomer", "customer-editor"},
        {BrowserKind::Product, "products", "BTN_EDIT", "FormEditProduct", "product-editor"},
        {BrowserKind::Stock, "stock", "BTN_NEW", "FormEditStock", "stock-editor"},
    };
    for (const auto& list : lists) {
        showOnly(main.get(), list.kind);
        save(main.get(), QString::fromLatin1(list.list));
        FormBrowser* form = main->browser(list.kind);
        saveModal([&] { clickIn(form, list.button); }, QString::fromLatin1(list.editorName),
                  QString::fromLatin1(list.editor));
    }
    FormBrowser* customers = main->showBrowser(BrowserKind::Customer);
    saveModal([&] { clickIn(customers, "BTN_VIEW"); }, QStringLiteral("FormSetGrid"),
              QStringLiteral("columns"));
    saveModal([&] { clickIn(customers, "BTN_PRINT"); }, QStringLiteral("FormPrintPreview"),
              QStringLiteral("preview"));
    FormBrowser* stock = main->showBrowser(BrowserKind::Stock);
    saveModal([&] { clickIn(stock, "BTN_FILTER"); }, QStringLiteral("FormStockFilter"),
              QStringLiteral("stock-filter"));
    saveModal([&] { main->findChild<QAction*>(QStringLiteral("Menu_About"))->trigger(); },
              QStringLiteral("QMessageBox"), QStringLiteral("about"));

    // Quits without the question: nothing here was changed.
    main->hide();
    main.release()->deleteLater();
    return s_failures ? 1 : 0;
}
