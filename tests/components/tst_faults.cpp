#include "BusyWait.h"
#include "ComponentFixture.h"
#include "DatabaseLocation.h"
#include "OsLogin.h"
#include "SampleData.h"
#include "ServerHooks.h"
#include "SqliteConnection.h"
#include "TestSupport.h"
#include "UserRights.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using Result = ProcessResult;

QProcessEnvironment environmentFor(const QString& database)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_DATABASE"), database);
    environment.insert(QStringLiteral("HOME"), QDir::tempPath());
    return environment;
}

// Runs `program` to its end, as `user` when one is named (through setpriv,
// with that user's own groups).
Result runProgram(const QString& program, const QStringList& arguments, const QString& database,
                  const QString& user = {})
{
    if (user.isEmpty())
        return runProcess(program, arguments, environmentFor(database));
    return runProcess(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=") + user,
                                  QStringLiteral("--regid=") + user,
                                  QStringLiteral("--init-groups"), QStringLiteral("--")} +
                          QStringList{program} + arguments,
                      environmentFor(database));
}

Result admin(const QString& database, const QStringList& arguments, const QString& user = {})
{
    return runProgram(QStringLiteral(VELMORA_ADMIN), arguments, database, user);
}

QStringList pragmaRows(const QString& path, const QString& pragma)
{
    SqliteConnection connection(path, SqliteConnection::Mode::ReadWrite);
    Query query(connection.execute(pragma, {}));
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString();
    return rows;
}

QSet<qint32> customerIds(Database& db)
{
    QSet<qint32> ids;
    Query query = db.run(QStringLiteral("SELECT ID FROM CUSTOMER"));
    while (query.next())
        ids.insert(query.value(0).toInt());
    return ids;
}

