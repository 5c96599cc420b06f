// The search box on a list of known rows: texts by prefix, dates by day and by
// exact time, numbers by value, and every message the search can give.

#include "ComponentError.h"
#include "Conversions.h"
#include "DataGrid.h"
#include "MessageBox.h"
#include "RecordSearch.h"
#include "RowFilter.h"
#include "RowSet.h"
#include "StatusNotice.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTest>
#include <memory>

using namespace velmora;

namespace {

QDateTime at(int y, int m, int d, int h = 0, int mi = 0)
{
    return conv::makeDateTime(QDate(y, m, d), QTime(h, mi));
}

// Natural order is by ID. Row 2 lies after the wanted day 2026/05/02, so a
// day search has to step over it.
std::shared_ptr<RowSet> sample()
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("DATE"), FieldType::DateTime},
        {QStringLiteral("NUMBER"), FieldType::Integer},
    });
    const QVariant null;
    rs->appendRow({1, QStringLiteral("abc"), at(2026, 5, 1), 10});
    rs->appendRow({2, QStringLiteral("Ab"), at(2026, 5, 3, 9, 30), 1000});
    rs->appendRow({3, QStringLiteral("cab"), at(2026, 5, 2), -5});
    rs->appendRow({4, null, null, null});
    rs->appendRow({5, QStringLiteral("ab"), at(2026, 5, 2, 18, 0), 7});
    rs->appendRow({6, QStringLiteral("xyz"), at(2026, 4, 30), 10});
    return rs;
}

QList<GridColumnDef> defs()
{
    QList<GridColumnDef> c;
    for (const char* f : {"ID", "NAME", "DATE", "NUMBER"}) {
        GridColumnDef s;
        s.caption = QString::fromLatin1(f);
        s.dataField = QString::fromLatin1(f);
        c << s;
    }
    return c;
}

int currentId(const RowSet& rs)
{
    return rs.hasCurrentRow() ? rs.Fields(QStringLiteral("ID")).Value().toInt() : -1;
}

void moveToId(RowSet& rs, int id)
{
    rs.MoveFirst();
    rs.Find(QStringLiteral("ID=%1").arg(id));
}

