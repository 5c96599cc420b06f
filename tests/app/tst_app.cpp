// The whole application started in-process as the program starts it, on a
// temporary database: the main window, its menus, the list windows it holds,
// and the confirmed exit.

#include "Application.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Conversions.h"
#include "DataGrid.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "Design.h"
#include "FormBrowser.h"
#include "FormMain.h"
#include "FormSetGrid.h"
#include "LoginDialog.h"
#include "MessageBox.h"
#include "OsLogin.h"
#include "Printer.h"
#include "Rights.h"
#include "SalesPrinting.h"
#include "PrinterModule.h"
#include "TestSupport.h"
#include "UserRights.h"
#include "WindowState.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

using namespace velmora;

namespace {

QAction* menuItem(QWidget* main, const char* name)
{
    auto* action = main->findChild<QAction*>(QString::fromLatin1(name));
    if (!action)
        qWarning("missing menu item %s", name);
    return action;
}

QStringList messages()
{
    QStringList v;
    for (const MessageRecord& r : MessageBox::takeRecords())
        v << r.title + QLatin1Char('|') + r.text;
    return v;
}

// Counts the close events a window receives, shown or hidden.
class CloseCounter : public QObject {
public:
    int closes = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        return false;
    }
};

// Takes the pages the application asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

class TestApp : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<FormMain> m_main;

