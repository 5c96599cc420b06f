/*
 * Checks a RowFilter laid over a RowSet: which rows stay shown for a typed text, and how that list
 * follows the set when rows are patched, removed or sorted. customers() builds the rows, the
 * filter is given the columns to search and then a text, and shownIds() maps each shown position
 * back to the set to read the ID there. The filter is handed a plain pointer to the set, so the
 * set is built first and outlives it. The folding of texts has its own table of pairs that must
 * come out alike.
 */
#include "RowFilter.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace velmora;

namespace {

std::unique_ptr<RowSet> customers()
{
    // The tests rely on these column numbers: 0 is the key given to upsertRow(), and 1 to 3 are
    // the columns the filters search, so a column put in between would shift them.
    auto rs = std::make_unique<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("YOMIGANA"), FieldType::VarWChar},
        {QStringLiteral("MEMO"), FieldType::VarWChar},
    });
    rs->appendRow(
        {1, QStringLiteral("株式会社山田商事"), QStringLiteral("やまだしょうじ"), QVariant()});
    rs->appendRow({2, QStringLiteral("ﾔﾏﾀﾞ工務店"), QStringLiteral("ヤマダコウムテン"),
                   QStringLiteral("ABC")});
    rs->appendRow({3, QStringLiteral("川口製作所"), QStringLiteral("かわぐち"),
                   QStringLiteral("ＴＥＬ１２３")});
    rs->appendRow({4, QStringLiteral("山本"), QStringLiteral("やまもと"), QStringLiteral("abc")});
    return rs;
}

// The IDs shown, in the order shown.
QList<int> shownIds(const RowFilter& filter, const RowSet& rs)
{
    // The filter must have been built on this same rs, because sourcePosition() gives a position
    // in that set.
    QList<int> ids;
    for (int i = 0; i < filter.count(); ++i)
        ids << rs.value(filter.sourcePosition(i), 0).toInt();
    return ids;
}

} // namespace

class TestRowFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void foldsAlike_data();
    void foldsAlike();
    void narrows_data();
    void narrows();
    void followsPatchesAndSorts();
};

void TestRowFilter::foldsAlike_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("hiragana katakana") << QStringLiteral("やまだ") << QStringLiteral("ヤマダ");
    QTest::newRow("half width katakana") << QStringLiteral("やまだ") << QStringLiteral("ﾔﾏﾀﾞ");
    // The half width form is two characters, ｶ and a separate voice mark, against the single ガ, so
    // folding one character at a time would leave them different.
    QTest::newRow("voiced half width") << QStringLiteral("ガ") << QStringLiteral("ｶﾞ");
    QTest::newRow("semi-voiced half width") << QStringLiteral("ぱ") << QStringLiteral("ﾊﾟ");
    QTest::newRow("long vowel") << QStringLiteral("ボール") << QStringLiteral("ﾎﾞｰﾙ");
    QTest::newRow("full width Latin") << QStringLiteral("abc") << QStringLiteral("ＡＢＣ");
    QTest::newRow("case") << QStringLiteral("abc") << QStringLiteral("AbC");
    QTest::newRow("full width digits") << QStringLiteral("123") << QStringLiteral("１２３");
    QTest::newRow("kanji kept") << QStringLiteral("山田") << QStringLiteral("山田");
}

void TestRowFilter::foldsAlike()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(foldForFilter(b), foldForFilter(a));
    // Without this, a fold that dropped every character would pass the comparison above.
    QVERIFY(!foldForFilter(a).isEmpty());
}

void TestRowFilter::narrows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("empty shows all") << QString() << QList<int>{1, 2, 3, 4};
    // Only row 1 has 山田 in its texts; row 2 writes the name in half width katakana, which kanji
    // does not match.
    QTest::newRow("inside a name") << QStringLiteral("山田") << QList<int>{1};
    QTest::newRow("katakana finds hiragana") << QStringLiteral("ヤマダ") << QList<int>{1, 2};
    QTest::newRow("half width") << QStringLiteral("ﾔﾏ") << QList<int>{1, 2, 4};
    QTest::newRow("full width Latin any case") << QStringLiteral("ａｂ") << QList<int>{2, 4};
    QTest::newRow("ASCII digits find full width") << QStringLiteral("tel12") << QList<int>{3};
    QTest::newRow("no row") << QStringLiteral("東京") << QList<int>{};
    // A match never runs from one column into the next.
    QTest::newRow("across columns") << QStringLiteral("事やま") << QList<int>{};
}

