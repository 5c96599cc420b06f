// A list window whose list comes in chunk by chunk: the first screenful at
// once with the count on the status bar, a record openable meanwhile, the
// commands that need every row waiting; another PC's changes made while it
// comes in are all there at the end; a failure part way leaves no list; F5
// and closing stop it. The chunks are held at a gate the test opens, so
// that every state in between can be looked at.

#include "BrowserFixture.h"
#include "BrowserSteps.h"
#include "Design.h"
#include "ListStream.h"
#include "SqlCustomer.h"
#include "StatusNotice.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <condition_variable>
#include <mutex>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int kCustomers = 1100; // chunks of 50, 200 and 800, and the rest

// Lets the list's chunks through one by one, as the test says.
class Gate {
public:
    void open(int chunks = 1)
    {
        std::lock_guard lock(m_mutex);
        m_permits += chunks;
        m_wake.notify_all();
    }
    void openAll() { open(1 << 20); }
    // The next chunk fails as a lost connection would.
    void fail()
    {
        std::lock_guard lock(m_mutex);
        m_fail = true;
        m_wake.notify_all();
    }
    // On the reading thread: waits for the test, and for a cancel.
    void pass(ListSink& sink)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            sink.check();
            if (m_fail)
                throw SqlError(SqlErrorKind::ConnectionLost, QStringLiteral("test"),
                               QStringLiteral("サーバーとの接続が切れました: test"));
            if (m_permits > 0) {
                --m_permits;
                return;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_permits = 0;
    bool m_fail = false;
};

class GatedSink : public ListSink {
public:
    GatedSink(ListSink& inner, Gate& gate) : m_inner(inner), m_gate(gate) { setCurrent(this); }
    ~GatedSink() override { setCurrent(&m_inner); }
    int chunkRows() override { return m_inner.chunkRows(); }
    void check() override { m_inner.check(); }
    bool isCancelled() const override { return m_inner.isCancelled(); }
    void take(std::unique_ptr<RowSet> chunk) override
    {
        m_gate.pass(m_inner);
        m_inner.take(std::move(chunk));
    }

private:
    ListSink& m_inner;
    Gate& m_gate;
};

// The real customer component; its list's chunks pass the gate.
class GatedCustomer : public SqlCustomer {
public:
    GatedCustomer(std::shared_ptr<Database> database, Gate& gate)
        : SqlCustomer(std::move(database)), m_gate(gate)
    {
    }
    std::unique_ptr<RowSet> GetCustomerList() override
    {
        ListSink* inner = ListSink::claim();
        if (!inner) // a read of its own (the fresh read that checks)
            return SqlCustomer::GetCustomerList();
        GatedSink gated(*inner, m_gate);
        return SqlCustomer::GetCustomerList();
    }

private:
    Gate& m_gate;
};

// Steps run one after the other from the window's own event loop, which
// the list's load holds until every row is in.
class Script : public QObject {
public:
    explicit Script(QList<std::function<bool()>> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_running || m_done >= m_steps.size())
                return;
            m_running = true; // a step may open a dialog and its loop
            if (m_steps[m_done]())
                ++m_done;
            m_running = false;
        });
        m_timer.start();
    }
    qsizetype done() const { return m_done; }
    qsizetype count() const { return m_steps.size(); }

private:
    QList<std::function<bool()>> m_steps;
    QTimer m_timer;
    qsizetype m_done = 0;
    bool m_running = false;
};

QString loadingText(int rows)
{
    return QStringLiteral("読み込み中…（%1 件）").arg(rows);
}

const QString kWaitForTheList =
    QStringLiteral("読み込み中…。一覧がそろってから、もう一度操作してください");

} // namespace

class TestListStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
        design::installDesignedFonts();
        MessageBox::setTestMode(true);
    }
    void init()
    {
        MessageBox::clear();
        StatusNotice::takePosted();
    }

    void aListFillsInChunksAndStaysUsable()
    {
        BrowserFixture db;
        seedCustomers(db);
        Gate gate;
        ComponentRegistry::Override gated(kCustomerComponent, [&gate] {
            return std::make_unique<GatedCustomer>(ComponentHost::instance().database(), gate);
        });
        gate.open(1);
        auto form = std::make_unique<FormBrowser>(BrowserKind::Customer);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        DataGrid* grid = form->grid();
        QString opened;
        QList<int> shownAt;
        Script script({
            [&] { return arrived(*form, 50); },
            [&] {
                // What needs every row waits, saying so.
                const QString sort = form->sortString();
                clickHeader(grid, 1);
                button(form.get(), "BTN_SEARCH")->click();
                button(form.get(), "BTN_PRINT")->click();
                const QStringList told = StatusNotice::takePosted();
                if (form->sortString() != sort || told.count(kWaitForTheList) != 3)
                    return false;
                // A record opens while the rest is on its way.
                form->recordSet()->moveTo(9);
                whenModal([&](QWidget* editor) {
                    opened = control<QLineEdit>(editor, "TXT_CUSTOMERNAME")->text();
                    button(editor, "BTN_CANCEL")->click();
                });
                button(form.get(), "BTN_EDIT")->click();
                shownAt << grid->rowCountShown();
                gate.open(1);
                return true;
            },
            [&] { return arrived(*form, 250); },
            [&] {
                shownAt << grid->rowCountShown();
                gate.openAll();
                return true;
            },
        });
        form->Form_Load();
        QCOMPARE(script.done(), script.count());
        QCOMPARE(opened, QStringLiteral("顧客0010"));
        QCOMPARE(shownAt, (QList<int>{50, 250}));
        QVERIFY(form->recordSet());
        QCOMPARE(form->recordSet()->RecordCount(), kCustomers);
        QCOMPARE(grid->rowCountShown(), kCustomers);
        QCOMPARE(StatusNotice::progressText(), QString());
        QVERIFY(messages().isEmpty());
        QCOMPARE(differenceFromFreshRead(*form), QString());
        // Now the order applies.
        clickHeader(grid, 1);
        QVERIFY(StatusNotice::takePosted().count(kWaitForTheList) == 0);
    }

    // Another PC changes rows already shown and rows still to come, adds
    // one and deletes one while the list comes in: the list ends as a fresh
    // read of it.
    void othersChangesWhileItComesInAreKept()
    {
        BrowserFixture db;
        const QList<qint32> ids = seedCustomers(db);
        Gate gate;
        ComponentRegistry::Override gated(kCustomerComponent, [&gate] {
            return std::make_unique<GatedCustomer>(ComponentHost::instance().database(), gate);
        });
        SqlCustomer other(db.as(QStringLiteral("tanaka"), 0xff));
        gate.open(1);
        auto form = std::make_unique<FormBrowser>(BrowserKind::Customer);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        qint32 added = 0;
        Script script({
            [&] { return arrived(*form, 50); },
            [&] {
                for (const qint32 id : {ids[4], ids[999]})
                    other.UpdateCustomer(id, QStringLiteral("変更後"), {}, {}, {}, {}, {}, {});
                other.DeleteCustomer(ids[5]);
                other.DeleteCustomer(ids[1050]);
                added = other.AddCustomer(QStringLiteral("新顧客"), {}, {}, {}, {}, {}, {});
                gate.openAll();
                return true;
            },
        });
        form->Form_Load();
        QCOMPARE(script.done(), script.count());
        QTRY_COMPARE_WITH_TIMEOUT(differenceFromFreshRead(*form), QString(), 60000);
        const RowSet& rows = *form->recordSet();
        const int id = rows.columnIndex(QStringLiteral("ID"));
        const int name = rows.columnIndex(QStringLiteral("NAME"));
        QCOMPARE(rows.value(rows.positionOfId(id, ids[999]), name).toString(),
                 QStringLiteral("変更後"));
        QVERIFY(rows.positionOfId(id, added) >= 0);
        QVERIFY(messages().isEmpty());
    }

    // The connection fails after the first chunk: told once, as a failed
    // load is, and no part of the list stays as if it were the list.
    void aFailurePartWayLeavesNoList()
    {
        BrowserFixture db;
        seedCustomers(db);
        Gate gate;
        ComponentRegistry::Override gated(kCustomerComponent, [&gate] {
            return std::make_unique<GatedCustomer>(ComponentHost::instance().database(), gate);
        });
        gate.open(1);
        auto form = std::make_unique<FormBrowser>(BrowserKind::Customer);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        Script script({
            [&] { return arrived(*form, 50); },
            [&] {
                gate.fail();
                return true;
            },
        });
        form->Form_Load();
        QCOMPARE(script.done(), script.count());
        const QStringList told = messages();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith(kLoadFailed + QStringLiteral("|サーバーとの接続が切れました")),
                 qPrintable(told[0]));
        QVERIFY(!form->recordSet());
        QCOMPARE(form->grid()->rowCountShown(), 0);
        QCOMPARE(StatusNotice::progressText(), QString());
    }

    // F5 while the list comes in reads it again from the start; closing the
    // window stops it. Either way nothing of the first read is left.
    void refreshOrCloseWhileItComesIn_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("F5") << false;
        QTest::newRow("closed") << true;
    }

    void refreshOrCloseWhileItComesIn()
    {
        QFETCH(bool, close);
        BrowserFixture db;
        seedCustomers(db);
        Gate gate;
        ComponentRegistry::Override gated(kCustomerComponent, [&gate] {
            return std::make_unique<GatedCustomer>(ComponentHost::instance().database(), gate);
        });
        gate.open(1);
        auto form = std::make_unique<FormBrowser>(BrowserKind::Customer);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        QPointer<RowSet> first;
        Script script({
            [&] { return arrived(*form, 50); },
            [&] {
                first = form->recordSet();
                if (close) {
                    form->close();
                } else {
                    button(form.get(), "BTN_REFRESH")->click();
                    gate.openAll();
                }
                return true;
            },
        });
        form->Form_Load();
        QCOMPARE(script.done(), script.count());
        QVERIFY(messages().isEmpty());
        QCOMPARE(StatusNotice::progressText(), QString());
        if (close) {
            QTRY_VERIFY(!form->isVisible());
            QVERIFY(!form->recordSet());
            return;
        }
        QVERIFY(form->recordSet());
        QVERIFY(form->recordSet() != first.data());
        QCOMPARE(form->recordSet()->RecordCount(), kCustomers);
        QCOMPARE(differenceFromFreshRead(*form), QString());
    }

private:
    static QList<qint32> seedCustomers(BrowserFixture& db)
    {
        QList<qint32> ids;
        auto customers = CreateObject<ICustomer>(kCustomerComponent);
        for (int i = 1; i <= kCustomers; ++i)
            ids << customers->AddCustomer(QStringLiteral("顧客%1").arg(i, 4, 10, QLatin1Char('0')),
                                          {}, {}, {}, {}, {}, {});
        Q_UNUSED(db);
        return ids;
    }
    // `rows` rows are shown, and the status bar says so, while more come.
    static bool arrived(const FormBrowser& form, int rows)
    {
        return form.grid()->rowCountShown() == rows &&
               StatusNotice::progressText() == loadingText(rows) && form.recordSet() &&
               form.recordSet()->RecordCount() == rows;
    }
};

QTEST_MAIN(TestListStream)
#include "tst_liststream.moc"
