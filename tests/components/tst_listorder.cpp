// A list sorted by reading that follows others' changes: the rows the server
// names as changed, patched into it, land where a fresh read sorted the same
// way has them.

#include "ComponentFixture.h"
#include "Rights.h"
#include "RowSet.h"
#include "SqlCustomer.h"
#include "SqlUtility.h"
#include "TestSupport.h"

#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Logins no machine is likely to run the tests as.
const QString kWatcher = QStringLiteral("zz_list_watcher");

// The IDs in the order the row set holds its rows now, so that comparing two results checks both
// which rows are there and where they stand.
QList<int> idsOf(const RowSet& rows)
{
    const int id = rows.columnIndex(QStringLiteral("ID"));
    QList<int> ids;
    for (int p = 0; p < rows.RecordCount(); ++p)
        ids << rows.value(p, id).toInt();
    return ids;
}

} // namespace

// One list is read once and then only patched, step after step, so a row put in the wrong place
// stays there to fail a later comparison.
class TestListOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    void changedRowsLandWhereAFreshSortPutsThem_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::newRow("reading") << QStringLiteral("YOMIGANA");
        QTest::newRow("reading descending") << QStringLiteral("YOMIGANA DESC");
    }
    void changedRowsLandWhereAFreshSortPutsThem()
    {
        QFETCH(QString, sort);
        ComponentFixture f;
        // Several readings differ only in kana form, width or voicing marks, such as ぼーる, ボール and
        // ﾎﾞｰﾙ. The first twelve go to the starting customers; the last four come in only through
        // the loop's writes.
        const QStringList readings{
            QStringLiteral("ほっちきす"), QStringLiteral("ぼーる"), QStringLiteral("ポスト"),
            QStringLiteral("ほおる"),     QStringLiteral("ボール"), QStringLiteral("きゃく"),
            QStringLiteral("キヤク"),     QStringLiteral("ｶﾀｵｶ"),   QStringLiteral("かわい"),
            QStringLiteral("ハナ"),       QStringLiteral("ぱな"),   QStringLiteral("あおき"),
            QStringLiteral("エンドウ"),   QStringLiteral("さくら"), QStringLiteral("サクラ"),
            QStringLiteral("ﾎﾞｰﾙ")};
        SqlCustomer writer(f.admin());
        for (int i = 0; i < 12; ++i)
            writer.AddCustomer(QStringLiteral("顧客%1").arg(i), readings.at(i % readings.size()),
                               {}, {}, {}, {}, {});
        auto watcherDb = f.as(kWatcher, Rights::CustomerStaff);
        SqlCustomer watcher(watcherDb);
        SqlUtility watch(watcherDb);
        auto list = watcher.GetCustomerList();
        // The sort is set before any patch, so the list already has an order when rows are put
        // into it.
        list->setSort(sort);
        const int idColumn = list->columnIndex(QStringLiteral("ID"));

        quint32 seed = 77;
        // The fixed seed makes the same picks every run. The shift drops the low bits, which
        // repeat quickly in such a generator, and keeps the result below 2^24, so it fits an int.
        // The first call gives 13149639, which modulo 12 rows picks position 3.
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (int step = 0; step < 12; ++step) {
            // Taken before the writes, so that the changes asked for since this mark include them.
            const ChangeMark mark = watch.GetChangeMark();
            // A customer renamed elsewhere, and every third step one added.
            const int position = int(next() % quint32(list->RecordCount()));
            const qint32 id = list->value(position, idColumn).toInt();
            writer.UpdateCustomer(id, QStringLiteral("改名%1").arg(step),
                                  readings.at(int(next() % readings.size())), {}, {}, {}, {}, {});
            if (step % 3 == 0)
                writer.AddCustomer(QStringLiteral("新規%1").arg(step),
                                   readings.at(int(next() % readings.size())), {}, {}, {}, {}, {});
            QTRY_VERIFY(!(watch.GetChangeMark() == mark));
            const ListChanges changes = watcher.GetCustomerListChanges(mark);
            QVERIFY(changes.rows);
            QVERIFY(changes.changed.contains(id));
            for (int p = 0; p < changes.rows->RecordCount(); ++p) {
                QList<QVariant> values;
                for (int c = 0; c < changes.rows->columnCount(); ++c)
                    values << changes.rows->value(p, c);
                // The values go in the column order of the changed rows while idColumn comes from
                // the list, so both must have the same columns in the same order.
                list->upsertRow(idColumn, values);
            }
            auto fresh = watcher.GetCustomerList();
            fresh->setSort(sort);
            // Rows with equal readings must also stand in the same order, since IDs are compared.
            QVERIFY2(idsOf(*list) == idsOf(*fresh),
                     qPrintable(QStringLiteral("step %1").arg(step)));
            // Steps 3, 7 and 11.
            if (step % 4 == 3) {
                // A header click sorts the patched list again.
                list->setSort(sort.endsWith(QStringLiteral("DESC"))
                                  ? QStringLiteral("YOMIGANA")
                                  : QStringLiteral("YOMIGANA DESC"));
                fresh->setSort(list->Sort());
                QCOMPARE(idsOf(*list), idsOf(*fresh));
                // Back to the order under test, which the next step's patches and fresh read use.
                list->setSort(sort);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestListOrder)
#include "tst_listorder.moc"