private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        MessageBox::setTestMode(true);
        qputenv("VELMORA_DATABASE", (m_dir.path() + QStringLiteral("/app.sqlite")).toLocal8Bit());
    }
    void init()
    {
        MessageBox::clear();
        // Every test starts as on a first run: nothing remembered of the windows.
        QFile::remove(FormMain::windowStatePath());
        // A desktop that is not Japanese: the application pins its locale itself.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_main.reset(startApplication());
    }
    void windowsShowTheApplicationIcon()
    {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 48, 256})
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
        QCOMPARE(m_main->windowIcon().cacheKey(), icon.cacheKey());
        auto* list = m_main->findChild<FormBrowser*>(QStringLiteral("FormCustomer"));
        QVERIFY(list);
        QCOMPARE(list->windowIcon().cacheKey(), icon.cacheKey());
    }
    void cleanup()
    {
        m_main.reset();
        ComponentHost::instance().close();
    }

    void startsWithTheCustomerListInside()
    {
        QCOMPARE(m_main->objectName(), QStringLiteral("FormMain"));
        // The caption, then which database is open and as whom.
        QCOMPARE(m_main->windowTitle(), QStringLiteral("VelmoraUI — ") +
                                            qEnvironmentVariable("VELMORA_DATABASE") +
                                            QStringLiteral(" — ") + osLoginName());
        QVERIFY(m_main->isVisible());
        FormBrowser* customers = m_main->browser(BrowserKind::Customer);
        QVERIFY(customers);
        QCOMPARE(customers->objectName(), QStringLiteral("FormCustomer"));
        QVERIFY(m_main->mdiArea()->isAncestorOf(customers));
        QVERIFY(customers->isVisible());
        QVERIFY(customers->recordSet()); // loaded from the database
        QVERIFY(!m_main->browser(BrowserKind::Product));
        QVERIFY(!m_main->browser(BrowserKind::Stock));
        QCOMPARE(m_main->mdiArea()->subWindowList().size(), 1);
        QVERIFY(messages().isEmpty());
        // Standard buttons speak Japanese.
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("はい")),
                 qPrintable(box.button(QMessageBox::Yes)->text()));
        QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("いいえ")));
    }

    // Dates and numbers are Japanese whatever the desktop's locale, for the
    // windows and the components (which read the dates the windows write).
    void datesAndNumbersAreJapanese()
    {
        QCOMPARE(QLocale().name(), QStringLiteral("ja_JP"));
        const QDateTime may9 = conv::makeDateTime(QDate(2026, 5, 9));
        QCOMPARE(conv::shortDate(may9), QStringLiteral("2026/05/09"));
        QCOMPARE(conv::readNumber(QStringLiteral("1,234.5")), 1234.5);
        auto product = CreateObject<IProduct>(kProductComponent);
        const qint32 pen = product->AddProduct(QStringLiteral("ボールペン"), QString(),
                                               QStringLiteral("1,200"), QString());
        const qint32 id =
            product->AddStock(conv::shortDate(may9), pen, QStringLiteral("3"), QString());
        QCOMPARE(product->GetStock(id).date.toDateTime(), may9);
        QCOMPARE(product->GetProduct(pen).price.toLongLong(), 1200);
    }

    void menusAsDesigned()
    {
        const QList<std::pair<const char*, QString>> items{
            {"Menu_Printer", "プリンタの設定(&U)..."}, {"Menu_Exit", "終了（&X）"},
            {"Menu_Customer", "顧客情報（&C）"},       {"Menu_Product", "製品情報（&P）"},
            {"Menu_Stock", "入出庫情報(&T)"},          {"Menu_Slip", "伝票情報（&S）"},
            {"Menu_Bill", "請求書情報（&B）"}};
        for (const auto& [name, caption] : items) {
            QAction* action = menuItem(m_main.get(), name);
            QVERIFY(action);
            QCOMPARE(action->text(), caption);
            QVERIFY(action->isEnabled());
            QVERIFY(action->isVisible());
        }
        QCOMPARE(m_main->findChild<QMenu*>(QStringLiteral("Menu_File"))->title(),
                 QStringLiteral("ファイル（&F)"));
        QCOMPARE(m_main->findChild<QMenu*>(QStringLiteral("Menu_View"))->title(),
                 QStringLiteral("表示（&V）"));
    }

    void eachListOpensOnceAndComesToTheFront()
    {
        menuItem(m_main.get(), "Menu_Product")->trigger();
        FormBrowser* products = m_main->browser(BrowserKind::Product);
        QVERIFY(products);
        QCOMPARE(products->objectName(), QStringLiteral("FormProduct"));
        RowSet* loaded = products->recordSet();
        QVERIFY(loaded);
        menuItem(m_main.get(), "Menu_Stock")->trigger();
        QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget()->objectName(),
                 QStringLiteral("FormStock"));
        menuItem(m_main.get(), "Menu_Product")->trigger();
        QCOMPARE(m_main->browser(BrowserKind::Product), products);
        QVERIFY(products->recordSet() == loaded); // not loaded again
        QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget(), products);
        QCOMPARE(m_main->mdiArea()->subWindowList().size(), 3);
        // Slips and bills open their lists, each once.
        menuItem(m_main.get(), "Menu_Slip")->trigger();
        QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget()->objectName(),
                 QStringLiteral("FormSlip"));
        menuItem(m_main.get(), "Menu_Bill")->trigger();
        QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget()->objectName(),
                 QStringLiteral("FormBill"));
        menuItem(m_main.get(), "Menu_Slip")->trigger();
        QCOMPARE(m_main->mdiArea()->subWindowList().size(), 5);
        QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget(),
                 m_main->browser(BrowserKind::Slip));
        QVERIFY(messages().isEmpty());
    }

    // Each list window opens wholly inside the visible workspace, cascaded
    // from the top left; one larger than the workspace at its corner.
    void listWindowsOpenInsideTheWorkspace()
    {
        menuItem(m_main.get(), "Menu_Product")->trigger();
        menuItem(m_main.get(), "Menu_Stock")->trigger();
        const QList<QMdiSubWindow*> subs = m_main->mdiArea()->subWindowList();
        QCOMPARE(subs.size(), 3);
        const QRect workspace = m_main->mdiArea()->viewport()->rect();
        QVERIFY(workspace.width() > 0);
        QList<QPoint> places;
        for (QMdiSubWindow* sub : subs) {
            QVERIFY2(workspace.contains(sub->geometry()), qPrintable(sub->widget()->objectName()));
            places << sub->pos();
        }
        QCOMPARE(places[0], QPoint(0, 0));
        QVERIFY(places[1].x() > 0 && places[1].x() == places[1].y());
        QCOMPARE(places[2], places[1] * 2);

        // A workspace smaller than the stock window.
        m_main->browser(BrowserKind::Stock)->parentWidget()->close();
        QTRY_VERIFY(!m_main->browser(BrowserKind::Stock));
        m_main->resize(design::px(m_main.get(), 6000), design::px(m_main.get(), 4000));
        QTRY_COMPARE(m_main->size(),
                     QSize(design::px(m_main.get(), 6000), design::px(m_main.get(), 4000)));
        // Where it was left is pulled inside the smaller workspace.
        menuItem(m_main.get(), "Menu_Stock")->trigger();
        auto* stock =
            qobject_cast<QMdiSubWindow*>(m_main->browser(BrowserKind::Stock)->parentWidget());
        QVERIFY(stock);
        QVERIFY(m_main->mdiArea()->viewport()->rect().contains(stock->geometry()));
        // On a first use it keeps its designed size, at the corner.
        stock->close();
        QTRY_VERIFY(!m_main->browser(BrowserKind::Stock));
        QFile::remove(FormMain::windowStatePath());
        menuItem(m_main.get(), "Menu_Stock")->trigger();
        stock = qobject_cast<QMdiSubWindow*>(m_main->browser(BrowserKind::Stock)->parentWidget());
        QVERIFY(stock);
        QVERIFY(stock->width() > m_main->mdiArea()->viewport()->width());
        QCOMPARE(stock->pos(), QPoint(0, 0));
    }

    // Ctrl+Tab brings the next list window to the front, Ctrl+F4 closes the
    // one in front.
    void childWindowKeys()
    {
        menuItem(m_main.get(), "Menu_Product")->trigger();
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        QMdiArea* area = m_main->mdiArea();
        QCOMPARE(area->activeSubWindow()->widget()->objectName(), QStringLiteral("FormProduct"));
        const auto focused = [] {
            QWidget* w = QApplication::focusWidget();
            return w ? w : QApplication::activeWindow();
        };
        QTest::keyPress(focused(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyRelease(focused(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyRelease(focused(), Qt::Key_Control, Qt::NoModifier);
        QTRY_COMPARE(area->activeSubWindow()->widget()->objectName(),
                     QStringLiteral("FormCustomer"));
        QTest::keyClick(focused(), Qt::Key_F4, Qt::ControlModifier);
        QTRY_VERIFY(!m_main->browser(BrowserKind::Customer));
        QVERIFY(m_main->browser(BrowserKind::Product));
        QCOMPARE(area->subWindowList().size(), 1);
        QVERIFY(messages().isEmpty());
    }

    // On a 1280 x 1024 screen a list opens on its first use showing every
    // column and most of its rows; closed, it opens where it was left, and a
    // place outside today's workspace is pulled inside it.
    void listWindowsOpenLargeEnoughAndWhereLeft()
    {
        auto customers = CreateObject<ICustomer>(kCustomerComponent);
        for (int i = 0; i < 40; ++i)
            customers->AddCustomer(QStringLiteral("顧客%1").arg(i), QStringLiteral("こきゃく"),
                                   QStringLiteral("100-0001"), QStringLiteral("東京都千代田区"),
                                   QStringLiteral("03-1111-2222"), QString(), QString());
        m_main->resize(1280, 960); // the screen less the desktop's own bars
        QTRY_COMPARE(m_main->size(), QSize(1280, 960));
        // Closes the list, runs `meanwhile`, and opens it again.
        const auto reopen = [this](const std::function<void()>& meanwhile) -> QMdiSubWindow* {
            m_main->mdiArea()->subWindowList().first()->close();
            if (!QTest::qWaitFor([this] { return !m_main->browser(BrowserKind::Customer); }))
                return nullptr;
            meanwhile();
            menuItem(m_main.get(), "Menu_Customer")->trigger();
            return qobject_cast<QMdiSubWindow*>(
                m_main->browser(BrowserKind::Customer)->parentWidget());
        };
        reopen([] { QFile::remove(FormMain::windowStatePath()); });
        FormBrowser* list = m_main->browser(BrowserKind::Customer);
        const QString login = list->login();
        QCOMPARE(login, osLoginName());
        QCOMPARE(list->recordSet()->RecordCount(), 40);
        DataGrid* grid = list->grid();
        const QRect workspace = m_main->mdiArea()->viewport()->rect();
        QVERIFY(workspace.contains(list->parentWidget()->geometry()));
        QTRY_COMPARE(grid->horizontalScrollBar()->maximum(), 0);
        QVERIFY2(grid->rowAt(grid->viewport()->height() - 1) >= 29,
                 qPrintable(QString::number(grid->rowAt(grid->viewport()->height() - 1))));

        const QRect left(100, 50, 700, 500);
        list->parentWidget()->setGeometry(left);
        QCOMPARE(reopen([] {})->geometry(), left);

        // Left far outside a workspace that was larger then.
        ListLayout layout;
        layout.place = QRect(2000, 1500, 700, 500);
        QCOMPARE(reopen([&] {
                     ListLayout::save(QStringLiteral("FormCustomer"), login, layout);
                 })->geometry(),
                 QRect(workspace.width() - 700, workspace.height() - 500, 700, 500));
        QVERIFY(messages().isEmpty());
    }

    // The main window opens where a confirmed exit left it: size, place and
    // maximised state.
    void mainWindowRemembersItsPlace()
    {
        const auto forget = qScopeGuard([] {
            QFile::remove(FormMain::windowStatePath());
            QFile::remove(DatabaseLocation::settingsPath());
        });
        // The administrator's own file, which the window must leave alone.
        QVERIFY(QDir().mkpath(QFileInfo(DatabaseLocation::settingsPath()).absolutePath()));
        const QByteArray chosen =
            "# office server\ndatabase = postgresql://db.office.example/velmora?sslmode=require\n";
        {
            QFile settings(DatabaseLocation::settingsPath());
            QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write(chosen);
        }
        const QSize designed = m_main->size();
        const QRect placed(QPoint(40, 30), designed - QSize(100, 60));
        m_main->setGeometry(placed);
        QTRY_COMPARE(m_main->geometry(), placed);
        MessageBox::queueAnswer(MsgAnswer::Yes);
        QVERIFY(m_main->close());
        m_main.reset(startApplication());
        QCOMPARE(m_main->geometry(), placed);
        QVERIFY(!m_main->isMaximized());

        m_main->showMaximized();
        QTRY_VERIFY(m_main->isMaximized());
        MessageBox::queueAnswer(MsgAnswer::Yes);
        QVERIFY(m_main->close());
        m_main.reset(startApplication());
        QVERIFY(m_main->isMaximized());
        // Un-maximised, it goes back to the size it had before.
        m_main->showNormal();
        QTRY_COMPARE(m_main->geometry(), placed);
        QVERIFY(QFile::exists(FormMain::windowStatePath()));
        QFile settings(DatabaseLocation::settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), chosen);
        QVERIFY(FormMain::windowStatePath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    }

    void aClosedListOpensAfresh()
    {
        FormBrowser* customers = m_main->browser(BrowserKind::Customer);
        customers->grid()->Columns().Item(9).setVisible(true);
        QMdiSubWindow* sub = m_main->mdiArea()->subWindowList().first();
        sub->close();
        QTRY_VERIFY(!m_main->browser(BrowserKind::Customer));
        menuItem(m_main.get(), "Menu_Customer")->trigger();
        FormBrowser* again = m_main->browser(BrowserKind::Customer);
        QVERIFY(again);
        QVERIFY(again->recordSet());
        QVERIFY(!again->grid()->Columns().Item(9).Visible()); // the designed columns again
    }

    void printerMenu_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("a printer installed") << true;
        QTest::newRow("no printer") << false;
    }

    // With a printer the setup dialog opens over the main window; with none the
    // menu says so, and the dialog then fails without changing anything.
    void printerMenu()
    {
        QFETCH(bool, installed);
        InstalledPrinter office;
        office.deviceName = QStringLiteral("Office");
        office.driverName = QStringLiteral("Test");
        office.port = QStringLiteral("ipp://localhost/printers/Office");
        Printer::setInstalledForTesting(installed ? QList<InstalledPrinter>{office}
                                                  : QList<InstalledPrinter>{});
        const auto restore = qScopeGuard([] { Printer::setInstalledForTesting(std::nullopt); });

        QString shown;
        // Gone with this test: with no printer no dialog runs the timer, and
        // a later test's dialog must not run it either.
        QObject thisTest;
        QTimer::singleShot(0, &thisTest, [&shown] {
            QWidget* modal = nullptr;
            if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()); },
                                 5000))
                return;
            shown = modal->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        menuItem(m_main.get(), "Menu_Printer")->trigger();
        QCOMPARE(shown, installed ? QStringLiteral("FormPrinterSetup") : QString());
        QCOMPARE(messages(), installed ? QStringList{}
                                       : QStringList{QStringLiteral(
                                             "印刷エラー|プリンタがインストールされていません")});
    }

    // The sales windows' print commands reach the printing, not the
    // "not available" stand-in: with no printer, the print's own message.
    void salesDocumentsGoToThePrinter()
    {
        Printer::setInstalledForTesting(QList<InstalledPrinter>{});
        const auto restore = qScopeGuard([] { Printer::setInstalledForTesting(std::nullopt); });
        messages();
        salesprinting::slips()(m_main.get(), {1});
        salesprinting::bills()(m_main.get(), {1});
        const QStringList shown = messages();
        QCOMPARE(shown.size(), 2);
        for (const QString& message : shown) {
            QVERIFY2(message.startsWith(QStringLiteral("印刷エラー|")), qPrintable(message));
            QVERIFY2(!message.contains(QStringLiteral("この版では使えません")), qPrintable(message));
        }
    }

    // ツール → 利用者と権限 opens the users window for an administrator
    // only.
    void usersMenuForAdministrators()
    {
        auto* tools = m_main->findChild<QMenu*>(QStringLiteral("Menu_Tools"));
        QVERIFY(tools);
        QCOMPARE(tools->title(), QStringLiteral("ツール（&T）"));
        QAction* users = menuItem(m_main.get(), "Menu_Users");
        QCOMPARE(users->text(), QStringLiteral("利用者と権限（&U）..."));
        Q_EMIT tools->aboutToShow();
        QVERIFY(users->isEnabled());
        QString shown;
        int rows = -1;
        QTimer::singleShot(0, this, [&] {
            QWidget* modal = nullptr;
            if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()); },
                                 5000))
                return;
            shown = modal->objectName();
            if (auto* grid = modal->findChild<QTableWidget*>(QStringLiteral("DGrid_Users")))
                rows = grid->rowCount();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        users->trigger();
        QCOMPARE(shown, QStringLiteral("FormUsers"));
        QCOMPARE(rows, 1);

        {
            Database database(DatabaseLocation::defaultPath(), osLoginName());
            UserRights(database).grant(QStringLiteral("kanri-standby"), 0x80);
            UserRights(database).grant(osLoginName(), 0x01);
        }
        Q_EMIT tools->aboutToShow();
        QVERIFY(!users->isEnabled());
    }

    // ツール → 事務所の設定 opens the office window for those who may close
    // the month, and is greyed for anyone else.
    void officeMenuForClosing()
    {
        // The rights change as another administrator, who stays one (the
        // users test before may have made it so already).
        try {
            Database database(DatabaseLocation::defaultPath(), osLoginName());
            UserRights(database).grant(QStringLiteral("kanri-standby"), Rights::Administrator);
        } catch (const ComponentError&) {
        }
        const auto setMyRights = [](qint32 mask) {
            Database database(DatabaseLocation::defaultPath(), QStringLiteral("kanri-standby"));
            UserRights(database).grant(osLoginName(), mask);
        };
        setMyRights(Rights::Creator);

        auto* tools = m_main->findChild<QMenu*>(QStringLiteral("Menu_Tools"));
        QVERIFY(tools);
        QAction* office = menuItem(m_main.get(), "Menu_Office");
        QCOMPARE(office->text(), QStringLiteral("事務所の設定…"));
        Q_EMIT tools->aboutToShow();
        QVERIFY(office->isEnabled());
        QString shown;
        QTimer::singleShot(0, this, [&] {
            QWidget* modal = nullptr;
            if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()); },
                                 5000))
                return;
            shown = modal->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        office->trigger();
        QCOMPARE(shown, QStringLiteral("FormOffice"));

        setMyRights(Rights::Sales | Rights::Billing);
        Q_EMIT tools->aboutToShow();
        QVERIFY(!office->isEnabled());
        // The right to close the month is enough, without being an administrator.
        setMyRights(Rights::Closing);
        Q_EMIT tools->aboutToShow();
        QVERIFY(office->isEnabled());
        QVERIFY(!menuItem(m_main.get(), "Menu_Users")->isEnabled());
    }

    // F1 (from a list window inside as from the main window) opens the user
    // guide copied beside the programs, in the desktop's browser.
    void f1OpensTheUserGuide()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const auto restore =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QAction* manual = menuItem(m_main.get(), "Menu_Manual");
        QVERIFY(manual);
        QCOMPARE(manual->text(), QStringLiteral("利用の手引き（&M）"));
        QCOMPARE(manual->shortcut(), QKeySequence(Qt::Key_F1));
        QVERIFY(m_main->findChild<QMenu*>(QStringLiteral("Menu_Help"))->actions().contains(manual));

        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        FormBrowser* customers = m_main->browser(BrowserKind::Customer);
        QTest::keyClick(customers->grid(), Qt::Key_F1);
        QCOMPARE(catcher.urls.size(), 1);
        const QString page = catcher.urls.first().toLocalFile();
        QVERIFY2(page.endsWith(QStringLiteral("/share/doc/velmora/manual/index.html")),
                 qPrintable(page));
        QFile html(page);
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(html.readAll());
        QVERIFY(text.contains(QStringLiteral("利用の手引き")));
        // Every picture the guide shows is there beside it.
        static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
        int images = 0;
        for (auto it = image.globalMatch(text); it.hasNext(); ++images) {
            const QString file = QFileInfo(page).dir().filePath(it.next().captured(1));
            QVERIFY2(QImage(file).width() > 100, qPrintable(file));
        }
        QVERIFY(images > 5);
        QVERIFY(messages().isEmpty());
    }

    // The guide is found from where the program is, however it was put
    // there: the package, an install under another prefix, a build tree.
    void userGuideBesideEachLayout_data()
    {
        QTest::addColumn<QString>("program"); // folder of the program
        QTest::addColumn<QString>("page");    // the file made, empty for none
        QTest::addColumn<bool>("found");
        const QString guide = QStringLiteral("/share/doc/velmora/manual/index.html");
        QTest::newRow("package") << "usr/bin"
                                 << "usr" + guide << true;
        QTest::newRow("staged install") << "stage/opt/velmora/bin"
                                        << "stage/opt/velmora" + guide << true;
        QTest::newRow("build tree") << "clone/build/release/bin"
                                    << "clone/build/release" + guide << true;
        QTest::newRow("no guide") << "usr/bin" << QString() << false;
        QTest::newRow("another program's prefix") << "usr/local/bin"
                                                  << "usr" + guide << false;
        QTest::newRow("a folder where the page should be") << "usr/bin"
                                                           << "usr" + guide + "/" << false;
    }

    void userGuideBesideEachLayout()
    {
        QFETCH(QString, program);
        QFETCH(QString, page);
        QFETCH(bool, found);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(program));
        if (page.endsWith(u'/')) {
            QVERIFY(QDir(root.path()).mkpath(page));
        } else if (!page.isEmpty()) {
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(page).path()));
            QFile file(root.filePath(page));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString shown = userGuideFor(root.filePath(program));
        QCOMPARE(shown, found ? QDir::cleanPath(root.filePath(page)) : QString());
    }

    // The database the settings file names is the office's: when it is not
    // there the user is told so, and is never shown a new, empty one as if
    // it were theirs. Without any settings the built-in file is made.
    void settingsFileDatabaseNotFound_data()
    {
        QTest::addColumn<QString>("named"); // by the settings file; empty for none
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a file not there")
            << QStringLiteral("FOLDER/office.sqlite") << QStringLiteral("が見つかりません");
        QTest::newRow("a server not there")
            << QStringLiteral("postgresql:///velmora?host=FOLDER/none") << QString();
        QTest::newRow("no settings") << QString() << QString();
    }
    void settingsFileDatabaseNotFound()
    {
        QFETCH(QString, named);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        named.replace(QStringLiteral("FOLDER"), dir.path());
        const QByteArray before = qgetenv("VELMORA_DATABASE");
        const auto restore = qScopeGuard([&] {
            qputenv("VELMORA_DATABASE", before);
            QFile::remove(DatabaseLocation::settingsPath());
            QDir(QFileInfo(DatabaseLocation::builtInPath()).absolutePath()).removeRecursively();
        });
        qunsetenv("VELMORA_DATABASE");
        QFile::remove(DatabaseLocation::settingsPath());
        if (!named.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(DatabaseLocation::settingsPath()).absolutePath()));
            QFile settings(DatabaseLocation::settingsPath());
            QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write(("database = " + named + "\n").toUtf8());
        }
        m_main.reset();
        ComponentHost::instance().close();
        MessageBox::clear();
        m_main.reset(startApplication());

        const QString opened = named.isEmpty() ? DatabaseLocation::builtInPath() : named;
        const QStringList shown = messages();
        if (named.isEmpty()) {
            // A first run on this machine: a new database of one's own.
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
            QVERIFY(QFileInfo::exists(opened));
            QCOMPARE(m_main->windowTitle(),
                     QStringLiteral("VelmoraUI — %1 — %2").arg(opened, osLoginName()));
            return;
        }
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(refusal), qPrintable(shown.first()));
        QVERIFY2(shown.first().contains(named), qPrintable(shown.first()));
        QVERIFY(!m_main->browser(BrowserKind::Customer)->recordSet());
        QVERIFY(!QFileInfo::exists(DatabaseLocation::builtInPath()));
        if (!DatabaseLocation::isServerLocation(named))
            QVERIFY(!QFileInfo::exists(named));
        // The title names what was asked for, and no login: nothing opened.
        QCOMPARE(m_main->windowTitle(), QStringLiteral("VelmoraUI — ") + named);
    }

    void aboutShowsVersionLicenceAndDatabase_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file") << QString() << QString(); // the test's own file
        QTest::newRow("server, password in the URI")
            << QStringLiteral("postgresql://kanri:himitsu@db.office.example/velmora")
            << QStringLiteral("postgresql://kanri@db.office.example/velmora");
        QTest::newRow("server, password as a parameter")
            << QStringLiteral("postgresql://db.office.example/velmora?password=himitsu")
            << QStringLiteral("postgresql://db.office.example/velmora?password=***");
    }
    void aboutShowsVersionLicenceAndDatabase()
    {
        QFETCH(QString, database);
        QFETCH(QString, shown);
        const QByteArray before = qgetenv("VELMORA_DATABASE");
        const auto restore = qScopeGuard([&] { qputenv("VELMORA_DATABASE", before); });
        if (database.isEmpty())
            shown = QString::fromLocal8Bit(before);
        else
            qputenv("VELMORA_DATABASE", database.toUtf8());

        menuItem(m_main.get(), "Menu_About")->trigger();
        const QList<MessageRecord> shownBoxes = MessageBox::takeRecords();
        QCOMPARE(shownBoxes.size(), 1);
        QCOMPARE(shownBoxes.first().title, QStringLiteral("バージョン情報"));
        const QString text = shownBoxes.first().text;
        QVERIFY2(
            text.contains(QStringLiteral("VelmoraUI ") + QCoreApplication::applicationVersion()),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("GPL-3.0-or-later")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("データベース: ") + shown + u'\n'), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("利用者: ") + osLoginName() + u'\n'),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("himitsu")));
    }

    void exitAnsweredNoKeepsEverything()
    {
        menuItem(m_main.get(), "Menu_Product")->trigger();
        RowSet* before = m_main->browser(BrowserKind::Customer)->recordSet();
        menuItem(m_main.get(), "Menu_Exit")->trigger(); // the default answer is No
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("アプリケーションを終了しますか"));
        QCOMPARE(shown[0].title, QStringLiteral("アプリケーションの終了"));
        QCOMPARE(shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(shown[0].defaultAnswer, MsgAnswer::No);
        QVERIFY(m_main->isVisible());
        QCOMPARE(m_main->mdiArea()->subWindowList().size(), 2);
        QVERIFY(m_main->browser(BrowserKind::Customer)->recordSet() == before);
        // The close box asks the same.
        m_main->close();
        QCOMPARE(messages(), QStringList{QStringLiteral(
                                 "アプリケーションの終了|アプリケーションを終了しますか")});
        QVERIFY(m_main->isVisible());
    }

    void exitClosesEveryWindowHiddenDialogsIncluded()
    {
        menuItem(m_main.get(), "Menu_Stock")->trigger();
        // A dialog loaded earlier and hidden between uses.
        FormSetGrid* chooser = FormSetGrid::instance();
        CloseCounter counter;
        chooser->installEventFilter(&counter);
        QVERIFY(!chooser->isVisible());
        MessageBox::queueAnswer(MsgAnswer::Yes);
        menuItem(m_main.get(), "Menu_Exit")->trigger();
        QVERIFY(!m_main->isVisible());
        QTRY_VERIFY(!m_main->browser(BrowserKind::Customer));
        QTRY_VERIFY(!m_main->browser(BrowserKind::Stock));
        QCOMPARE(counter.closes, 1);
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        chooser->removeEventFilter(&counter);
    }

    void logInNamesFitTheServer_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("63 bytes") << QString(63, u'a') << true;
        QTest::newRow("64 bytes") << QString(64, u'a') << false;
        QTest::newRow("21 kanji, 63 bytes") << QString(21, u'漢') << true;
        QTest::newRow("22 kanji, 66 bytes") << QString(22, u'漢') << false;
    }
    // A name the server would cut is refused in the window, which stays open.
    void logInNamesFitTheServer()
    {
        QFETCH(QString, user);
        QFETCH(bool, accepted);
        FormLogin window;
        window.prepare({user, QStringLiteral("office/velmora"), {}});
        window.show();
        QTest::mouseClick(window.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        QCOMPARE(window.result() == QDialog::Accepted, accepted);
        QCOMPARE(window.isVisible(), !accepted);
        bool told = false;
        for (QLabel* label : window.findChildren<QLabel*>())
            told |= label->isVisible() && label->text().contains(QStringLiteral("63 バイト以内"));
        QCOMPARE(told, !accepted);
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
