// List windows on a database that other people change: a command acts on
// the row as the user saw it, and a row changed meanwhile is not acted on.

#include "BrowserFixture.h"
#include "ChangeBell.h"
#include "FailingComponents.h"
#include "ListCopy.h"
#include "Maintenance.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "StatusNotice.h"
#include "TestSupport.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

using namespace velmora;
using namespace velmora::test;

namespace {
const QString kOther = otherLogin(QStringLiteral("suzuki"));

struct Seeded {
    qint32 customer = 0;
    qint32 product = 0;
    qint32 receipt = 0;
};

using OtherChange = std::function<void(const std::shared_ptr<Database>&, const Seeded&)>;

// The customer component as registered, counting its whole-list reads.
class CountingCustomer : public fakes::ForwardingCustomer {
public:
    enum Op { Count };
    CountingCustomer(std::unique_ptr<Component> real, Op) : ForwardingCustomer(std::move(real)) {}
    std::unique_ptr<RowSet> GetCustomerList() override
    {
        ++wholeReads;
        return ForwardingCustomer::GetCustomerList();
    }
    static inline int wholeReads = 0;
};
} // namespace

Q_DECLARE_METATYPE(OtherChange)

class TestSharedLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    void commandOnAChangedRow_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<OtherChange>("theirs");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("column"); // of the refreshed list
        QTest::addColumn<QVariant>("value"); // the other user's value there

        const OtherChange rename = [](const std::shared_ptr<Database>& db, const Seeded& s) {
            SqlCustomer(db).UpdateCustomer(s.customer, QStringLiteral("乙商店"), {}, {}, {}, {}, {},
                                           {});
        };
        QTest::newRow("customer renamed, then deleted")
            << BrowserKind::Customer << QByteArray("BTN_DELETE") << rename
            << "顧客名が変更されました"
            << "NAME" << QVariant(QStringLiteral("乙商店"));
        QTest::newRow("product repriced, then deleted")
            << BrowserKind::Product << QByteArray("BTN_DELETE")
            << OtherChange([](const std::shared_ptr<Database>& db, const Seeded& s) {
                   SqlProduct(db).UpdateProduct(s.product, QStringLiteral("品"), {},
                                                QStringLiteral("200"), {});
               })
            << "価格が変更されました"
            << "PRICE" << QVariant(qint64(200));
        const OtherChange requantify = [](const std::shared_ptr<Database>& db, const Seeded& s) {
            SqlProduct(db).UpdateStock(s.receipt, QStringLiteral("2026/05/01"), s.product,
                                       QStringLiteral("7"), {});
        };
        QTest::newRow("receipt changed, then confirmed")
            << BrowserKind::Stock << QByteArray("BTN_DUE") << requantify << "数量が変更されました"
            << "NUMBER" << QVariant(7);
        QTest::newRow("receipt confirmed, then deleted")
            << BrowserKind::Stock << QByteArray("BTN_DELETE")
            << OtherChange([](const std::shared_ptr<Database>& db, const Seeded& s) {
                   SqlProduct(db).ConfirmStock(s.receipt);
               })
            << "入庫施行されました"
            << "CONFIRMEDFLAG" << QVariant(true);
    }
    void commandOnAChangedRow()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QByteArray, command);
        QFETCH(OtherChange, theirs);
        QFETCH(QString, said);
        QFETCH(QString, column);
        QFETCH(QVariant, value);

        BrowserFixture db;
        Seeded s;
        s.customer = db.customer(QStringLiteral("甲商店"));
        s.product = db.product(QStringLiteral("品"), QStringLiteral("100"));
        s.receipt = db.receipt(s.product, QStringLiteral("2026/05/01"), 5);
        auto other = db.as(kOther, 0xff);
        auto form = openBrowser(kind);
        moveTo(form->recordSet(), kind == BrowserKind::Customer  ? s.customer
                                  : kind == BrowserKind::Product ? s.product
                                                                 : s.receipt);

        theirs(other, s);
        MessageBox::queueAnswer(MsgAnswer::Yes);
        button(form.get(), command.constData())->click();

        const QStringList shown = messages();
        QCOMPARE(shown.size(), 2); // the question, then what happened
        QVERIFY2(shown.last().contains(kOther + QStringLiteral("さんが変更しました")),
                 qPrintable(shown.last()));
        QVERIFY2(shown.last().contains(said), qPrintable(shown.last()));
        // The list is current and on the row; the command did nothing.
        RowSet* rows = form->recordSet();
        QVERIFY(rows->hasCurrentRow());
        QCOMPARE(rows->Fields(column).Value(), value);
        QVERIFY(!rows->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
        if (command == "BTN_DUE")
            QVERIFY(!rows->Fields(QStringLiteral("CONFIRMEDFLAG")).Value().toBool());
    }

    // An unchanged row is acted on as before.
    void commandOnAnUnchangedRow()
    {
        BrowserFixture db;
        const qint32 id = db.customer(QStringLiteral("甲商店"));
        auto form = openBrowser(BrowserKind::Customer);
        moveTo(form->recordSet(), id);
        MessageBox::queueAnswer(MsgAnswer::Yes);
        button(form.get(), "BTN_DELETE")->click();
        QCOMPARE(messages().size(), 1);
        moveTo(form->recordSet(), id);
        QVERIFY(form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
    }

    // Others' changes come into an open list by themselves: new, changed
    // and deleted rows, with the sort, the current row and the shown
    // columns kept, and the status bar told.
    void listStaysCurrent()
    {
        BrowserFixture db;
        // On the server a long transaction elsewhere holds back the bound
        // of what changed, so that each look reads more rows than changed:
        // only the rows that differ from the list count.
        std::unique_ptr<PgConnection> elsewhere;
        if (onPostgres()) {
            elsewhere = postgresSuperuser();
            elsewhere->execute(QStringLiteral("BEGIN"), {});
            elsewhere->execute(QStringLiteral("SELECT txid_current()"), {});
        }
        db.setRights(Rights::CustomerStaff); // deleted customers are not listed for it
        const qint32 a = db.customer(QStringLiteral("甲"), QStringLiteral("こう"));
        const qint32 b = db.customer(QStringLiteral("乙"), QStringLiteral("おつ"));
        const qint32 c = db.customer(QStringLiteral("丙"), QStringLiteral("へい"));
        auto other = db.as(kOther, 0xff);
        auto form = openBrowser(BrowserKind::Customer);
        RowSet* rows = form->recordSet();
        rows->setSort(QStringLiteral("YOMIGANA"));
        moveTo(rows, b);
        StatusNotice::takePosted();

        SqlCustomer theirs(other);
        theirs.UpdateCustomer(a, QStringLiteral("甲"), QStringLiteral("あ"), {}, {}, {}, {}, {});
        const qint32 d =
            theirs.AddCustomer(QStringLiteral("丁"), QStringLiteral("てい"), {}, {}, {}, {}, {});
        theirs.DeleteCustomer(c);

        QTRY_VERIFY_WITH_TIMEOUT(ids(form->recordSet()).contains(d), 10000);
        QVERIFY(form->recordSet() == rows);         // patched, not reloaded
        QCOMPARE(ids(rows), (QList<int>{a, b, d})); // あ, おつ, てい
        QCOMPARE(currentId(rows), b);
        QCOMPARE(rows->Sort(), QStringLiteral("YOMIGANA"));
        const QStringList posted = StatusNotice::takePosted();
        const QStringList said = posted.filter(
            QRegularExpression(QStringLiteral("^[1-3] 件の変更を反映しました（\\d\\d:\\d\\d）$")));
        QVERIFY2(!said.isEmpty(), qPrintable(posted.join(u'|')));
    }

    // On the server the notice itself brings the change in: with the
    // window's timed looks stopped, nothing else would.
    void aNoticeWakesTheList()
    {
        if (!onPostgres())
            QSKIP("a file sends no notices; its list looks on the timer");
        BrowserFixture db;
        db.setRights(Rights::CustomerStaff); // deleted customers are not listed for it
        const qint32 a = db.customer(QStringLiteral("甲"), QStringLiteral("こう"));
        auto other = db.as(kOther, 0xff);
        auto form = openBrowser(BrowserKind::Customer);
        auto* timer = form->findChild<QTimer*>(QStringLiteral("ListWatch"));
        auto* bell = form->findChild<ChangeBell*>(QStringLiteral("ListBell"));
        QVERIFY(timer && bell);
        timer->stop();
        QVERIFY(bell->socket() >= 0);

        SqlCustomer theirs(other);
        const qint32 b =
            theirs.AddCustomer(QStringLiteral("乙"), QStringLiteral("おつ"), {}, {}, {}, {}, {});
        QTRY_COMPARE_WITH_TIMEOUT(ids(form->recordSet()), (QList<int>{a, b}), 5000);
        // And the next one too: the bell waits again after each look.
        theirs.DeleteCustomer(a);
        QTRY_COMPARE_WITH_TIMEOUT(ids(form->recordSet()), QList<int>{b}, 5000);
    }

    // A confirmed receipt changes its product's stock in the open list.
    void confirmedReceiptMovesTheStock()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 5);
        auto other = db.as(kOther, 0xff);
        auto form = openBrowser(BrowserKind::Product);
        SqlProduct(other).ConfirmStock(s);
        QTRY_COMPARE_WITH_TIMEOUT(form->recordSet()->Fields(QStringLiteral("STOCK")).Value(),
                                  QVariant(5), 10000);
    }

    // A product renamed elsewhere: every movement of it in the open stock
    // list shows the new name, patched in with the current row kept, and
    // the other products' movements are left as they are.
    void aRenamedProductShowsInTheStockList()
    {
        BrowserFixture db;
        const qint32 pen = db.product(QStringLiteral("ボールペン"));
        const qint32 eraser = db.product(QStringLiteral("消しゴム"));
        const qint32 first = db.receipt(pen, QStringLiteral("2026/05/01"), 5);
        const qint32 second = db.receipt(pen, QStringLiteral("2026/05/02"), 3);
        const qint32 other = db.receipt(eraser, QStringLiteral("2026/05/03"), 2);
        auto theirs = db.as(kOther, 0xff);
        auto form = openBrowser(BrowserKind::Stock);
        RowSet* rows = form->recordSet();
        moveTo(rows, other);
        StatusNotice::takePosted();

        SqlProduct(theirs).UpdateProduct(pen, QStringLiteral("万年筆"), {}, QStringLiteral("0"),
                                         {});
        const auto nameOf = [&](qint32 id) {
            const int p = rows->positionOfId(0, id);
            return p < 0 ? QString()
                         : rows->value(p, rows->columnIndex(QStringLiteral("PRODUCTNAME")))
                               .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(nameOf(first), QStringLiteral("万年筆"), 10000);
        QCOMPARE(nameOf(second), QStringLiteral("万年筆"));
        QCOMPARE(nameOf(other), QStringLiteral("消しゴム"));
        QVERIFY(form->recordSet() == rows); // patched, not reloaded
        QCOMPARE(currentId(rows), other);
        const QStringList posted = StatusNotice::takePosted();
        QVERIFY2(!posted
                      .filter(QRegularExpression(
                          QStringLiteral("^2 件の変更を反映しました（\\d\\d:\\d\\d）$")))
                      .isEmpty(),
                 qPrintable(posted.join(u'|')));
    }

    // An older copy put back under an open list: the list shows what the
    // copy holds, and a write made after it comes in as any other does.
    void restoreUnderAnOpenList()
    {
        if (onPostgres())
            QSKIP("a copy is put back on a database file; the server keeps its own");
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("甲"));
        QTemporaryDir folder;
        const QString copy = folder.path() + QStringLiteral("/copy.sqlite");
        maintenance::backup(db.path(), copy, kAdmin);
        auto form = openBrowser(BrowserKind::Customer);
        const qint32 b = db.customer(QStringLiteral("乙"));
        QTRY_COMPARE_WITH_TIMEOUT(ids(form->recordSet()), (QList<int>{a, b}), 10000);

        maintenance::restore(db.path(), copy, kAdmin);
        QTRY_COMPARE_WITH_TIMEOUT(ids(form->recordSet()), QList<int>{a}, 10000);
        QCOMPARE(differenceFromFreshRead(*form), QString());
        const qint32 c = SqlCustomer(db.as(kOther, 0xff))
                             .AddCustomer(QStringLiteral("丙"), QString(), {}, {}, {}, {}, {});
        QTRY_COMPARE_WITH_TIMEOUT(ids(form->recordSet()), (QList<int>{a, c}), 10000);
        QCOMPARE(differenceFromFreshRead(*form), QString());
    }

    // On the server a window opens a second time from this PC's copy and
    // reads only what others changed since; a file keeps no copy.
    void aWindowOpensFromItsCopy()
    {
        BrowserFixture db;
        db.setRights(Rights::CustomerStaff);
        const qint32 a = db.customer(QStringLiteral("甲"));
        const qint32 b = db.customer(QStringLiteral("乙"));
        fakes::FailWhile<CountingCustomer> counting(kCustomerComponent, CountingCustomer::Count);
        CountingCustomer::wholeReads = 0;
        {
            auto first = openBrowser(BrowserKind::Customer);
            QCOMPARE(ids(first->recordSet()), (QList<int>{a, b}));
        }
        QCOMPARE(CountingCustomer::wholeReads, 1);
        SqlCustomer theirs(db.as(kOther, 0xff));
        const qint32 c = theirs.AddCustomer(QStringLiteral("丙"), {}, {}, {}, {}, {}, {});
        theirs.DeleteCustomer(a);

        auto second = openBrowser(BrowserKind::Customer);
        QCOMPARE(ids(second->recordSet()), (QList<int>{b, c}));
        QCOMPARE(CountingCustomer::wholeReads, onPostgres() ? 1 : 2);
        QCOMPARE(differenceFromFreshRead(*second), QString());
        const QDir folder(ListCopy::defaultFolder());
        QCOMPARE(folder.exists() && !folder.isEmpty(), onPostgres());
        if (onPostgres())
            QCOMPARE(QFileInfo(folder.path()).permissions() &
                         (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                     QFile::Permissions());
    }

    // A grant reaches the open session: its buttons follow.
    void rightsReachAnOpenList()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        db.setRights(Rights::CustomerStaff);
        auto form = openBrowser(BrowserKind::Customer);
        QVERIFY(!button(form.get(), "BTN_UNDELETE")->isVisibleTo(form.get()));
        db.setRights(Rights::CustomerManager);
        QTRY_VERIFY_WITH_TIMEOUT(button(form.get(), "BTN_UNDELETE")->isVisibleTo(form.get()),
                                 10000);
    }
};

QTEST_MAIN(TestSharedLists)
#include "tst_sharedlists.moc"
