// The real program, started as a user starts it, on a fresh database: it
// comes up and stays up.

#include "AppInfo.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// A terminal on which no display can be had: the program can only answer
// there, and opening a window would fail.
QProcessEnvironment withoutADisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

} // namespace

class TestSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { velmora::test::prepareEnvironment(); }

    // Answered on the terminal: a display that cannot be had proves no
    // window is being opened.
    void commandLineWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        using velmora::appinfo::kName;
        using velmora::appinfo::kVersion;
        QTest::newRow("--version")
            << QStringList{"--version"} << 0
            << kName + QLatin1Char(' ') + kVersion + QLatin1Char('\n') << QString();
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("--version")
                                << QString();
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << 1 << QString() << QStringLiteral("frobnicate");
        QTest::newRow("an argument")
            << QStringList{"customers.csv"} << 1 << QString() << QStringLiteral("customers.csv");
    }
    void commandLineWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess app;
        app.setProcessEnvironment(withoutADisplay());
        app.start(QStringLiteral(VELMORA_BINARY), arguments);
        QVERIFY(app.waitForFinished(20000));
        const QString stdOut = QString::fromUtf8(app.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(app.readAllStandardError());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == exitCode, qPrintable(stdErr));
        if (out.endsWith(QLatin1Char('\n')))
            QCOMPARE(stdOut, out);
        else
            QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }

    // --help in one language, the terminal's: Japanese on a Japanese
    // locale, English on any other.
    void helpSpeaksTheTerminalsLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<bool>("japanese");
        QTest::newRow("LANG ja_JP") << "ja_JP.UTF-8" << QString() << true;
        QTest::newRow("LC_ALL ja_JP wins") << "de_DE.UTF-8"
                                           << "ja_JP.UTF-8" << true;
        QTest::newRow("LC_ALL C wins") << "ja_JP.UTF-8"
                                       << "C.UTF-8" << false;
        QTest::newRow("LANG en_US") << "en_US.UTF-8" << QString() << false;
    }
    void helpSpeaksTheTerminalsLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, lcAll);
        QFETCH(bool, japanese);
        QProcess app;
        QProcessEnvironment env = withoutADisplay();
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), lang);
        if (lcAll.isEmpty())
            env.remove(QStringLiteral("LC_ALL"));
        else
            env.insert(QStringLiteral("LC_ALL"), lcAll);
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELMORA_BINARY), {QStringLiteral("--help")});
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitCode(), 0);
        const QString help = QString::fromUtf8(app.readAllStandardOutput());
        QVERIFY(help.contains(QStringLiteral("--version")));
        const bool anyJapanese =
            std::any_of(help.begin(), help.end(), [](QChar c) { return c.unicode() >= 0x3000; });
        QCOMPARE(anyJapanese, japanese);
        static const QRegularExpression english(
            QStringLiteral("\\b(Usage|Options|Show|the|and|exit)\\b"));
        QVERIFY2(help.contains(english) != japanese, qPrintable(help));
        // Every line that says something says it in Japanese.
        if (japanese) {
            for (const QString& line : help.split(u'\n', Qt::SkipEmptyParts))
                QVERIFY2(std::any_of(line.begin(), line.end(),
                                     [](QChar c) { return c.unicode() >= 0x3000; }),
                         qPrintable(line));
        }
    }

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
