#pragma once

// The one top-level window: a container of the three list windows with the
// menus that open them. A confirmed close ends the program, hidden dialogs
// included, and remembers the window's size, place and maximised state.

#include "BrowserTable.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace velmora {

class FormBrowser;

class FormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FormMain(QWidget* parent = nullptr);
    ~FormMain() override;

    // Opens the list window of `kind`, or brings the open one to the front
    // without loading it again. Returns the window.
    FormBrowser* showBrowser(BrowserKind kind);
    FormBrowser* browser(BrowserKind kind) const;
    QMdiArea* mdiArea() const { return m_mdiArea; }
    // The file that keeps the main window's size, place and maximised state
    // from one run to the next.
    static QString windowStatePath();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void placeInWorkspace(QMdiSubWindow* sub);
    void Menu_Printer_Click();
    void Menu_Manual_Click();
    void Menu_About_Click();

    QMdiArea* m_mdiArea;
    QMenu* Menu_File;
    QAction* Menu_Printer;
    QAction* Menu_Exit;
    QMenu* Menu_View;
    QAction* Menu_Customer;
    QAction* Menu_Product;
    QAction* Menu_Stock;
    QAction* Menu_Slip;
    QAction* Menu_Bill;
    QMenu* Menu_Help;
    QAction* Menu_Manual;
    QAction* Menu_About;
    QPointer<FormBrowser> m_browsers[kBrowserKinds];
    QString m_login; // as whom the lists opened the database; empty until known
};

} // namespace velmora