void TestRowFilter::narrows()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ids);
    auto rs = customers();
    RowFilter filter(rs.get(), {1, 2, 3});
    filter.setText(text);
    QCOMPARE(shownIds(filter, *rs), ids);
    QCOMPARE(filter.isActive(), !text.isEmpty());
    for (int i = 0; i < filter.count(); ++i)
        QCOMPARE(filter.shownPosition(filter.sourcePosition(i)), i);

    // Typed a character at a time, and back again, the same rows.
    RowFilter typed(rs.get(), {1, 2, 3});
    for (int n = 1; n <= text.size(); ++n)
        typed.setText(text.left(n));
    QCOMPARE(shownIds(typed, *rs), ids);
    // The extra letter can hide rows that the next call must bring back, so narrowing the last
    // result further is not enough here.
    typed.setText(text + QStringLiteral("x"));
    typed.setText(text);
    QCOMPARE(shownIds(typed, *rs), ids);

    // Read ahead while idle, then typed: the same rows; and a row patched
    // in after the reading is found by its own texts, as a fresh filter
    // finds it.
    RowFilter prepared(rs.get(), {1, 2, 3});
    QVERIFY(prepared.prepare(0));
    prepared.setText(text);
    QCOMPARE(shownIds(prepared, *rs), ids);
    prepared.setText(QString());
    // The row comes in while the text is empty and must still be found afterwards: for 山田 the IDs
    // become 1 and 5.
    rs->upsertRow(0,
                  {5, QStringLiteral("山田商店"), QStringLiteral("やまだしょうてん"), QVariant()});
    prepared.setText(text);
    RowFilter fresh(rs.get(), {1, 2, 3});
    fresh.setText(text);
    QCOMPARE(shownIds(prepared, *rs), shownIds(fresh, *rs));
}

void TestRowFilter::followsPatchesAndSorts()
{
    auto rs = customers();
    RowFilter filter(rs.get(), {1, 2});
    filter.setText(QStringLiteral("やま"));
    QCOMPARE(shownIds(filter, *rs), (QList<int>{1, 2, 4}));
    QSignalSpy changed(&filter, &RowFilter::Changed);

    // A new row that matches comes in; one that does not stays out.
    QVERIFY(
        rs->upsertRow(0, {5, QStringLiteral("ヤマト運輸"), QStringLiteral("やまと"), QVariant()}));
    QVERIFY(
        rs->upsertRow(0, {6, QStringLiteral("東京"), QStringLiteral("とうきょう"), QVariant()}));
    QCOMPARE(shownIds(filter, *rs), (QList<int>{1, 2, 4, 5}));
    // A shown row changed so that it no longer matches goes; a hidden one
    // that now matches comes.
    QVERIFY(rs->upsertRow(0, {2, QStringLiteral("佐藤"), QStringLiteral("さとう"), QVariant()}));
    QVERIFY(rs->upsertRow(0, {3, QStringLiteral("山口"), QStringLiteral("やまぐち"), QVariant()}));
    QCOMPARE(shownIds(filter, *rs), (QList<int>{1, 3, 4, 5}));
    QVERIFY(rs->removeRow(0, 4));
    QVERIFY(rs->removeRow(0, 6));
    QCOMPARE(shownIds(filter, *rs), (QList<int>{1, 3, 5}));
    // Six patches were made, to rows 5, 6, 2, 3, 4 and 6 again. Row 6 was hidden both times, so
    // the shown IDs changed only four times.
    QVERIFY(changed.count() >= 5);

    // Sorted, the shown rows follow the new order.
    rs->setSort(QStringLiteral("YOMIGANA DESC"));
    // The readings are やまと, やまだしょうじ and やまぐち in falling order; row 2, now さとう, stays hidden.
    QCOMPARE(shownIds(filter, *rs), (QList<int>{5, 1, 3}));
    for (int i = 0; i < filter.count(); ++i)
        QCOMPARE(filter.shownPosition(filter.sourcePosition(i)), i);
    // Row 2 is still in the set but hidden, so it has no shown position.
    QCOMPARE(filter.shownPosition(rs->positionOfId(0, 2)), -1);

    // Cleared, every row again, and patches pass straight through.
    filter.setText(QString());
    QCOMPARE(filter.count(), rs->RecordCount());
    QVERIFY(rs->upsertRow(0, {7, QStringLiteral("大阪"), QStringLiteral("おおさか"), QVariant()}));
    QCOMPARE(filter.count(), rs->RecordCount());
    // Row 7 was patched in while no text was set, and must be found by its reading now.
    filter.setText(QStringLiteral("おお"));
    QCOMPARE(shownIds(filter, *rs), (QList<int>{7}));
}

QTEST_GUILESS_MAIN(TestRowFilter)
#include "tst_rowfilter.moc"
