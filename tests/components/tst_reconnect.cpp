// A server connection that breaks: the next action connects again and goes
// on, a write is done exactly once whatever moment the break hit, and the
// user is told what really happened. Runs on the test cluster only; the
// breaks are made by a relay (CutProxy) or by the server's administrator.

#include "ComponentFixture.h"
#include "CutProxy.h"
#include "ServerHooks.h"
#include "TestSupport.h"

#include <QTest>

using namespace velmora;
using namespace velmora::test;

Q_DECLARE_METATYPE(CutProxy::Cut)

namespace {

// Records what the server tier told the window while it reconnected.
struct RecordingHooks : ServerHooks {
    QList<int> reconnects;
    int passwordsAsked = 0;
    std::optional<Credentials> password(const PasswordRequest& request) override
    {
        ++passwordsAsked;
        return Credentials{request.user, QStringLiteral("kagi")};
    }
    void reconnecting(int waitedMs) override { reconnects.append(waitedMs); }
};

const QByteArray kCommit("COMMIT\0", 7);

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingHooks> m_hooks;

    // `login` on `f`'s database through `proxy`.
    static QString uriThrough(const CutProxy& proxy, const ComponentFixture& f,
                              const QString& login)
    {
        return QStringLiteral("postgresql:///%1?host=%2&user=%3")
            .arg(f.serverDatabase(), QString::fromUtf8(QUrl::toPercentEncoding(proxy.folder())),
                 login);
    }
    static std::shared_ptr<Database> through(const CutProxy& proxy, const ComponentFixture& f,
                                             const QString& login)
    {
        return std::make_shared<Database>(uriThrough(proxy, f, login), login);
    }

    // How many customers named `name` exist, and the ID of the first.
    static std::pair<int, qint32> customersNamed(ComponentFixture& f, const QString& name)
    {
        Query query = f.admin()->run(
            QStringLiteral("SELECT COUNT(*), MIN(ID) FROM CUSTOMER WHERE NAME = ?"), {name});
        query.next();
        return {query.value(0).toInt(), query.value(1).toInt()};
    }

    static qint32 addCustomer(std::shared_ptr<Database> db, const QString& name)
    {
        return SqlCustomer(std::move(db))
            .AddCustomer(name, QStringLiteral("かな"), {}, {}, {}, {}, {});
    }

private slots:
    void initTestCase()
    {
        if (!onPostgres())
            QSKIP("needs the PostgreSQL test cluster (VELMORA_TEST_POSTGRES)");
        VELMORA_REQUIRE_ENGINE();
        qputenv("VELMORA_RECONNECT_TIMEOUT", "3");
    }
    void init()
    {
        m_hooks = std::make_shared<RecordingHooks>();
        ServerHooks::install(m_hooks);
    }
    void cleanup() { ServerHooks::install(nullptr); }

    // Wherever the break hits a new customer, it exists once, under the ID
    // the client was given, and the client goes on working.
    void aWriteIsDoneExactlyOnce_data()
    {
        QTest::addColumn<CutProxy::Cut>("cut");
        QTest::addColumn<QByteArray>("needle");
        QTest::newRow("insert never sent")
            << CutProxy::Cut::BeforeSent << QByteArray("INSERT INTO CUSTOMER");
        QTest::newRow("insert done, answer lost")
            << CutProxy::Cut::BeforeAnswer << QByteArray("INSERT INTO CUSTOMER");
        QTest::newRow("commit never sent") << CutProxy::Cut::BeforeSent << kCommit;
        QTest::newRow("commit done, answer lost") << CutProxy::Cut::BeforeAnswer << kCommit;
        QTest::newRow("commit answered, then cut") << CutProxy::Cut::AfterAnswer << kCommit;
    }
    void aWriteIsDoneExactlyOnce()
    {
        QFETCH(CutProxy::Cut, cut);
        QFETCH(QByteArray, needle);
        ComponentFixture f;
        CutProxy proxy(postgresSocket());
        UserRights(*f.admin()).grant(QStringLiteral("tanaka"), Rights::CustomerStaff);
        ensureLoginRole(*postgresSuperuser(), QStringLiteral("tanaka"));
        auto db = through(proxy, f, QStringLiteral("tanaka"));

        proxy.arm(cut, needle);
        const QString name = QStringLiteral("一度だけ商事");
        const qint32 id = addCustomer(db, name);
        QVERIFY(proxy.fired());
        QCOMPARE(customersNamed(f, name), std::make_pair(1, id));

        // The next action works, on a new session where one was needed.
        const qint32 next = addCustomer(db, QStringLiteral("次の商事"));
        QCOMPARE(customersNamed(f, QStringLiteral("次の商事")), std::make_pair(1, next));
        QCOMPARE(SqlCustomer(db).GetCustomerList()->RecordCount(), 2);
        QCOMPARE(proxy.sessions(), 2);
        QVERIFY(!m_hooks->reconnects.isEmpty());
        QCOMPARE(m_hooks->reconnects.last(), 0);
    }

