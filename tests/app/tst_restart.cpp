// The application with its windows open while the office's server restarts:
// the list refreshes and an editor saves afterwards, the main window says
// that it reconnects and keeps handling its events meanwhile, and nobody
// restarts the application. Runs on the test cluster only, alone, since it
// stops the server every other test uses.

#include "Application.h"
#include "ComponentFixture.h"
#include "ComponentHost.h"
#include "EditorTestSupport.h"
#include "FormBrowser.h"
#include "FormEditCustomer.h"
#include "FormMain.h"
#include "MessageBox.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// pg_ctl on the test cluster, as the user who owns it. The cluster does
// not wait for its log on COMMIT (synchronous_commit is off for speed), so a
// checkpoint first keeps what was written before the stop.
ProcessResult pgCtl(const QStringList& arguments)
{
    if (arguments.first() != QLatin1String("start"))
        postgresSuperuser()->execute(QStringLiteral("CHECKPOINT"), {});
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    const QString program =
        QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(versions.value(0));
    // The real folder: the build tree's may be a link the cluster's user
    // cannot follow.
    const QString root = QFileInfo(QStringLiteral(VELMORA_PG_ROOT)).canonicalFilePath();
    const QStringList all =
        QStringList{QStringLiteral("-D"), root + QStringLiteral("/data"), QStringLiteral("-l"),
                    root + QStringLiteral("/server.log"), QStringLiteral("-w")} +
        arguments;
    if (geteuid() == 0)
        return runProcess(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), QStringLiteral("velmora-pg"),
                                      QStringLiteral("--"), program} +
                              all);
    return runProcess(program, all);
}

qint32 customersNamed(Database& db, const QString& name)
{
    Query query = db.run(QStringLiteral("SELECT COUNT(*) FROM CUSTOMER WHERE NAME = ?"), {name});
    query.next();
    return query.value(0).toInt();
}

} // namespace

class TestRestart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        if (!onPostgres())
            QSKIP("needs the PostgreSQL test cluster (VELMORA_TEST_POSTGRES)");
        VELMORA_REQUIRE_ENGINE();
        MessageBox::setTestMode(true);
    }
    void cleanup()
    {
        // Whatever happened, the next suite finds its server.
        pgCtl({QStringLiteral("start")});
        ComponentHost::instance().close();
        qunsetenv("VELMORA_DATABASE");
    }

    void theWindowsGoOnAfterARestart()
    {
        // An error that escaped would end the program before cleanup()
        // starts the server again.
        try {
            goOnAfterARestart();
        } catch (const ComponentError& e) {
            QFAIL(qPrintable(e.description()));
        }
    }

private:
    void goOnAfterARestart()
    {
        ComponentFixture f;
        SqlCustomer(f.admin()).AddCustomer(QStringLiteral("前からの商事"), {}, {}, {}, {}, {}, {});
        qputenv("VELMORA_DATABASE", f.path().toUtf8());
        std::unique_ptr<FormMain> main(startApplication());
        auto* list = main->findChild<FormBrowser*>(QStringLiteral("FormCustomer"));
        QVERIFY(list);
        QTRY_COMPARE(list->recordSet()->RecordCount(), 1);

        // The server goes down hard; it is back a moment after the user
        // asked for the list, while the window waits and keeps drawing.
        QCOMPARE(pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")})
                     .exitCode,
                 0);
        bool barShown = false;
        QString message;
        QTimer::singleShot(1500, main.get(), [&] {
            barShown = main->statusBar()->isVisible();
            message = main->statusBar()->currentMessage();
            pgCtl({QStringLiteral("start")});
        });
        click(list, "BTN_REFRESH");
        for (const MessageRecord& shown : MessageBox::takeRecords())
            QFAIL(qPrintable(shown.text));
        QVERIFY(barShown);
        QVERIFY2(message.startsWith(QStringLiteral("サーバーに再接続しています…（")),
                 qPrintable(message));
        QVERIFY(!main->statusBar()->isVisible());
        QCOMPARE(list->recordSet()->RecordCount(), 1);

        // Someone else's work shows on the next refresh.
        SqlCustomer(f.admin()).AddCustomer(QStringLiteral("あとからの商事"), {}, {}, {}, {}, {},
                                           {});
        click(list, "BTN_REFRESH");
        QCOMPARE(list->recordSet()->RecordCount(), 2);

        // A restart between opening the editor and its OK: it saves, once.
        const QString name = QStringLiteral("再起動後の商事");
        bool leftOpen = true;
        whenModal(
            [&](QDialog* editor) {
                typeInto(editor, "TXT_CUSTOMERNAME", name);
                typeInto(editor, "TXT_YOMIGANA", QStringLiteral("さいきどうご"));
                QCOMPARE(pgCtl({QStringLiteral("restart"), QStringLiteral("-m"),
                                QStringLiteral("immediate")})
                             .exitCode,
                         0);
                click(editor, "BTN_OK");
            },
            &leftOpen);
        click(list, "BTN_NEW");
        QVERIFY(!leftOpen);
        QCOMPARE(customersNamed(*f.admin(), name), 1);
        QCOMPARE(list->recordSet()->RecordCount(), 3);
        QVERIFY(MessageBox::takeRecords().isEmpty());
    }
};

QTEST_MAIN(TestRestart)
#include "tst_restart.moc"
