// The real program, started as a user starts it, on a fresh database: it
// comes up and stays up.

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { velmora::test::prepareEnvironment(); }

    void startsAndStaysUp()
    {
        QTemporaryDir dir;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELMORA_DATABASE"),
                   dir.filePath(QStringLiteral("smoke.sqlite")));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VELMORA_BINARY), {});
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));

        // The first start creates the database; once it exists the program
        // has made it through its start-up into the customer list's load.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return QFile::exists(dir.filePath(QStringLiteral("smoke.sqlite"))) ||
                                app.state() != QProcess::Running;
                     },
                     20000),
                 "the program neither opened its database nor ended");
        // Then it must still be running a moment later.
        QDeadlineTimer moment(1500);
        while (!moment.hasExpired() && app.state() == QProcess::Running)
            (void)QTest::qWaitFor([&] { return app.state() != QProcess::Running; }, 100);
        QVERIFY2(app.state() == QProcess::Running, app.readAll().constData());

        app.kill();
        QVERIFY(app.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