    // A save whose answer to COMMIT is lost returns the version it stored,
    // and the editor saves again with it.
    void aSaveWhoseAnswerIsLostReturnsItsVersion()
    {
        ComponentFixture f;
        CutProxy proxy(postgresSocket());
        auto db = through(proxy, f, kAdmin);
        const qint32 id = addCustomer(db, QStringLiteral("版を返す商事"));
        SqlCustomer customers(db);
        const qint32 before = customers.GetCustomer(id).version;

        proxy.arm(CutProxy::Cut::BeforeAnswer, kCommit);
        const qint32 saved = customers.UpdateCustomer(id, QStringLiteral("版を返す商事"), {}, {},
                                                      {}, {}, {}, QStringLiteral("一度目"), before);
        QVERIFY(proxy.fired());
        QVERIFY(saved != before);
        QCOMPARE(saved, SqlCustomer(f.admin()).GetCustomer(id).version);
        const qint32 again = customers.UpdateCustomer(id, QStringLiteral("版を返す商事"), {}, {},
                                                      {}, {}, {}, QStringLiteral("二度目"), saved);
        QCOMPARE(again, SqlCustomer(f.admin()).GetCustomer(id).version);
        QCOMPARE(SqlCustomer(f.admin()).GetCustomer(id).memo.toString(), QStringLiteral("二度目"));
    }

    // A write whose every try breaks before it is done says it was not
    // saved, and nothing was.
    void aWriteThatNeverGetsThroughSaysSo()
    {
        ComponentFixture f;
        CutProxy proxy(postgresSocket());
        auto db = through(proxy, f, kAdmin);
        proxy.arm(CutProxy::Cut::BeforeSent, kCommit, 2);
        const QString name = QStringLiteral("届かない商事");
        QString description;
        VELMORA_ERROR_OF(addCustomer(db, name), description);
        QVERIFY2(description.contains(QStringLiteral("変更は保存されませんでした")),
                 qPrintable(description));
        QCOMPARE(customersNamed(f, name).first, 0);
    }

    // The server stays away after the answer to COMMIT was lost: the user
    // learns that it is not known whether the write was done, and once the
    // server is back the next action finds it done, once, without a restart.
    void aServerThatStaysAwaySaysWhatIsNotKnown()
    {
        ComponentFixture f;
        CutProxy proxy(postgresSocket());
        auto db = through(proxy, f, kAdmin);
        proxy.arm(CutProxy::Cut::BeforeAnswer, kCommit, 1, /*refuseAfter=*/true);
        const QString name = QStringLiteral("分からない商事");
        QString description;
        VELMORA_ERROR_OF(addCustomer(db, name), description);
        QVERIFY2(description.contains(QStringLiteral("保存されたかどうか確かめられませんでした")),
                 qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("3 秒待っても接続し直せませんでした")),
                 qPrintable(description));
        QVERIFY(std::count_if(m_hooks->reconnects.begin(), m_hooks->reconnects.end(),
                              [](int waited) { return waited >= 1000; }) > 0);
        QCOMPARE(m_hooks->reconnects.last(), 0);