const QString kInvalid = QStringLiteral("指定された検索文字が不正です");

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    void search_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("upward");
        QTest::addColumn<int>("startId");
        QTest::addColumn<int>("expectedId");
        QTest::addColumn<QString>("message"); // "title|text", empty for none
        QTest::addColumn<QString>("notice");  // in the status bar, empty for none

        const QString notFound = QStringLiteral("検索|指定された値は見つかりませんでした");
        const QString notDate =
            QStringLiteral("検索エラー|指定された検索文字列が正しい日付ではありません");
        const QString notNumber =
            QStringLiteral("検索エラー|指定された検索文字列が正しい数値ではありません");
        const QString down = QStringLiteral("一覧の最後まで検索したので、最初から検索しました");
        const QString up = QStringLiteral("一覧の最初まで検索したので、最後から検索しました");

        QTest::newRow("no column chosen")
            << -1 << "ab" << false << 1 << 1
            << QStringLiteral("検索エラー|検索列が選択されていません") << QString();
        QTest::newRow("text prefix, ignoring case")
            << 1 << "ab" << false << 1 << 2 << QString() << QString();
        QTest::newRow("text skips the current row")
            << 1 << "ab" << false << 2 << 5 << QString() << QString();
        QTest::newRow("text does not match inside, wrapping")
            << 1 << "ab" << false << 5 << 1 << QString() << down;
        QTest::newRow("text upwards") << 1 << "ab" << true << 6 << 5 << QString() << QString();
        QTest::newRow("text upwards past the first row, wrapping")
            << 1 << "x" << true << 5 << 6 << QString() << up;
        QTest::newRow("empty text matches any text")
            << 1 << "" << false << 3 << 5 << QString() << QString();
        QTest::newRow("apostrophe") << 1 << "a'b" << false << 1 << 1
                                    << QStringLiteral("検索エラー|") + kInvalid << QString();
        QTest::newRow("day steps over a later day")
            << 2 << "2026/05/02" << false << 1 << 3 << QString() << QString();
        QTest::newRow("day, next row on it")
            << 2 << "2026-05-02" << false << 3 << 5 << QString() << QString();
        QTest::newRow("day, none left, wrapping")
            << 2 << "2026/5/2" << false << 5 << 3 << QString() << down;
        QTest::newRow("day upwards")
            << 2 << "2026/05/02" << true << 6 << 5 << QString() << QString();
        QTest::newRow("date and time exactly")
            << 2 << "2026/05/03 9:30" << false << 1 << 2 << QString() << QString();
        QTest::newRow("date and time, other minute")
            << 2 << "2026/05/03 9:31" << false << 1 << 6 << notFound << QString();
        QTest::newRow("impossible date")
            << 2 << "2026/02/30" << false << 1 << 1 << notDate << QString();
        QTest::newRow("empty date") << 2 << "" << false << 1 << 1 << notDate << QString();
        QTest::newRow("number") << 3 << "10" << false << 1 << 6 << QString() << QString();
        QTest::newRow("number with sign") << 3 << "-5" << false << 1 << 3 << QString() << QString();
        QTest::newRow("number upwards") << 3 << "10" << true << 6 << 1 << QString() << QString();
        QTest::newRow("not a number") << 3 << "abc" << false << 1 << 1 << notNumber << QString();
        QTest::newRow("empty number") << 3 << "" << false << 1 << 1 << notNumber << QString();
        QTest::newRow("ID column is numeric")
            << 0 << "4" << false << 1 << 4 << QString() << QString();
        // Asked from the last row with the only match on it: round to it again.
        QTest::newRow("from the last row to itself")
            << 1 << "x" << false << 6 << 6 << QString() << down;
        QTest::newRow("from the first row upwards")
            << 3 << "10" << true << 1 << 6 << QString() << up;
        // Nothing anywhere: what it said before the search could wrap.
        QTest::newRow("nothing anywhere") << 1 << "q" << false << 3 << 6 << notFound << QString();
        QTest::newRow("nothing anywhere upwards")
            << 1 << "q" << true << 3 << 1 << notFound << QString();
    }

    void search()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, upward);
        QFETCH(int, startId);
        QFETCH(int, expectedId);
        QFETCH(QString, message);
        QFETCH(QString, notice);

        DataGrid grid;
        grid.setColumnDefs(defs());
        std::shared_ptr<RowSet> rs = sample();
        grid.setDataSource(rs);
        moveToId(*rs, startId);
        StatusNotice::takePosted();

        runSearch(nullptr, rs.get(), grid, {column, text, upward, kInvalid});

        QCOMPARE(currentId(*rs), expectedId);
        QCOMPARE(StatusNotice::takePosted(),
                 notice.isEmpty() ? QStringList() : QStringList{notice});
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        if (message.isEmpty()) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].title + QLatin1Char('|') + shown[0].text, message);
            QCOMPARE(shown[0].buttons, MsgButtons::Ok);
        }
        // The grid's selection follows the cursor.
        QCOMPARE(grid.currentIndex().row(), rs->position());
    }

    void repeatedDaySearchVisitsEveryRowOfTheDay()
    {
        DataGrid grid;
        grid.setColumnDefs(defs());
        std::shared_ptr<RowSet> rs = sample();
        grid.setDataSource(rs);
        rs->setSort(QStringLiteral("NAME DESC")); // xyz cab abc Ab ab (null)
        QList<int> visited;
        StatusNotice::takePosted();
        for (int i = 0; i < 3; ++i) {
            runSearch(nullptr, rs.get(), grid, {2, QStringLiteral("2026/05/02"), false, kInvalid});
            visited << currentId(*rs);
        }
        // The third click found nothing further on and went round to the first of the day.
        QCOMPARE(visited, (QList<int>{3, 5, 3}));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(StatusNotice::takePosted(),
                 QStringList{QStringLiteral("一覧の最後まで検索したので、最初から検索しました")});
    }

    // On a filtered list the search finds only the rows shown: a match the
    // filter hides is passed over, and the search goes round to a shown one.
    void searchPassesOverHiddenRows()
    {
        DataGrid grid;
        grid.setColumnDefs(defs());
        std::shared_ptr<RowSet> rs = sample();
        grid.setDataSource(rs);
        RowFilter filter(rs.get(), {1});
        filter.setText(QStringLiteral("c")); // abc, cab
        grid.setRowFilter(&filter);
        moveToId(*rs, 3);
        StatusNotice::takePosted();
        SearchRequest request{3, QStringLiteral("10"), false, kInvalid};
        request.rowShown = [&filter](const RowSet& r) {
            return filter.shownPosition(r.position()) >= 0;
        };

        runSearch(nullptr, rs.get(), grid, request); // 10 is also on the hidden xyz
        QCOMPARE(currentId(*rs), 1);
        QCOMPARE(StatusNotice::takePosted(),
                 QStringList{QStringLiteral("一覧の最後まで検索したので、最初から検索しました")});
        QCOMPARE(grid.currentIndex().row(), 0);
        QVERIFY(MessageBox::takeRecords().isEmpty());
    }

    void searchInEmptyListReportsNothingFound()
    {
        DataGrid grid;
        grid.setColumnDefs(defs());
        auto rs = std::make_shared<RowSet>(sample()->columns());
        grid.setDataSource(rs);
        runSearch(nullptr, rs.get(), grid, {1, QStringLiteral("a"), false, kInvalid});
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("指定された値は見つかりませんでした"));
    }

    void searchWithoutListDoesNotFail()
    {
        DataGrid grid;
        grid.setColumnDefs(defs());
        runSearch(nullptr, nullptr, grid, {1, QStringLiteral("a"), false, kInvalid});
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("検索エラー"));
    }

    // A find that fails while the current row lies after the wanted day would
    // otherwise repeat for ever from the same row.
    void dayLoopEndsWhenFindFails()
    {
        std::shared_ptr<RowSet> rs = sample();
        rs->MoveFirst();
        int calls = 0;
        const FindStep flaky = [&calls](RowSet& set, const QString& criteria, int direction) {
            if (++calls > 1)
                throw ComponentError(QStringLiteral("find failed"));
            set.Find(criteria, 1, direction);
        };
        const bool ok = searchDay(*rs, QStringLiteral("DATE >= #2026/05/02#"),
                                  QStringLiteral("DATE"), at(2026, 5, 2), 1, flaky);
        QVERIFY(!ok);
        QCOMPARE(calls, 2);
        QCOMPARE(currentId(*rs), 2); // where the first find left it
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