// The IDs a writer has printed so far: each one a call that returned.
QList<qint32> reportedIds(QProcess& writer, QByteArray& pending)
{
    pending += writer.readAllStandardOutput();
    QList<qint32> ids;
    const qsizetype end = pending.lastIndexOf('\n');
    if (end < 0)
        return ids;
    for (const QByteArray& line : pending.left(end).split('\n'))
        if (!line.isEmpty())
            ids.append(line.toInt());
    pending.remove(0, end + 1);
    return ids;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

bool commandSucceeds(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The second user of the probes, made once when we are root.
const QString kProbeUser = QStringLiteral("velmora-probe");
const QString kProbeGroup = QStringLiteral("velmora-office");

bool probeUserReady()
{
    if (!isRoot())
        return false;
    if (!commandSucceeds(QStringLiteral("getent"), {QStringLiteral("group"), kProbeGroup}) &&
        !commandSucceeds(QStringLiteral("groupadd"), {kProbeGroup}))
        return false;
    if (!commandSucceeds(QStringLiteral("id"), {kProbeUser}) &&
        !commandSucceeds(QStringLiteral("useradd"),
                         {QStringLiteral("-M"), QStringLiteral("-U"), QStringLiteral("-s"),
                          QStringLiteral("/usr/sbin/nologin"), kProbeUser}))
        return false;
    return commandSucceeds(QStringLiteral("usermod"),
                           {QStringLiteral("-a"), QStringLiteral("-G"), kProbeGroup, kProbeUser});
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Tells the test each wait the engine reports.
struct WaitHooks : ServerHooks {
    std::function<void(int)> seen;
    void busyWaiting(int waitedMs) override { seen(waitedMs); }
};
void observeWaits(std::function<void(int)> seen)
{
    auto hooks = std::make_shared<WaitHooks>();
    hooks->seen = std::move(seen);
    ServerHooks::install(hooks);
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { prepareEnvironment(); }
    void cleanup()
    {
        ServerHooks::install(nullptr);
        BusyWait::setLimit(BusyWait::kDefaultLimit);
    }

    // Every write the writer reported done survives a kill -9 at any moment,
    // and the file stays sound.
    void aKilledWriterLosesNoReportedWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        QList<qint32> reported;
        for (int round = 0; round < 6; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(FAULT_WRITER), {path, QStringLiteral("1000000"), kAdmin});
            QVERIFY(writer.waitForStarted());
            QByteArray pending;
            const int target = int(reported.size()) + 30 + 17 * round;
            while (reported.size() < target) {
                QVERIFY2(writer.waitForReadyRead(30000), "the writer stopped writing");
                reported += reportedIds(writer, pending);
            }
            writer.kill();
            QVERIFY(writer.waitForFinished(30000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            reported += reportedIds(writer, pending);
        }
        QCOMPARE(pragmaRows(path, QStringLiteral("PRAGMA integrity_check")),
                 QStringList{QStringLiteral("ok")});
        Database db(path, kAdmin);
        const QSet<qint32> stored = customerIds(db);
        for (qint32 id : reported)
            QVERIFY2(stored.contains(id), qPrintable(QString::number(id)));
    }

    // A power cut takes back no commit: every connection, the creator's and
    // those that open the file later, syncs the log at each commit.
    void commitsAreSyncedToDisk()
    {
        ComponentFixture f;
        auto later = f.open(QStringLiteral("hanako"));
        for (Database* db : {f.admin().get(), later.get()}) {
            Query mode = db->run(QStringLiteral("PRAGMA journal_mode"));
            QVERIFY(mode.next());
            QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
            Query synchronous = db->run(QStringLiteral("PRAGMA synchronous"));
            QVERIFY(synchronous.next());
            QVERIFY2(synchronous.value(0).toInt() >= 2, // FULL or EXTRA
                     qPrintable(synchronous.value(0).toString()));
        }
    }

    void noTextShowsAPassword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("location"); // what the text is about, when known
        QTest::addColumn<QString>("kept");
        const QString uri = QStringLiteral("postgresql://kanri:himitsu99@db.example/office");
        QTest::newRow("user information") << uri << QString() << "kanri@db.example/office";
        QTest::newRow("a ? in the password")
            << "postgresql://kanri:hi?mitsu99@db/office" << QString() << "kanri@db/office";
        QTest::newRow("a / in the password")
            << "postgresql://kanri:hi/mitsu99@db/office" << QString() << "kanri@db/office";
        QTest::newRow("parameter") << "postgresql:///office?host=/run&user=kanri&password=himitsu99"
                                   << QString() << "host=/run&user=kanri&password=***";
        QTest::newRow("percent-encoded keyword")
            << "postgresql:///office?user=kanri&pass%77ord=himitsu99" << QString() << "user=kanri";
        QTest::newRow("keyword encoded at the start, then more")
            << "postgresql:///office?%70assword=himitsu99&user=kanri" << QString() << "&user=kanri";
        QTest::newRow("key password of the SSL key")
            << "postgresql:///office?sslpassword=himitsu99" << QString() << "sslpassword=***";
        QTest::newRow("key=value") << "host=db user=kanri password=himitsu99 dbname=office"
                                   << QString() << "dbname=office";
        QTest::newRow("key=value, quoted")
            << "host=db password='hi mitsu99' dbname=office" << QString() << "dbname=office";
        QTest::newRow("a message quoting the URI")
            << QStringLiteral("データベース「%1」を開けません: timeout").arg(uri) << QString()
            << QStringLiteral("」を開けません: timeout");
        QTest::newRow("libpq quoting a piece of the password")
            << "invalid percent-encoded token: \"himitsu99%zz\""
            << "postgresql://kanri:himitsu99%zz@db/x"
            << "invalid percent-encoded token";
        QTest::newRow("libpq quoting the URI")
            << "end of string reached when looking for matching \"]\" in IPv6 host address in "
               "URI: \"postgresql://kanri:himitsu99@[::1/x\""
            << "postgresql://kanri:himitsu99@[::1/x"
            << "IPv6 host address";
        QTest::newRow("a file") << "/srv/office/velmora.sqlite" << QString()
                                << "/srv/office/velmora.sqlite";
    }

    // Whatever a message, a log line or a title takes from a location or
    // from the server's errors, the password is not in it.
    void noTextShowsAPassword()
    {
        QFETCH(QString, text);
        QFETCH(QString, location);
        QFETCH(QString, kept);
        const QString shown = DatabaseLocation::displayLocation(text, location);
        QVERIFY2(!shown.contains(QStringLiteral("mitsu99")), qPrintable(shown));
        QVERIFY2(shown.contains(kept), qPrintable(shown));
    }

    void pathsThatAreNotUtf8_data()
    {
        QTest::addColumn<QString>("script"); // $1 velmora-admin, $2 the folder, $bad the path
        QTest::addColumn<bool>("inSettings");
        QTest::newRow("VELMORA_DATABASE")
            << QStringLiteral("VELMORA_DATABASE=\"$bad\" exec \"$1\" init") << false;
        QTest::newRow("settings file")
            << QStringLiteral("unset VELMORA_DATABASE; exec \"$1\" init") << true;
        QTest::newRow("argument")
            << QStringLiteral("export VELMORA_DATABASE=\"$2/ok.sqlite\"; \"$1\" init >/dev/null && "
                              "exec \"$1\" backup \"$bad\"")
            << false;
    }

    // A path that is not UTF-8 opens no file at all, let alone another one
    // whose name has U+FFFD where the bytes were.
    void pathsThatAreNotUtf8()
    {
        QFETCH(QString, script);
        QFETCH(bool, inSettings);
        QTemporaryDir dir;
        const QByteArray bad = QFile::encodeName(dir.path()) + "/\xff\xfe.sqlite";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir.path() + QStringLiteral("/config"));
        if (inSettings) {
            QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/config/velmora")));
            QFile settings(dir.path() + QStringLiteral("/config/velmora/velmora.conf"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("database = " + bad + "\n");
        }
        const Result r = runProcess(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("bad=\"$(printf '%s/\\377\\376.sqlite' \"$2\")\"; ") + script,
             QStringLiteral("bash"), QStringLiteral(VELMORA_ADMIN), dir.path()},
            environment);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(QStringLiteral("UTF-8 として読めない")), qPrintable(r.err));
        QStringList made = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        made.removeIf(
            [](const QString& name) { return name.startsWith(QLatin1String("ok.sqlite")); });
        QCOMPARE(made, QStringList());
        QVERIFY(!QFile::exists(QFile::decodeName(bad)));
    }

    // Several processes start on a file that is not there yet, some writing,
    // some only listing the users: every one succeeds and nothing is lost.
    void processesCreateOpenAndWriteAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        constexpr int writers = 8;
        constexpr int perWriter = 25;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < writers + 4; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environmentFor(path));
            if (i % 3 == 2)
                process->start(QStringLiteral(VELMORA_ADMIN), {QStringLiteral("users")});
            else
                process->start(QStringLiteral(FAULT_WRITER),
                               {path, QString::number(perWriter), osLoginName()});
            processes.push_back(std::move(process));
        }
        int written = 0;
        for (auto& process : processes) {
            QVERIFY(process->waitForFinished(120000));
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                     process->readAllStandardError().constData());
            if (process->program() == QLatin1String(FAULT_WRITER))
                written += perWriter;
        }
        QCOMPARE(written, writers * perWriter);
        Database db(path, osLoginName());
        QCOMPARE(customerIds(db).size(), written);
        // One creator, whoever came first.
        const QList<UserEntry> users = UserRights(db).users();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().rights, Rights::Creator);
    }

    // Another connection holds the write lock: opening still works at once;
    // a change waits, showing that it waits, and fails in words only when
    // the wait is over; a lock released during the wait lets it through.
    void aWriteHeldLongerThanTheWait()
    {
        ComponentFixture f;
        SqliteConnection holder(f.path(), SqliteConnection::Mode::ReadWrite);
        holder.execute(QStringLiteral("BEGIN IMMEDIATE"), {});

        QList<int> seen;
        observeWaits([&](int waitedMs) { seen.append(waitedMs); });
        BusyWait::setLimit(300);

        auto other = std::make_shared<Database>(f.path(), QStringLiteral("hanako"));
        QVERIFY(!other->created());
        QCOMPARE(UserRights(*other).users().size(), 1);
        QVERIFY(seen.isEmpty()); // opening and reading did not wait

        SqlCustomer customers(f.admin());
        QString description;
        VELMORA_ERROR_OF(customers.AddCustomer(QStringLiteral("山田"), {}, {}, {}, {}, {}, {}),
                         description);
        QVERIFY2(description.contains(QStringLiteral("ほかの利用者")), qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("もう一度")), qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("詳細: database is locked")),
                 qPrintable(description));
        QVERIFY(seen.size() >= 2);
        QVERIFY(seen.first() > 0);
        QVERIFY(*std::max_element(seen.begin(), seen.end()) >= 250);
        QCOMPARE(seen.last(), 0);

        // Released while the call waits: the call goes through.
        seen.clear();
        BusyWait::setLimit(30000);
        observeWaits([&](int waitedMs) {
            seen.append(waitedMs);
            if (waitedMs > 0 && seen.size() == 1)
                holder.execute(QStringLiteral("COMMIT"), {});
        });
        const qint32 id = customers.AddCustomer(QStringLiteral("山田"), {}, {}, {}, {}, {}, {});
        QVERIFY(id > 0);
        QCOMPARE(seen.last(), 0);
        QCOMPARE(customers.GetCustomerList()->RecordCount(), 1);
    }

    // A long tool run commits in batches: others' changes get in between,
    // well within a short wait, while it is still running.
    void aLongToolRunLetsOthersIn()
    {
        ComponentFixture f;
        UserRights(*f.admin()).grant(osLoginName(), Rights::Administrator);
        QProcess generator;
        generator.setProcessEnvironment(environmentFor(f.path()));
        generator.start(QStringLiteral(VELMORA_ADMIN),
                        {QStringLiteral("generate"), QStringLiteral("60000")});
        QVERIFY(generator.waitForStarted());
        // Its first batch is committed: the run is under way.
        auto reader = std::make_shared<Database>(f.path(), kAdmin);
        QTRY_VERIFY_WITH_TIMEOUT(!customerIds(*reader).isEmpty(), 30000);

        BusyWait::setLimit(1500);
        SqlCustomer customers(f.admin());
        qint32 last = 0;
        for (int i = 0; i < 5; ++i)
            last =
                customers.AddCustomer(QStringLiteral("割り込み %1").arg(i), {}, {}, {}, {}, {}, {});
        QVERIFY(generator.waitForFinished(120000));
        QCOMPARE(generator.exitCode(), 0);
        QCOMPARE(customerIds(*reader).size(), 60005);
        // Ours went in between the run's batches, not after it.
        Query later =
            reader->run(QStringLiteral("SELECT COUNT(*) FROM CUSTOMER WHERE ID > ?"), {last});
        QVERIFY(later.next());
        QVERIFY2(later.value(0).toInt() > 0, "the run held the lock to its end");
    }

    void aFullDiskIsReportedAndLosesNothing()
    {
        if (!isRoot())
            QSKIP("a small file system needs root to mount; not tested here");
        QTemporaryDir dir;
        const QString mount = dir.path() + QStringLiteral("/small");
        QVERIFY(QDir().mkpath(mount));
        if (!commandSucceeds(QStringLiteral("mount"),
                             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                              QStringLiteral("size=400k"), QStringLiteral("tmpfs"), mount}))
            QSKIP("no tmpfs could be mounted here; not tested");
        struct Unmount {
            QString path;
            ~Unmount() { commandSucceeds(QStringLiteral("umount"), {path}); }
        } unmount{mount};

        const QString path = mount + QStringLiteral("/velmora.sqlite");
        QList<qint32> reported;
        QString description;
        {
            auto db = std::make_shared<Database>(path, kAdmin);
            SqlCustomer customers(db);
            const QString memo = QStringLiteral("備考").repeated(1500);
            try {
                for (int i = 0; i < 1000; ++i)
                    reported.append(customers.AddCustomer(QStringLiteral("顧客 %1").arg(i), {}, {},
                                                          {}, {}, {}, memo));
            } catch (const ComponentError& error) {
                description = error.description();
            }
        }
        QVERIFY2(description.contains(QStringLiteral("ディスクがいっぱい")),
                 qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("空きを作って")), qPrintable(description));
        QVERIFY(!reported.isEmpty());
        QCOMPARE(pragmaRows(path, QStringLiteral("PRAGMA integrity_check")),
                 QStringList{QStringLiteral("ok")});
        Database db(path, kAdmin);
        QCOMPARE(customerIds(db), QSet<qint32>(reported.begin(), reported.end()));
    }

    // A read-only file and a read-only folder are each named as such, with
    // the path; neither is called a foreign or a damaged file.
    void readOnlyFileAndFolder()
    {
        if (isRoot() && !probeUserReady())
            QSKIP("root ignores file modes and no second user could be made; not tested");
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/office");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/velmora.sqlite");
        const QString user = isRoot() ? kProbeUser : QString();
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        if (!user.isEmpty())
            QVERIFY(commandSucceeds(QStringLiteral("chown"), {user, folder}));
        QCOMPARE(admin(path, {QStringLiteral("init")}, user).exitCode, 0);

        const auto opened = [&] {
            if (!user.isEmpty())
                return admin(path, {QStringLiteral("users")}, user);
            try {
                Database db(path, kAdmin);
                return Result{0, {}, {}};
            } catch (const ComponentError& error) {
                return Result{1, {}, error.description()};
            }
        };
        ::chmod(QFile::encodeName(path).constData(), 0400);
        Result r = opened();
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("読み取り専用")), qPrintable(r.err));
        QVERIFY2(r.err.contains(path), qPrintable(r.err));

        ::chmod(QFile::encodeName(path).constData(), 0600);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        r = opened();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("フォルダ「%1」").arg(folder)), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("読み取り専用")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("VelmoraUI のデータベースではありません")),
                 qPrintable(r.err));
        QCOMPARE(opened().exitCode, 0);
    }

    // A damaged page: check fails, init does not call the file up to date,
    // a list says the database is damaged and what to do, and a backup
    // made before puts everything back.
    void aDamagedPageIsFoundAndRestored()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const QString copy = dir.path() + QStringLiteral("/copy.sqlite");
        const QString me = osLoginName();
        {
            Database db(path, me);
            SampleData::generate(db, 2000);
        }
        QCOMPARE(admin(path, {QStringLiteral("backup"), copy}).exitCode, 0);
        QCOMPARE(modeOf(copy) & 0777, mode_t(0600));

        // The customers were written first: a page early in the file is theirs.
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 4096 * 64);
            QVERIFY(file.seek(4096 * 48)); // past the tables' and indexes' first pages
            file.write(QByteArray(4096, '\xA5'));
        }

        Result r = admin(path, {QStringLiteral("check")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("壊れています")), qPrintable(r.err));
        r = admin(path, {QStringLiteral("init")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(!r.out.contains(QStringLiteral("最新")), qPrintable(r.out));
        QVERIFY2(r.err.contains(QStringLiteral("バックアップから戻して")), qPrintable(r.err));
        {
            SqlCustomer customers(std::make_shared<Database>(path, me));
            QString description;
            VELMORA_ERROR_OF(customers.GetCustomerList(), description);
            QVERIFY2(description.contains(QStringLiteral("壊れています")), qPrintable(description));
            QVERIFY2(description.contains(QStringLiteral("velmora-admin restore")),
                     qPrintable(description));
            QVERIFY2(
                !description.contains(QStringLiteral("VelmoraUI のデータベースではありません")),
                qPrintable(description));
        }

        r = admin(path, {QStringLiteral("restore"), copy});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(admin(path, {QStringLiteral("check")}).exitCode, 0);
        Database db(path, me);
        QCOMPARE(customerIds(db).size(), 2000);
    }

    // A customer made after the backup is still open in an editor while the
    // backup goes back: its ID names no other record afterwards, so the
    // editor's OK cannot write over the next new customer.
    void aRestoreNeverReissuesAnId()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        const QString copy = dir.path() + QStringLiteral("/copy.sqlite");
        auto db = std::make_shared<Database>(path, osLoginName());
        SqlCustomer customers(db);
        SqlProduct products(db);
        customers.AddCustomer(QStringLiteral("山田商事"), {}, {}, {}, {}, {}, {});
        const qint32 product =
            products.AddProduct(QStringLiteral("紙"), {}, QStringLiteral("1"), {});
        QCOMPARE(admin(path, {QStringLiteral("backup"), copy}).exitCode, 0);
        const qint32 opened =
            customers.AddCustomer(QStringLiteral("開いたまま"), {}, {}, {}, {}, {}, {});
        const qint32 laterProduct =
            products.AddProduct(QStringLiteral("鉛筆"), {}, QStringLiteral("1"), {});

        const Result r = admin(path, {QStringLiteral("restore"), copy});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(customerIds(*db), QSet<qint32>{opened - 1});
        const qint32 next =
            customers.AddCustomer(QStringLiteral("新しい顧客"), {}, {}, {}, {}, {}, {});
        QVERIFY2(next > opened, qPrintable(QString::number(next)));
        QVERIFY(products.AddProduct(QStringLiteral("消しゴム"), {}, QStringLiteral("1"), {}) >
                laterProduct);
        QVERIFY(laterProduct > product);

        // The editor's OK on the record it opened.
        QString description;
        VELMORA_ERROR_OF(
            customers.UpdateCustomer(opened, QStringLiteral("上書き"), {}, {}, {}, {}, {}, {}),
            description);
        QVERIFY2(description.contains(QStringLiteral("見つかりません")), qPrintable(description));
        QVariant v[12];
        customers.GetCustomer(next, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                              v[10], v[11]);
        QCOMPARE(v[0].toString(), QStringLiteral("新しい顧客"));
        // Nothing of the restore stays beside the file.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::Files | QDir::Hidden)
                     .filter(QStringLiteral(".restore-")),
                 QStringList());
    }

    // A user id the system does not know acts under no name at all, whatever
    // the environment says.
    void aUserWithoutAnEntryIsRefused()
    {
        if (!isRoot())
            QSKIP("needs root to run as a user id without an entry; not tested");
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        const QString path = dir.path() + QStringLiteral("/velmora.sqlite");
        QProcess process;
        QProcessEnvironment environment = environmentFor(path);
        environment.insert(QStringLiteral("USER"), QStringLiteral("root"));
        environment.insert(QStringLiteral("LOGNAME"), QStringLiteral("root"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=54321"), QStringLiteral("--regid=54321"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"),
                       QStringLiteral(VELMORA_ADMIN), QStringLiteral("init")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("uid 54321")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("登録されていない")), qPrintable(err));
        QVERIFY(!QFileInfo::exists(path));
    }

    // On one machine a personal database is its owner's alone; one made
    // with init --shared is the group's to use together.
    void aSecondUserOfTheMachine()
    {
        if (!probeUserReady())
            QSKIP("needs root to make a second user; not tested");
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);

        const QString personal = dir.path() + QStringLiteral("/mine.sqlite");
        QCOMPARE(admin(personal, {QStringLiteral("sample")}).exitCode, 0);
        QCOMPARE(modeOf(personal) & 0777, mode_t(0600));
        Result r = admin(personal, {QStringLiteral("users")}, kProbeUser);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("読む権限がありません")), qPrintable(r.err));
        QVERIFY(!commandSucceeds(QStringLiteral("setpriv"),
                                 {QStringLiteral("--reuid=") + kProbeUser,
                                  QStringLiteral("--regid=") + kProbeUser,
                                  QStringLiteral("--init-groups"), QStringLiteral("--"),
                                  QStringLiteral("cat"), personal}));

        const QString shared = dir.path() + QStringLiteral("/office/velmora.sqlite");
        r = admin(shared, {QStringLiteral("init"), QStringLiteral("--shared"), kProbeGroup});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(modeOf(shared) & 0777, mode_t(0660));
        QCOMPARE(modeOf(dir.path() + QStringLiteral("/office")) & 07777, mode_t(02770));
        QCOMPARE(
            admin(shared, {QStringLiteral("grant"), kProbeUser, QStringLiteral("0x80")}).exitCode,
            0);
        r = admin(shared, {QStringLiteral("generate"), QStringLiteral("20")}, kProbeUser);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The group's files stay the group's, whoever made them last.
        {
            Database db(shared, osLoginName());
            QCOMPARE(customerIds(db).size(), 20);
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const QString name = shared + QLatin1String(suffix);
                if (QFileInfo::exists(name))
                    QVERIFY2((modeOf(name) & 0777) == 0660, qPrintable(name));
            }
        }
        r = admin(shared, {QStringLiteral("users")}, kProbeUser);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(kProbeUser), qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
