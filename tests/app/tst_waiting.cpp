// The application while another user holds the database's write lock: the
// main window says that it waits, keeps handling its events, and the change
// goes through once the lock is free.

#include "Application.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Components.h"
#include "FormMain.h"
#include "MessageBox.h"
#include "ServerHooks.h"
#include "SqliteConnection.h"
#include "StatusNotice.h"
#include "TestSupport.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

using namespace velmora;

class TestWaiting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        MessageBox::setTestMode(true);
    }

    void theMainWindowShowsTheWaitAndStaysAlive()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/app.sqlite");
        qputenv("VELMORA_DATABASE", path.toLocal8Bit());
        std::unique_ptr<FormMain> main(startApplication());
        QVERIFY(QFileInfo::exists(path));

        SqliteConnection holder(path, SqliteConnection::Mode::ReadWrite);
        holder.execute(QStringLiteral("BEGIN IMMEDIATE"), {});
        bool shown = false;
        QString message;
        // Runs only if the window keeps handling events during the wait.
        QTimer::singleShot(600, main.get(), [&] {
            shown = main->statusBar()->isVisible();
            message = main->statusBar()->currentMessage();
            holder.execute(QStringLiteral("COMMIT"), {});
        });
        const qint32 id = CreateObject<ICustomer>(kCustomerComponent)
                              ->AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        QVERIFY(id > 0);
        QVERIFY(shown);
        QVERIFY2(message.contains(QStringLiteral("ほかの利用者の処理が終わるのを待っています")),
                 qPrintable(message));
        QVERIFY(!main->statusBar()->isVisible());
        QVERIFY(MessageBox::takeRecords().isEmpty());

        main.reset();
        ComponentHost::instance().close();
        qunsetenv("VELMORA_DATABASE");
    }

    // A wait too short to be shown leaves the notice another window has
    // just posted on the bar.
    void aShortWaitLeavesANotice()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/app.sqlite");
        qputenv("VELMORA_DATABASE", path.toLocal8Bit());
        std::unique_ptr<FormMain> main(startApplication());
        const QString notice = QStringLiteral("3 件の変更を反映しました（14:05）");
        StatusNotice::post(notice);

        SqliteConnection holder(path, SqliteConnection::Mode::ReadWrite);
        holder.execute(QStringLiteral("BEGIN IMMEDIATE"), {});
        QTimer::singleShot(50, main.get(), [&] { holder.execute(QStringLiteral("COMMIT"), {}); });
        QVERIFY(CreateObject<ICustomer>(kCustomerComponent)
                    ->AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {}) > 0);
        QVERIFY(main->statusBar()->isVisible());
        QCOMPARE(main->statusBar()->currentMessage(), notice);

        main.reset();
        ComponentHost::instance().close();
        qunsetenv("VELMORA_DATABASE");
    }

    // An answer long in coming says that it is loading, never that someone
    // else is busy, and goes once it is in.
    void anAnswerOnItsWaySaysLoading_data()
    {
        QTest::addColumn<int>("waitedMs");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("said"); // empty: the bar stays as it was
        QTest::newRow("rows not known") << 300 << -1 << QStringLiteral("読み込み中…");
        QTest::newRow("rows so far") << 1500 << 4200 << QStringLiteral("読み込み中…（4200 件）");
        QTest::newRow("too short to show") << 100 << 10 << QString();
    }

    void anAnswerOnItsWaySaysLoading()
    {
        QFETCH(int, waitedMs);
        QFETCH(int, rows);
        QFETCH(QString, said);
        QTemporaryDir dir;
        qputenv("VELMORA_DATABASE", (dir.path() + QStringLiteral("/app.sqlite")).toLocal8Bit());
        std::unique_ptr<FormMain> main(startApplication());

        ServerHooks::current()->loading(waitedMs, rows);
        QCOMPARE(main->statusBar()->isVisible(), !said.isEmpty());
        if (!said.isEmpty())
            QCOMPARE(main->statusBar()->currentMessage(), said);
        ServerHooks::current()->loading(0, -1);
        QVERIFY(!main->statusBar()->isVisible());

        main.reset();
        ComponentHost::instance().close();
        qunsetenv("VELMORA_DATABASE");
    }

    // A list read on a thread of its own that must connect again cannot
    // show the log-in window there: it is told no, and no window opens.
    void aPasswordAskedOffTheWindowsThreadIsRefused()
    {
        QTemporaryDir dir;
        qputenv("VELMORA_DATABASE", (dir.path() + QStringLiteral("/app.sqlite")).toLocal8Bit());
        std::unique_ptr<FormMain> main(startApplication());

        // Widgets made off their thread say so, and fail the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("thread")));
        std::optional<Credentials> answer{Credentials{}};
        std::atomic<bool> done{false};
        std::thread reader([&] {
            answer = ServerHooks::current()->password(
                {QStringLiteral("hanako"), QStringLiteral("db.office.example/velmora"), {}});
            done = true;
        });
        // A window wrongly opened meanwhile is closed, so that the wait ends.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isModal() && window->isVisible())
                    window->close();
        });
        closer.start(500);
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, 10000);
        reader.join();
        QVERIFY(ended);
        QVERIFY(!answer);
        QVERIFY(!QApplication::activeModalWidget());

        main.reset();
        ComponentHost::instance().close();
        qunsetenv("VELMORA_DATABASE");
    }
};

QTEST_MAIN(TestWaiting)
#include "tst_waiting.moc"
