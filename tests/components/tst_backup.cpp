// Backup, change, restore: the change is gone, the database is sound, logins
// still work and no ID is handed out twice; on both engines.

#include "ComponentFixture.h"
#include "Maintenance.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Returns the first column of the first row, or -1 when the query yields no row, so a missing
// result can't pass for a real count of 0.
int count(Database& db, const QString& sql)
{
    Query q = db.run(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

// A missing row gives an empty string. The tests rely on this: comparing with QString() asserts
// that the customer is not there.
QString nameOf(Database& db, qint32 id)
{
    Query q = db.run(QStringLiteral("SELECT NAME FROM CUSTOMER WHERE ID = ?"), {id});
    return q.next() ? q.value(0).toString() : QString();
}

// Adds through the component rather than with plain SQL, so the ID returned is the one the
// component hands out; the ID comparison after a restore depends on that.
qint32 addCustomer(const std::shared_ptr<Database>& db, const QString& name)
{
    return SqlCustomer(db).AddCustomer(name, QStringLiteral("こきゃく"), {}, {}, {}, {}, {});
}

} // namespace

// Each test builds its own fixture and temporary directory and the class has no fields, so the
// tests share nothing through it and don't rely on their order.
class TestBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    void backupChangeRestore()
    {
        ComponentFixture fixture;
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/office.backup");
        // A login of this run only: on the server its role is dropped below.
        const QString staff = QStringLiteral("hozon%1").arg(QCoreApplication::applicationPid());
        auto db = fixture.admin();
        const qint32 kept = addCustomer(db, QStringLiteral("残る顧客"));
        // The login has to exist before the backup is taken, because its rights are expected back
        // from the archive at the end.
        auto other = fixture.as(staff, Rights::CustomerStaff);
        maintenance::backup(fixture.path(), copy, kAdmin);
        QVERIFY(QFileInfo(copy).size() > 0);
        // Masks out everything but the read bits of group and others; an empty result means
        // neither can read the copy.
        QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        // Three changes follow the backup, each of a different kind: a changed row, a new row and
        // a new grant. Each is looked for again after the restore.
        SqlCustomer(db).UpdateCustomer(kept, QStringLiteral("変えた名前"), QStringLiteral("かえた"),
                                       {}, {}, {}, {}, {});
        const qint32 later = addCustomer(db, QStringLiteral("写しの後の顧客"));
        UserRights(*db).grant(QStringLiteral("atokara"), Rights::StockStaff);
        if (onPostgres()) {
            // A server that lost the login's role (a new server, say).
            other.reset();
            auto superuser = postgresSuperuser();
            // DROP OWNED acts only on the database it is connected to, so it needs a session in
            // the office database. It must come before DROP ROLE, which PostgreSQL refuses while
            // the role still holds privileges or objects.
            auto inOffice = std::make_unique<PgConnection>(
                postgresUri(fixture.serverDatabase(), QStringLiteral("postgres")));
            inOffice->execute(
                QStringLiteral("DROP OWNED BY %1").arg(PgConnection::quoteIdentifier(staff)), {});
            inOffice.reset();
            superuser->execute(
                QStringLiteral("DROP ROLE %1").arg(PgConnection::quoteIdentifier(staff)), {});
            // With the role gone the check must complain. This shows that the empty list expected
            // after the restore is the restore's doing.
            QVERIFY(!maintenance::check(fixture.path()).isEmpty());
        }

        maintenance::restore(fixture.path(), copy, kAdmin);
        QCOMPARE(maintenance::check(fixture.path()), QStringList());
        // The connection left open sees the restored data.
        QCOMPARE(nameOf(*db, kept), QStringLiteral("残る顧客"));
        QCOMPARE(nameOf(*db, later), QString());
        QCOMPARE(UserRights(*db).rightsOf(QStringLiteral("atokara")), 0);
        QCOMPARE(UserRights(*db).rightsOf(staff), Rights::CustomerStaff);
        // The row of "later" vanished with the restore, but its ID had already been given out. If
        // kept is 1 and later is 2, a counter merely put back to the archive's state would hand
        // out 2 again; the new ID must be 3 or more.
        QVERIFY(addCustomer(db, QStringLiteral("戻した後の顧客")) > later);
        // The login logs in again and works with its rights.
        other = std::make_shared<Database>(fixture.locationFor(staff), staff);
        QCOMPARE(SqlUtility(other).GetUserRights(), Rights::CustomerStaff);
        QVERIFY(addCustomer(other, QStringLiteral("戻した後に担当者が")) > 0);
        // The three are the kept customer, the one added after the restore and the one added by
        // the staff login. The customer added after the backup must not count.
        QCOMPARE(count(*db, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")), 3);
    }

    // "what" selects the call made in refused(), "rights" the login that makes it, and "needle" is
    // text the error message must contain.
    void refused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<QString>("needle");
        QTest::newRow("backup by staff") << "backup" << Rights::CustomerManager << kDenied;
        QTest::newRow("restore by staff") << "restore" << Rights::StockManager << kDenied;
        QTest::newRow("restore of a text file")
            << "restore text" << Rights::All
            << QStringLiteral("VelmoraUI のデータベースではありません");
        // The server's dump reads what only its owner may.
        QTest::newRow("backup by another administrator")
            << "backup" << Rights::Administrator << QStringLiteral("所有者（kanri）");
        QTest::newRow("restore by another administrator")
            << "restore" << Rights::Administrator << QStringLiteral("所有者（kanri）");
        QTest::newRow("backup over a file")
            << "backup over" << Rights::All << QStringLiteral("既にあります");
    }

    void refused()
    {
        QFETCH(QString, what);
        QFETCH(qint32, rights);
        QFETCH(QString, needle);
        // Skips just the two Administrator rows when the engine is a file; the other rows run on
        // both engines.
        if (rights == Rights::Administrator && !onPostgres())
            QSKIP("any administrator backs a file up");
        ComponentFixture fixture;
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/office.backup");
        auto db = fixture.admin();
        const qint32 id = addCustomer(db, QStringLiteral("元の顧客"));
        // This good archive serves two cases: it is the source for "restore" and the file already
        // in the way for "backup over".
        maintenance::backup(fixture.path(), copy, kAdmin);
        const QString text = dir.path() + QStringLiteral("/notes.txt");
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        // Five bytes repeated 500 times give 2500 bytes of plain text, so the refusal can't be put
        // down to an empty file.
        notes.write(QByteArray("memo\n").repeated(500));
        notes.close();
        // The rename marks the present state. Had a refused restore written anything back, the
        // name would read as it did in the archive.
        SqlCustomer(db).UpdateCustomer(id, QStringLiteral("変えた名前"), QStringLiteral("かえた"),
                                       {}, {}, {}, {}, {});

        // Rights::All stands for the fixture's own administrator, so those rows fail because of
        // the file and not for want of rights. Other values get a separate login.
        const QString login = rights == Rights::All ? kAdmin : QStringLiteral("tantou");
        if (login != kAdmin)
            fixture.as(login, rights);
        QString description;
        if (what == QLatin1String("backup"))
            VELMORA_ERROR_OF(
                maintenance::backup(fixture.locationFor(login), dir.path() + "/b", login),
                description);
        else if (what == QLatin1String("backup over"))
            VELMORA_ERROR_OF(maintenance::backup(fixture.path(), copy, login), description);
        else
            VELMORA_ERROR_OF(maintenance::restore(fixture.locationFor(login),
                                                  what == QLatin1String("restore") ? copy : text,
                                                  login),
                             description);
        // If the call raised no error there is no matching text to find, so a wrongly accepted
        // call fails here too.
        QVERIFY2(description.contains(needle), qPrintable(description));
        // Nothing was put back, nothing left behind.
        QCOMPARE(nameOf(*db, id), QStringLiteral("変えた名前"));
        QVERIFY(!QFile::exists(dir.path() + "/b"));
    }

    // A new server: an empty database of another owner, made ready with
    // init, takes the archive; the logins get their roles, the new owner
    // administers it and can back it up in turn.
    void ontoANewServer()
    {
        if (!onPostgres())
            QSKIP("a file is restored in place; see backupChangeRestore");
        ComponentFixture fixture;
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/office.backup");
        // Roles belong to the whole server, not to one database, so the process ID keeps runs that
        // share a server apart.
        const QString staff = QStringLiteral("shinki%1").arg(QCoreApplication::applicationPid());
        addCustomer(fixture.admin(), QStringLiteral("移す顧客"));
        fixture.as(staff, Rights::CustomerManager);
        maintenance::backup(fixture.path(), copy, kAdmin);

        const QString owner = QStringLiteral("kanri_new%1").arg(QCoreApplication::applicationPid());
        const QString database = fixture.serverDatabase() + QStringLiteral("_new");
        auto superuser = postgresSuperuser();
        // CREATEROLE lets the owner create login roles without being a superuser, which the
        // restore below runs without.
        ensureLoginRole(*superuser, owner, QStringLiteral("CREATEROLE"));
        // Names of databases and roles can't be bound as parameters, so they go into the
        // statement's text.
        superuser->execute(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                               .arg(database, PgConnection::quoteIdentifier(owner)),
                           {});
        const QString location = postgresUri(database, owner);
        // Removes the database even when a QCOMPARE returns early. It is declared after superuser
        // and so destroyed before it, which keeps the reference valid. FORCE ends sessions still
        // connected; the error is swallowed because an exception leaving a destructor would end
        // the program.
        struct Drop {
            PgConnection& superuser;
            QString database;
            ~Drop()
            {
                try {
                    superuser.execute(
                        QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database),
                        {});
                } catch (const ComponentError&) {
                }
            }
        } drop{*superuser, database};
        Schema::createOnServer(location);
        maintenance::restore(location, copy, owner);
        QCOMPARE(maintenance::check(location), QStringList());

        auto moved = std::make_shared<Database>(postgresUri(database, staff), staff);
        QCOMPARE(SqlUtility(moved).GetUserRights(), Rights::CustomerManager);
        QCOMPARE(count(*moved, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER")), 1);
        moved.reset();
        // The archive was made by another login, yet the database's owner must come out as its
        // creator.
        QCOMPARE(UserRights(*std::make_shared<Database>(location, owner)).rights(),
                 Rights::Creator);
        maintenance::backup(location, dir.path() + QStringLiteral("/again.backup"), owner);
    }

    // The tool on the server: the password of the URI goes nowhere it
    // could be read.
    void theToolOnTheServer()
    {
        if (!onPostgres())
            QSKIP("the file's tool runs are in tst_admin");
        ComponentFixture fixture;
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/office.backup");
        auto db = fixture.admin();
        const qint32 id = addCustomer(db, QStringLiteral("元の顧客"));
        QString location = fixture.path();
        // Only the part before the database name changes. The host stays empty, so the connection
        // still goes to the default server.
        location.replace(QStringLiteral("postgresql:///"),
                         QStringLiteral("postgresql://kanri:himitsu-42@/"));
        // Starts from the current environment so the child keeps what it needs to run. The
        // location travels in a variable, not among the arguments, which other users could see in
        // the process list.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATABASE"), location);
        auto admin = [&](const QStringList& arguments) {
            return runProcess(QStringLiteral(VELMORA_ADMIN), arguments, environment, 120000);
        };
        ProcessResult r = admin({QStringLiteral("backup"), copy});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        SqlCustomer(db).UpdateCustomer(id, QStringLiteral("変えた名前"), QStringLiteral("かえた"),
                                       {}, {}, {}, {}, {});
        r = admin({QStringLiteral("restore"), copy});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Looks at both output streams of the restore, since a password could turn up in either.
        QVERIFY2(!(r.out + r.err).contains(QStringLiteral("himitsu")), qPrintable(r.out));
        // Read through the connection opened before the tool ran, so it also shows that this
        // session sees the restored row.
        QCOMPARE(nameOf(*db, id), QStringLiteral("元の顧客"));
        r = admin({QStringLiteral("check")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("問題はありません")), qPrintable(r.out));

        // What the server's check finds: a table's guards gone.
        fixture.admin()->run(QStringLiteral("ALTER TABLE CUSTOMER DISABLE ROW LEVEL SECURITY"));
        // A finding gives exit code 1 and names the table on the error stream, whereas the clean
        // run above gave 0 and reported on standard output.
        r = admin({QStringLiteral("check")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("CUSTOMER")), qPrintable(r.err));
        // The archive is PostgreSQL's own: its tools read it as it is.
        QProcess list;
        // With --list, pg_restore prints the archive's table of contents and needs no database
        // connection.
        list.start(QStringLiteral("pg_restore"), {QStringLiteral("--list"), copy});
        QVERIFY(list.waitForFinished(60000));
        QCOMPARE(list.exitCode(), 0);
        // The name is in lower case because PostgreSQL folds unquoted identifiers, so CUSTOMER is
        // stored as customer.
        QVERIFY(list.readAllStandardOutput().contains("TABLE DATA public customer"));
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
