// A list printed while other PCs change it: the open list patches itself
// between the rows of the print, and the print still holds every row it
// started with, each once, in its order.

#include "BrowserFixture.h"
#include "DataGrid.h"
#include "FakeSurface.h"
#include "GridReport.h"
#include "SqlCustomer.h"
#include "TestSupport.h"

#include <QHeaderView>

using namespace velmora;
using namespace velmora::test;

namespace {

// A login that cannot be the one running the tests.
const QString kOther = QStringLiteral("velmora_print_other");
constexpr int kCustomers = 2000;

enum class Change { Delete, Move };

bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestPrintWhileChanging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    void printHoldsTheRowsItStartedWith_data();
    void printHoldsTheRowsItStartedWith();
};

void TestPrintWhileChanging::printHoldsTheRowsItStartedWith_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("sortColumn"); // the header clicked
    QTest::addColumn<QString>("sort");
    // Rows already printed leave the list: the rows after them move up.
    QTest::newRow("rows printed are deleted") << Change::Delete << 0 << QStringLiteral("ID");
    // Rows not yet printed are renamed to stand among those printed: the
    // rows between move down, and the renamed ones would not come again.
    QTest::newRow("rows not yet printed move up") << Change::Move << 2 << QStringLiteral("NAME");
}

void TestPrintWhileChanging::printHoldsTheRowsItStartedWith()
{
    QFETCH(Change, change);
    QFETCH(int, sortColumn);
    QFETCH(QString, sort);

    BrowserFixture db;
    auto other = db.as(kOther, 0xff);
    try {
        // Written by the other login in one go, as a load would.
        const QVariant stamp = other->now();
        other->transact(Transaction::Write, [&] {
            for (int i = 1; i <= kCustomers; ++i)
                other->insert(
                    QStringLiteral("INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, "
                                   "FAX, MEMO, BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                                   "DELETEDFLAG) VALUES (?, ?, '', '', '', '', '', 31, ?, ?, "
                                   "?, ?, 0)"),
                    {QStringLiteral("商店%1").arg(i % 700), QStringLiteral("しょうてん"), kOther,
                     stamp, kOther, stamp});
        });
    } catch (const ComponentError& e) {
        QFAIL(qPrintable(e.description()));
    }
    // Staff do not see deleted customers: a deleted one leaves their list.
    db.setRights(Rights::CustomerStaff);
    auto form = openBrowser(BrowserKind::Customer);
    auto* grid = control<DataGrid>(form.get(), "DGrid_Customer");
    QVERIFY(grid);
    RowSet* rows = form->recordSet();
    QVERIFY(rows->RecordCount() >= kCustomers);
    // The order by header clicks, as the user sets it.
    for (int click = 0; click < 2 && rows->Sort() != sort; ++click)
        Q_EMIT grid->horizontalHeader()->sectionClicked(sortColumn);
    QCOMPARE(rows->Sort(), sort);
    // Only the customer number is printed, so each printed number is a row.
    for (int c = 1; c < grid->Columns().Count(); ++c)
        grid->Columns().Item(c).setVisible(false);
    const QList<int> before = ids(rows);

    // A page wide enough for any number on one line; the surface has a
    // document, so the print lets events run after every row.
    FakeSurface paper(30000, 20000, true);
    QList<int> printed;
    int changes = 0;
    const int idField = rows->columnIndex(QStringLiteral("ID"));
    const int nameField = rows->columnIndex(QStringLiteral("NAME"));
    auto nameOf = [&](int id) { return rows->value(rows->positionOfId(idField, id), nameField); };
    paper.onText = [&](const QString& text) {
        if (!allDigits(text))
            return;
        printed << text.toInt();
        if (printed.size() % 400 != 0)
            return;
        // Another PC changes two customers; the open list patches them in
        // before the next row is printed.
        SqlCustomer theirs(other);
        QList<int> awaited;
        QString renamed;
        for (int k = 0; k < 2; ++k) {
            if (change == Change::Delete) {
                awaited << printed.at(printed.size() - 5 - 40 * k);
                theirs.DeleteCustomer(awaited.last());
            } else {
                // Named as a row printed a little earlier, the last rows
                // sort just after it (ties go by number).
                renamed = nameOf(printed.at(printed.size() - 10)).toString();
                awaited << rows->value(rows->RecordCount() - 1 - k, idField).toInt();
                theirs.UpdateCustomer(awaited.last(), renamed, QString(), QString(), QString(),
                                      QString(), QString(), QString());
            }
        }
        if (QTest::qWaitFor(
                [&] {
                    for (int id : awaited)
                        if (change == Change::Delete ? rows->positionOfId(idField, id) >= 0
                                                     : nameOf(id).toString() != renamed)
                            return false;
                    return true;
                },
                20000))
            ++changes;
    };

    report::Input in;
    in.title = QStringLiteral("登録顧客一覧");
    in.table = report::gridTable(grid);
    in.settings.marginTop = in.settings.marginBottom = in.settings.marginLeft =
        in.settings.marginRight = QStringLiteral("0");
    const qint32 pages = report::PrintGrid(paper, 1, 65535, in);

    QVERIFY2(pages > 1, qPrintable(messages().join(u'\n')));
    // No row missing, none twice, in the order the print began with.
    QCOMPARE(printed.size(), before.size());
    QCOMPARE(printed, before);
    // And the list did change under the print, every time.
    QCOMPARE(changes, int(before.size()) / 400);
    QCOMPARE(rows->RecordCount(),
             int(before.size()) - (change == Change::Delete ? 2 * changes : 0));
}

QTEST_MAIN(TestPrintWhileChanging)
#include "tst_printwhilechanging.moc"