        proxy.setRefusing(false);
        QCOMPARE(SqlCustomer(db).GetCustomerList()->RecordCount(), 1);
        QCOMPARE(customersNamed(f, name).first, 1);
    }

    // velmora-admin: a break leaves the whole change or none of it, and the
    // command says which.
    void anAdminChangeIsWholeOrNone_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<CutProxy::Cut>("cut");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("said");
        const QStringList grant{QStringLiteral("grant"), QStringLiteral("suzuki"),
                                QStringLiteral("0x10"), QStringLiteral("--new")};
        const QStringList sample{QStringLiteral("sample")};
        QTest::newRow("grant, answer to commit lost")
            << grant << CutProxy::Cut::BeforeAnswer << kCommit << true
            << QStringLiteral("suzuki の権限を 0x10 にしました");
        QTest::newRow("grant, cut before its write")
            << grant << CutProxy::Cut::BeforeSent << QByteArray("INSERT INTO USERS") << false
            << QStringLiteral("変更はどれも保存されませんでした");
        QTest::newRow("sample, answer to commit lost")
            << sample << CutProxy::Cut::BeforeAnswer << kCommit << true
            << QStringLiteral("顧客 40 件");
        QTest::newRow("sample, cut before a movement")
            << sample << CutProxy::Cut::BeforeSent << QByteArray("INSERT INTO STOCK") << false
            << QStringLiteral("保存されませんでした");
    }
    void anAdminChangeIsWholeOrNone()
    {
        QFETCH(QStringList, command);
        QFETCH(CutProxy::Cut, cut);
        QFETCH(QByteArray, needle);
        QFETCH(bool, done);
        QFETCH(QString, said);
        ComponentFixture f;
        CutProxy proxy(postgresSocket());
        proxy.arm(cut, needle);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATABASE"), uriThrough(proxy, f, kAdmin));
        const ProcessResult r = runProcess(QStringLiteral(VELMORA_ADMIN), command, environment);
        QVERIFY(proxy.fired());
        QVERIFY2(r.exitCode == (done ? 0 : 1), qPrintable(r.out + r.err));
        QVERIFY2((done ? r.out : r.err).contains(said), qPrintable(r.out + r.err));

        const bool granted = command.first() == QLatin1String("grant");
        Query rows = f.admin()->run(
            granted
                ? QStringLiteral("SELECT COUNT(*) FROM USERS WHERE LOGIN = 'suzuki'")
                : QStringLiteral("SELECT (SELECT COUNT(*) FROM CUSTOMER) + "
                                 "(SELECT COUNT(*) FROM PRODUCT) + (SELECT COUNT(*) FROM STOCK)"));
        QVERIFY(rows.next());
        if (!done)
            QCOMPARE(rows.value(0).toInt(), 0);
        else if (granted)
            QCOMPARE(rows.value(0).toInt(), 1);
        else
            QVERIFY(rows.value(0).toInt() > 40);
    }

    // With several servers named, a lost session goes on at the next one
    // that takes writes, as after a failover.
    void aLostServerIsLeftForTheNext()
    {
        ComponentFixture f;
        CutProxy first(postgresSocket()), second(postgresSocket());
        const QString uri =
            QStringLiteral("postgresql:///%1?host=%2,%3&user=%4&target_session_attrs=read-write")
                .arg(f.serverDatabase(), QString::fromUtf8(QUrl::toPercentEncoding(first.folder())),
                     QString::fromUtf8(QUrl::toPercentEncoding(second.folder())), kAdmin);
        auto db = std::make_shared<Database>(uri, kAdmin);
        QCOMPARE(first.sessions(), 1);
        QCOMPARE(second.sessions(), 0);
        // The first server dies while the answer to a COMMIT is on its way.
        first.arm(CutProxy::Cut::BeforeAnswer, kCommit, 1, /*refuseAfter=*/true);
        const QString name = QStringLiteral("引き継ぎ商事");
        const qint32 id = addCustomer(db, name);
        QCOMPARE(customersNamed(f, name), std::make_pair(1, id));
        QCOMPARE(second.sessions(), 1);
    }

    // A server whose machine hangs (nothing answered, not even a new
    // connection) costs no more than one that died: the session is given
    // up and the operation goes on at the next server that takes writes,
    // done once, whatever the hung server had received of it.
    void aHungServerIsLeftForTheNext_data()
    {
        QTest::addColumn<QByteArray>("needle"); // what it hangs after; empty: between operations
        QTest::newRow("between operations") << QByteArray();
        QTest::newRow("insert received, unanswered") << QByteArray("INSERT INTO CUSTOMER");
        QTest::newRow("commit done, unanswered") << kCommit;
    }
    void aHungServerIsLeftForTheNext()
    {
        QFETCH(QByteArray, needle);
        ComponentFixture f;
        CutProxy first(postgresSocket()), second(postgresSocket());
        const QString uri =
            QStringLiteral("postgresql:///%1?host=%2,%3&user=%4&target_session_attrs=read-write"
                           "&connect_timeout=2")
                .arg(f.serverDatabase(), QString::fromUtf8(QUrl::toPercentEncoding(first.folder())),
                     QString::fromUtf8(QUrl::toPercentEncoding(second.folder())), kAdmin);
        auto db = std::make_shared<Database>(uri, kAdmin);
        addCustomer(db, QStringLiteral("前の商事"));
        QCOMPARE(second.sessions(), 0);
        if (needle.isEmpty())
            first.setHung(true);
        else
            first.arm(CutProxy::Cut::Hang, needle);

        const QString name = QStringLiteral("固まった後の商事");
        const qint32 id = addCustomer(db, name);
        QCOMPARE(customersNamed(f, name), std::make_pair(1, id));
        QCOMPARE(second.sessions(), 1);
        // Only the look whether it answers went to the hung server: the
        // new session was sought at the other one first.
        QCOMPARE(first.heldSilently(), 1);
        QVERIFY(!m_hooks->reconnects.isEmpty());
        QCOMPARE(SqlCustomer(db).GetCustomerList()->RecordCount(), 2);
    }

    // With no other server, the user is told that the server does not
    // answer, not that other users keep it busy; nothing was saved, and
    // once the server runs again the next action works.
    void aHungServerSaysItDoesNotAnswer()
    {
        ComponentFixture f;
        CutProxy proxy(postgresSocket());
        auto db = std::make_shared<Database>(
            uriThrough(proxy, f, kAdmin) + QStringLiteral("&connect_timeout=2"), kAdmin);
        proxy.setHung(true);
        const QString name = QStringLiteral("待たされた商事");
        QString description;
        VELMORA_ERROR_OF(addCustomer(db, name), description);
        QVERIFY2(description.contains(QStringLiteral("応答しません")), qPrintable(description));
        QVERIFY2(!description.contains(QStringLiteral("ほかの利用者")), qPrintable(description));

        proxy.setHung(false);
        QCOMPARE(customersNamed(f, name).first, 0);
        const qint32 id = addCustomer(db, name);
        QCOMPARE(customersNamed(f, name), std::make_pair(1, id));
    }

    // The record of done writes: each login asks only after its own, reads
    // nothing else of it, and rows older than a day go as writes are made.
    void theRecordOfWritesKeepsToItsOwn()
    {
        ComponentFixture f;
        auto tanaka = f.as(QStringLiteral("tanaka"), Rights::CustomerStaff);
        auto suzuki = f.as(QStringLiteral("suzuki"), Rights::CustomerStaff);
        f.admin()->run(QStringLiteral("INSERT INTO VELMORA_WRITES (TOKEN, LOGIN, NEWID, MADEDATE) "
                                      "VALUES ('old', 'tanaka', 1, now() AT TIME ZONE 'UTC' - "
                                      "interval '25 hours'), ('recent', 'tanaka', 2, now() AT "
                                      "TIME ZONE 'UTC' - interval '23 hours')"));
        addCustomer(tanaka, QStringLiteral("記録商事"));
        auto state = [](Database& db, const QString& token) {
            Query q =
                db.run(QStringLiteral("SELECT WRITTEN_ID FROM velmora_write_state(?)"), {token});
            return q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(state(*tanaka, QStringLiteral("recent")), 2);
        QCOMPARE(state(*tanaka, QStringLiteral("old")), -1);
        QCOMPARE(state(*suzuki, QStringLiteral("recent")), -1);
        QString description;
        VELMORA_ERROR_OF(suzuki->run(QStringLiteral("SELECT TOKEN FROM VELMORA_WRITES")),
                         description);
        QVERIFY2(description.contains(kDenied), qPrintable(description));
        // A token is recorded for whoever records it, never for another.
        suzuki->run(QStringLiteral("SELECT velmora_write_done('recent2', 7)"));
        QCOMPARE(state(*suzuki, QStringLiteral("recent2")), 7);
        QCOMPARE(state(*tanaka, QStringLiteral("recent2")), -1);
        Query mine = f.admin()->run(
            QStringLiteral("SELECT COUNT(*) FROM VELMORA_WRITES WHERE LOGIN = 'tanaka'"));
        QVERIFY(mine.next());
        QCOMPARE(mine.value(0).toInt(), 2); // the recent one and the new customer's
    }

    // A read whose session breaks is simply read again.
    void aReadIsRetried()
    {
        ComponentFixture f;
        addCustomer(f.admin(), QStringLiteral("読める商事"));
        CutProxy proxy(postgresSocket());
        auto db = through(proxy, f, kAdmin);
        proxy.arm(CutProxy::Cut::BeforeAnswer, QByteArray("FROM CUSTOMER"));
        QCOMPARE(SqlCustomer(db).GetCustomerList()->RecordCount(), 1);
        QVERIFY(proxy.fired());
    }

    // A server that takes the connection and never answers (a network that
    // drops everything) holds an attempt until connect_timeout; meanwhile
    // the window is still told about the wait, again and again, so that it
    // keeps drawing. The next attempt gets through and the read is done.
    void aSilentServerKeepsTheWindowAlive()
    {
        ComponentFixture f;
        addCustomer(f.admin(), QStringLiteral("読める商事"));
        CutProxy proxy(postgresSocket());
        auto db = std::make_shared<Database>(
            uriThrough(proxy, f, kAdmin) + QStringLiteral("&connect_timeout=2"), kAdmin);
        proxy.arm(CutProxy::Cut::BeforeAnswer, QByteArray("FROM CUSTOMER"));
        proxy.holdSilently(1);
        QCOMPARE(SqlCustomer(db).GetCustomerList()->RecordCount(), 1);
        QCOMPARE(proxy.heldSilently(), 1);
        QList<int> told = m_hooks->reconnects;
        told.removeAll(0); // the end of the wait
        QVERIFY2(told.size() >= 2 && told.last() >= 2000, qPrintable(QString::number(told.size())));
        int longest = 0;
        for (int i = 1; i < told.size(); ++i)
            longest = std::max(longest, told.at(i) - told.at(i - 1));
        // Told every 50 ms or so; a blocked attempt would leave 2 s untold.
        QVERIFY2(longest < 1000, qPrintable(QStringLiteral("%1 ms untold").arg(longest)));
    }

    // A session the administrator ended: the next action gets a new one
    // with the session's settings again, as the same login, and a password
    // typed once is not asked again.
    void aTerminatedSessionIsSetUpAgain()
    {
        ComponentFixture f;
        const QString login = QStringLiteral("velmora_password");
        UserRights(*f.admin()).grant(login, Rights::CustomerStaff);
        postgresSuperuser()->execute(QStringLiteral("ALTER ROLE velmora_password PASSWORD 'kagi'"),
                                     {});
        PgConnection::forgetPasswords();
        auto db = std::make_shared<Database>(f.locationFor(login), QString());
        QCOMPARE(m_hooks->passwordsAsked, 1);
        const QString tag =
            QStringLiteral("velmora_reconnect_%1").arg(QCoreApplication::applicationPid());
        db->addSessionStatement(QStringLiteral("SET application_name = '%1'").arg(tag));
        db->run(QStringLiteral("SET DateStyle = 'German'"));

        auto superuser = postgresSuperuser();
        Query ended(superuser->execute(
            QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                           "WHERE application_name = ?"),
            {tag}));
        QVERIFY(ended.next());
        QCOMPARE(ended.value(0).toInt(), 1);

        QCOMPARE(SqlUtility(db).GetUserRights(), Rights::CustomerStaff);
        Query settings = db->run(QStringLiteral(
            "SELECT current_setting('application_name'), current_setting('DateStyle'), "
            "session_user"));
        QVERIFY(settings.next());
        QCOMPARE(settings.value(0).toString(), tag);
        QCOMPARE(settings.value(1).toString(), QStringLiteral("ISO, YMD"));
        QCOMPARE(settings.value(2).toString(), login);
        QCOMPARE(m_hooks->passwordsAsked, 1);
        QCOMPARE(m_hooks->reconnects.last(), 0);
        PgConnection::forgetPasswords();
    }
};

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
