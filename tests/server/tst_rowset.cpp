#include "ComponentError.h"
#include "Conversions.h"
#include "JapaneseOrder.h"
#include "RowSet.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>

using namespace velmora;

namespace {

QDateTime at(int y, int m, int d, int h = 0, int mi = 0)
{
    return conv::makeDateTime(QDate(y, m, d), QTime(h, mi));
}

// Seven rows whose natural order is by ID; position == ID - 1.
std::unique_ptr<RowSet> sample()
{
    auto rs = std::make_unique<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("DATE"), FieldType::DateTime},
        {QStringLiteral("NUMBER"), FieldType::Integer},
        {QStringLiteral("DELETEDFLAG"), FieldType::Boolean},
    });
    const QVariant null;
    rs->appendRow({1, QStringLiteral("abc"), at(2026, 5, 1), 10, false});
    rs->appendRow({2, QStringLiteral("Ab"), at(2026, 5, 2, 9, 30), 1000, false});
    rs->appendRow({3, QStringLiteral("cab"), at(2026, 5, 2), -5, true});
    rs->appendRow({4, null, null, null, null});
    rs->appendRow({5, QStringLiteral("さくら"), at(2026, 5, 3), 10, false});
    rs->appendRow({6, QStringLiteral("ab"), at(2026, 5, 2, 18, 0), 7, true});
    rs->appendRow({7, QStringLiteral("xyz"), at(2026, 4, 30), 10, false});
    return rs;
}

QList<int> idsOf(const RowSet& rows)
{
    QList<int> v;
    for (int p = 0; p < rows.RecordCount(); ++p)
        v << rows.value(p, 0).toInt();
    return v;
}

void moveToId(RowSet& rows, int id)
{
    rows.moveTo(rows.positionOfId(0, id));
}

// Texts that fold in every way a list meets: ASCII of both cases, full
// width letters, a fold that lengthens (ß), Greek, kana, a character beyond
// the 16-bit range, the empty text, prefixes of one another and long texts
// that differ only late.
const QStringList kTexts{
    QStringLiteral("abc"),
    QStringLiteral("ABC"),
    QStringLiteral("Ab"),
    QStringLiteral("ab"),
    QStringLiteral("abcd"),
    QStringLiteral(""),
    QStringLiteral("Straße"),
    QStringLiteral("STRASSE"),
    QStringLiteral("strasse"),
    QStringLiteral("ＡＢＣ"),
    QStringLiteral("ａｂｃ"),
    QStringLiteral("ΣΊΣΥΦΟΣ"),
    QStringLiteral("σίσυφος"),
    QStringLiteral("さくら"),
    QStringLiteral("サクラ"),
    QStringLiteral("桜"),
    QStringLiteral("山田商事1"),
    QStringLiteral("山田商事10"),
    QStringLiteral("山田商事2"),
    QStringLiteral("\U0001F600x"),
    QStringLiteral("\uFF5Ex"),
    QStringLiteral("zz"),
    QStringLiteral("Z"),
    QStringLiteral("a b"),
    QStringLiteral("株式会社サンプル商事12"),
    QStringLiteral("株式会社サンプル商事3"),
    QStringLiteral("株式会社サンプル商事Ａ"),
    QStringLiteral("株式会社サンプル商事ａ"),
    QStringLiteral("abcdefghiJ"),
    QStringLiteral("ABCDEFGHIj"),
    QStringLiteral("ABCDEFGHI"),
};

// kTexts, each several times and some Null, in a scrambled natural order.
std::unique_ptr<RowSet> texts(int rows)
{
    auto rs = std::make_unique<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
    });
    for (int i = 0; i < rows; ++i) {
        const int pick = (i * 7919) % (int(kTexts.size()) + 1);
        rs->appendRow({i, pick == kTexts.size() ? QVariant() : QVariant(kTexts[pick])});
    }
    return rs;
}

QList<int> idsInOrder(RowSet& rs)
{
    QList<int> ids;
    for (int p = 0; p < rs.RecordCount(); ++p)
        ids << rs.value(p, 0).toInt();
    return ids;
}

// The order of whole texts, one comparison at a time; stable, Nulls first
// ascending and last descending.
QList<int> wholeTextOrder(const RowSet& rs, bool descending)
{
    QList<int> ids;
    for (int p = 0; p < rs.RecordCount(); ++p)
        ids << p;
    auto less = [&](int a, int b) {
        return rowset::compareInOrder(rs.value(a, 1).toString(), rs.value(b, 1).toString()) < 0;
    };
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
        const bool na = rs.value(a, 1).isNull(), nb = rs.value(b, 1).isNull();
        if (na || nb)
            return descending ? (!na && nb) : (na && !nb);
        return descending ? less(b, a) : less(a, b);
    });
    return ids;
}

// The IDs of a fresh load of `live` (in ID order) sorted by `sort`.
QList<int> freshSort(const QList<ColumnInfo>& columns, const std::map<int, QList<QVariant>>& live,
                     const QString& sort)
{
    RowSet fresh(columns);
    for (const auto& [id, row] : live)
        fresh.appendRow(row);
    fresh.setSort(sort);
    return idsOf(fresh);
}

int currentId(const RowSet& rs)
{
    return rs.hasCurrentRow() ? rs.Fields(QStringLiteral("ID")).Value().toInt() : 0;
}

} // namespace

class TestRowSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows patched in (changed, new, gone) land where a fresh load of the
    // same rows, sorted the same way, has them; the current row and a
    // changed row's old bookmark stay on their records.
    void patchesKeepTheOrder_data()
    {
        QTest::addColumn<QString>("sort");
        for (const char* sort : {"", "NAME", "NAME DESC", "NUMBER", "DATE DESC", "DELETEDFLAG"})
            QTest::newRow(*sort ? sort : "natural") << QString::fromLatin1(sort);
    }
    void patchesKeepTheOrder()
    {
        QFETCH(QString, sort);
        const QVariant null;
        const QList<QList<QVariant>> changes = {
            {3, QStringLiteral("aaa"), at(2026, 5, 9), 1, false},
            {8, QStringLiteral("Abc"), at(2026, 4, 1), 10, false},
            {1, null, at(2026, 5, 1), 10, true},
        };
        auto patched = sample();
        patched->setSort(sort);
        moveToId(*patched, 6);
        const QVariant bookmarkOf3 = patched->bookmarkAt(patched->positionOfId(0, 3));
        QSignalSpy moved(patched.get(), &RowSet::MoveComplete);
        for (const auto& row : changes)
            patched->upsertRow(0, row);
        QVERIFY(patched->removeRow(0, 5));
        QVERIFY(!patched->removeRow(0, 5));

        // The same rows loaded afresh.
        auto fresh = std::make_unique<RowSet>(patched->columns());
        auto base = sample();
        for (int p = 0; p < base->RecordCount(); ++p) {
            const int id = base->value(p, 0).toInt();
            if (id == 5)
                continue;
            QList<QVariant> row;
            for (int c = 0; c < base->columnCount(); ++c)
                row << base->value(p, c);
            for (const auto& change : changes)
                if (change.first().toInt() == id)
                    row = change;
            fresh->appendRow(row);
        }
        fresh->appendRow(changes.at(1));
        fresh->setSort(sort);

        QCOMPARE(patched->RecordCount(), fresh->RecordCount());
        QCOMPARE(idsOf(*patched), idsOf(*fresh));
        QCOMPARE(patched->Fields(QStringLiteral("ID")).Value().toInt(), 6);
        QVERIFY(moved.isEmpty()); // the current row never left its record
        QCOMPARE(patched->value(patched->positionOf(bookmarkOf3), 1).toString(),
                 QStringLiteral("aaa"));
        // Sorting again after the patches still knows only the live rows.
        patched->setSort(QStringLiteral("NUMBER DESC"));
        fresh->setSort(QStringLiteral("NUMBER DESC"));
        QCOMPARE(idsOf(*patched), idsOf(*fresh));
        patched->setSort(QString());
        fresh->setSort(QStringLiteral("ID"));
        QCOMPARE(idsOf(*patched), idsOf(*fresh));
    }

    // Many patches in a row, over many ties in the sort column: after each
    // one the order is a fresh load's, every ID is found at its place, and
    // the current row stays on its record.
    void manyPatchesMatchAFreshLoad_data() { patchesKeepTheOrder_data(); }
    void manyPatchesMatchAFreshLoad()
    {
        QFETCH(QString, sort);
        const QList<ColumnInfo> columns = sample()->columns();
        std::map<int, QList<QVariant>> live;
        auto rowFor = [](int id, int seed) -> QList<QVariant> {
            const QStringList names{QStringLiteral("ab"), QStringLiteral("Ab"),
                                    QStringLiteral("さくら"), QStringLiteral("xyz")};
            return {id, seed % 7 == 0 ? QVariant() : QVariant(names.at(seed % 4)),
                    at(2026, 5, 1 + seed % 3), seed % 5, seed % 2 == 0};
        };
        RowSet patched(columns);
        for (int id = 1; id <= 60; ++id) {
            live[id] = rowFor(id, id * 13);
            patched.appendRow(live[id]);
        }
        patched.setSort(sort);
        moveToId(patched, 30);
        quint32 seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (int step = 0; step < 300; ++step) {
            const int id = 1 + int(next() % 80);
            if (id == 30 || next() % 4 != 0) {
                live[id] = rowFor(id, int(next()));
                patched.upsertRow(0, live[id]);
            } else {
                QCOMPARE(patched.removeRow(0, id), live.erase(id) == 1);
            }
            RowSet fresh(columns);
            for (const auto& [key, row] : live)
                fresh.appendRow(row);
            fresh.setSort(sort);
            QCOMPARE(idsOf(patched), idsOf(fresh));
            QCOMPARE(patched.Fields(QStringLiteral("ID")).Value().toInt(), 30);
            if (step % 50 == 0)
                for (int p = 0; p < patched.RecordCount(); ++p)
                    QCOMPARE(patched.positionOfId(0, patched.value(p, 0).toLongLong()), p);
        }
        QCOMPARE(patched.positionOfId(0, 81), -1);
    }

    // A list sorted by reading, its rows renamed and added elsewhere with
    // readings in hiragana, katakana, half width, small kana and the long
    // vowel mark: after every patch, and after header clicks that sort it
    // again, it reads as a fresh sort of the same rows.
    void patchedReadingsMatchAFreshSort_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::newRow("ascending") << false;
        QTest::newRow("descending") << true;
    }
    void patchedReadingsMatchAFreshSort()
    {
        QFETCH(bool, descending);
        const QStringList kana{
            QStringLiteral("あ"), QStringLiteral("か"), QStringLiteral("が"), QStringLiteral("ほ"),
            QStringLiteral("ぼ"), QStringLiteral("ぽ"), QStringLiteral("き"), QStringLiteral("ゃ"),
            QStringLiteral("や"), QStringLiteral("っ"), QStringLiteral("ー"), QStringLiteral("ア"),
            QStringLiteral("カ"), QStringLiteral("ボ"), QStringLiteral("ホ"), QStringLiteral("ﾎﾞ"),
            QStringLiteral("ｶ"),  QStringLiteral("ｰ"),  QStringLiteral("山"), QStringLiteral("A")};
        quint32 seed = 4242;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        auto reading = [&] {
            QString text;
            for (int n = 1 + int(next() % 5); n > 0; --n)
                text += kana.at(int(next() % kana.size()));
            return text;
        };
        const QList<ColumnInfo> columns{{QStringLiteral("ID"), FieldType::Integer},
                                        {QStringLiteral("NAME"), FieldType::VarWChar},
                                        {QStringLiteral("YOMIGANA"), FieldType::VarWChar}};
        std::map<int, QList<QVariant>> live;
        RowSet patched(columns);
        for (int id = 1; id <= 40; ++id) {
            live[id] = {id, QStringLiteral("顧客%1").arg(id), reading()};
            patched.appendRow(live[id]);
        }
        QString sort = descending ? QStringLiteral("YOMIGANA DESC") : QStringLiteral("YOMIGANA");
        patched.setSort(sort);
        for (int step = 1; step <= 300; ++step) {
            const int id = 1 + int(next() % 70);
            if (next() % 8 == 0) {
                QCOMPARE(patched.removeRow(0, id), live.erase(id) == 1);
            } else {
                live[id] = {id, QStringLiteral("顧客%1").arg(id), reading()};
                patched.upsertRow(0, live[id]);
            }
            QVERIFY2(idsOf(patched) == freshSort(columns, live, sort),
                     qPrintable(QStringLiteral("after patch %1").arg(step)));
            if (step % 25 == 0) {
                // Header clicks: by another column, then by reading the
                // other way round.
                patched.setSort(QStringLiteral("NAME"));
                QCOMPARE(idsOf(patched), freshSort(columns, live, QStringLiteral("NAME")));
                descending = !descending;
                sort = descending ? QStringLiteral("YOMIGANA DESC") : QStringLiteral("YOMIGANA");
                patched.setSort(sort);
                QVERIFY2(idsOf(patched) == freshSort(columns, live, sort),
                         qPrintable(QStringLiteral("after header click %1").arg(step)));
            }
        }
    }

    // A row read again as it stands changes nothing and says so; a row that
    // differs in one cell, a Null among them, is patched.
    void upsertingTheSameRowIsNoChange()
    {
        auto rows = sample();
        rows->setSort(QStringLiteral("NAME"));
        moveToId(*rows, 2);
        const QList<QVariant> asLoaded{4, QVariant(), QVariant(), QVariant(), QVariant()};
        QSignalSpy changed(rows.get(), &RowSet::RowChanged);
        QSignalSpy inserted(rows.get(), &RowSet::RowInserted);
        QVERIFY(!rows->upsertRow(0, asLoaded));
        QVERIFY(!rows->upsertRow(0, {1, QStringLiteral("abc"), at(2026, 5, 1), 10, false}));
        QVERIFY(changed.isEmpty() && inserted.isEmpty());
        QVERIFY(rows->upsertRow(0, {4, QVariant(), QVariant(), 0, QVariant()}));
        QVERIFY(rows->upsertRow(0, {1, QStringLiteral("abc"), at(2026, 5, 1), QVariant(), false}));
        QCOMPARE(changed.size() + inserted.size(), 2);
        QCOMPARE(rows->Fields(QStringLiteral("ID")).Value().toInt(), 2);
    }

    // The current row removed: the next one is current, and at the end, EOF.
    void removingTheCurrentRowMovesOn()
    {
        auto rows = sample();
        moveToId(*rows, 3);
        QVERIFY(rows->removeRow(0, 3));
        QCOMPARE(rows->Fields(QStringLiteral("ID")).Value().toInt(), 4);
        moveToId(*rows, 7);
        QVERIFY(rows->removeRow(0, 7));
        QVERIFY(rows->IsEOF());
        QCOMPARE(rows->RecordCount(), 5);
    }

    void initTestCase() { test::prepareEnvironment(); }

    void emptySetIsAtBothEndsAndRefusesToMove();
    void cursorWalksToEofAndStops();
    void fieldsByNameAndType();
    void find_data();
    void find();
    void unreadableCriteriaLeavesCursor_data();
    void unreadableCriteriaLeavesCursor();
    void sortIsStableWithNullsFirst_data();
    void sortIsStableWithNullsFirst();
    void sortRejectsUnknownField();
    void bookmarksSurviveSort();
    void moveCompleteAfterEveryMove();
    void hugeSkipLandsOnTheEnd_data();
    void hugeSkipLandsOnTheEnd();
    void builtCellByCellReadsAsAppended();
    void valuesOfAnotherTypeReadBackAsGiven();
    void textSortAgreesWithWholeTextOrder();
    void textsSortInJapaneseOrder_data();
    void textsSortInJapaneseOrder();
    void textsAlikeInOrder_data();
    void textsAlikeInOrder();
    void textFindComparesAsTheListOrders();
    void repeatedTextsAreHeldOnce();
};

void TestRowSet::emptySetIsAtBothEndsAndRefusesToMove()
{
    RowSet rs({{QStringLiteral("ID"), FieldType::Integer}});
    QVERIFY(rs.IsBOF());
    QVERIFY(rs.IsEOF());
    QCOMPARE(rs.RecordCount(), 0);
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs.MoveFirst());
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs.MoveLast());
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs.MoveNext());
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs.Fields(QStringLiteral("ID")).Value());
    QVERIFY(rs.Bookmark().isNull());
    // Finding and sorting an empty set is harmless.
    rs.Find(QStringLiteral("ID=1"));
    QVERIFY(rs.IsEOF());
    rs.setSort(QStringLiteral("ID DESC"));
    QVERIFY(rs.IsBOF() && rs.IsEOF());
}

void TestRowSet::cursorWalksToEofAndStops()
{
    auto rs = sample();
    QCOMPARE(currentId(*rs), 1); // a new set opens on its first row
    rs->MoveLast();
    QCOMPARE(currentId(*rs), 7);
    rs->MoveNext();
    QVERIFY(rs->IsEOF());
    QVERIFY(!rs->IsBOF());
    try {
        rs->MoveNext();
        QFAIL("MoveNext at EOF must fail");
    } catch (const ComponentError& e) {
        QVERIFY(!e.description().isEmpty());
    }
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs->Fields(QStringLiteral("ID")).Value());
    rs->MoveFirst();
    QCOMPARE(currentId(*rs), 1);
}

void TestRowSet::fieldsByNameAndType()
{
    auto rs = sample();
    QCOMPARE(rs->Fields(QStringLiteral("name")).Type(), FieldType::VarWChar);
    QCOMPARE(rs->Fields(QStringLiteral("DATE")).Type(), FieldType::DateTime);
    QCOMPARE(rs->Fields(QStringLiteral("NAME")).Value().toString(), QStringLiteral("abc"));
    rs->Find(QStringLiteral("ID=4"));
    QVERIFY(rs->Fields(QStringLiteral("NAME")).Value().isNull());
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs->Fields(QStringLiteral("NOSUCH")));
}

void TestRowSet::find_data()
{
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<int>("fromId"); // 0: BOF, 8: EOF
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("foundId"); // 0: BOF afterwards, 8: EOF afterwards

    QTest::newRow("ID skip 0 finds current") << "ID=3" << 3 << 0 << 1 << 3;
    QTest::newRow("ID skip 1 passes current") << "ID=3" << 3 << 1 << 1 << 8;
    QTest::newRow("ID from first") << "ID=6" << 1 << 0 << 1 << 6;
    QTest::newRow("ID not listed") << "ID=99" << 1 << 0 << 1 << 8;
    QTest::newRow("ID behind, forward") << "ID=2" << 5 << 0 << 1 << 8;
    QTest::newRow("backward skip 1") << "NUMBER = 10" << 7 << 1 << -1 << 5;
    QTest::newRow("backward skip 0") << "NUMBER = 10" << 7 << 0 << -1 << 7;
    QTest::newRow("backward no match") << "NUMBER = 10" << 1 << 1 << -1 << 0;
    QTest::newRow("number with separators") << "NUMBER = 1,000" << 1 << 0 << 1 << 2;
    QTest::newRow("negative number") << "NUMBER = -5" << 1 << 1 << 1 << 3;
    QTest::newRow("like prefix, case ignored") << "NAME like 'ab*'" << 1 << 1 << 1 << 2;
    QTest::newRow("like does not match inside") << "NAME like 'ab*'" << 2 << 1 << 1 << 6;
    QTest::newRow("like Japanese") << QStringLiteral("NAME like 'さ*'") << 1 << 1 << 1 << 5;
    QTest::newRow("like empty matches any text") << "NAME like '*'" << 3 << 1 << 1 << 5;
    QTest::newRow("like skips Null") << "NAME like '*'" << 3 << 1 << 1 << 5;
    QTest::newRow("date on day") << "DATE >= #2026/05/02#" << 1 << 1 << 1 << 2;
    QTest::newRow("date exact with time") << "DATE = #2026/05/02 18:00:00#" << 1 << 1 << 1 << 6;
    QTest::newRow("date exact no match") << "DATE = #2026/05/02 18:00:01#" << 1 << 1 << 1 << 8;
    QTest::newRow("date backward") << "DATE >= #2026/05/02#" << 7 << 1 << -1 << 6;
    QTest::newRow("date in dashes") << "DATE < #2026-05-01#" << 1 << 0 << 1 << 7;
    QTest::newRow("boolean true as -1") << "DELETEDFLAG = -1" << 1 << 1 << 1 << 3;
    QTest::newRow("boolean false") << "DELETEDFLAG = 0" << 3 << 1 << 1 << 5;
    QTest::newRow("not equal") << "NUMBER <> 10" << 1 << 1 << 1 << 2;
    QTest::newRow("greater") << "NUMBER > 10" << 1 << 0 << 1 << 2;
    QTest::newRow("from EOF backward") << "ID >= 1" << 8 << 1 << -1 << 7;
    QTest::newRow("from BOF forward") << "ID >= 1" << 0 << 1 << 1 << 1;
    QTest::newRow("from BOF forward skip 0") << "ID >= 1" << 0 << 0 << 1 << 1;
    QTest::newRow("from EOF backward skip 0") << "ID >= 1" << 8 << 0 << -1 << 7;
    QTest::newRow("quoted number on integer") << "ID = '5'" << 1 << 0 << 1 << 5;
}

void TestRowSet::find()
{
    QFETCH(QString, criteria);
    QFETCH(int, fromId);
    QFETCH(int, skip);
    QFETCH(int, direction);
    QFETCH(int, foundId);
    auto rs = sample();
    rs->moveTo(fromId - 1);
    rs->Find(criteria, skip, direction);
    if (foundId == 0)
        QVERIFY(rs->IsBOF() && !rs->IsEOF());
    else if (foundId == 8)
        QVERIFY(rs->IsEOF() && !rs->IsBOF());
    else
        QCOMPARE(currentId(*rs), foundId);
}

void TestRowSet::unreadableCriteriaLeavesCursor_data()
{
    QTest::addColumn<QString>("criteria");
    QTest::newRow("apostrophe in text") << "NAME like 'o'brien*'";
    QTest::newRow("unterminated text") << "NAME like 'ab*";
    QTest::newRow("unknown field") << "NOSUCH = 1";
    QTest::newRow("malformed date") << "DATE >= #2026/02/30#";
    QTest::newRow("malformed number") << "NUMBER = 1-";
    QTest::newRow("empty number") << "NUMBER = ";
    QTest::newRow("no operator") << "NUMBER 10";
    QTest::newRow("nothing") << "";
    QTest::newRow("like on a number") << "NUMBER like '1*'";
    QTest::newRow("text against a date") << "DATE = 'tomorrow'";
    QTest::newRow("date against a number") << "NUMBER = #2026/01/01#";
    QTest::newRow("wildcard inside") << "NAME like 'a*b'";
}

void TestRowSet::unreadableCriteriaLeavesCursor()
{
    QFETCH(QString, criteria);
    auto rs = sample();
    rs->moveTo(3);
    QSignalSpy moves(rs.get(), &RowSet::MoveComplete);
    try {
        rs->Find(criteria, 1, 1);
        QFAIL("the criteria must be refused");
    } catch (const ComponentError& e) {
        QVERIFY(!e.description().isEmpty());
    }
    QCOMPARE(rs->position(), 3);
    QCOMPARE(moves.count(), 0);
}

void TestRowSet::sortIsStableWithNullsFirst_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("number ascending, ties in natural order")
        << "NUMBER" << QList<int>{4, 3, 6, 1, 5, 7, 2};
    QTest::newRow("number descending, ties in natural order, Null last")
        << "NUMBER DESC" << QList<int>{2, 1, 5, 7, 6, 3, 4};
    QTest::newRow("text ignores case") << "name" << QList<int>{4, 2, 6, 1, 3, 7, 5};
    QTest::newRow("date") << "DATE ASC" << QList<int>{4, 7, 1, 3, 2, 6, 5};
    QTest::newRow("boolean: true first") << "DELETEDFLAG" << QList<int>{4, 3, 6, 1, 2, 5, 7};
    QTest::newRow("ID descending") << "ID DESC" << QList<int>{7, 6, 5, 4, 3, 2, 1};
    QTest::newRow("empty restores natural order") << "" << QList<int>{1, 2, 3, 4, 5, 6, 7};
}

void TestRowSet::sortIsStableWithNullsFirst()
{
    QFETCH(QString, sort);
    QFETCH(QList<int>, ids);
    auto rs = sample();
    rs->setSort(QStringLiteral("ID DESC")); // sorting again starts from the natural order
    rs->setSort(sort);
    QCOMPARE(rs->Sort(), sort);
    QList<int> seen;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
        seen << currentId(*rs);
    QCOMPARE(seen, ids);
}

void TestRowSet::sortRejectsUnknownField()
{
    auto rs = sample();
    rs->setSort(QStringLiteral("NUMBER"));
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs->setSort(QStringLiteral("NOSUCH")));
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs->setSort(QStringLiteral("ID SIDEWAYS")));
    QCOMPARE(rs->Sort(), QStringLiteral("NUMBER"));
    QCOMPARE(currentId(*rs), 4);
}

void TestRowSet::bookmarksSurviveSort()
{
    auto rs = sample();
    rs->Find(QStringLiteral("ID=5"));
    const QVariant mark = rs->Bookmark();
    QVERIFY(!mark.isNull());
    rs->setSort(QStringLiteral("NAME DESC"));
    QCOMPARE(currentId(*rs), 5); // さくら sorts last, so first descending
    rs->MoveLast();
    rs->setBookmark(mark);
    QCOMPARE(currentId(*rs), 5);
    QCOMPARE(rs->bookmarkAt(rs->position()), mark);
    QVERIFY(rs->bookmarkAt(-1).isNull());
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs->setBookmark(QVariant(99)));
    QVERIFY_THROWS_EXCEPTION(ComponentError, rs->setBookmark(QVariant()));
    rs->MoveLast();
    rs->MoveNext();
    QVERIFY(rs->Bookmark().isNull());
}

void TestRowSet::moveCompleteAfterEveryMove()
{
    auto rs = sample();
    QList<int> positions;
    connect(rs.get(), &RowSet::MoveComplete, this, [&] { positions << rs->position(); });
    rs->MoveLast();
    rs->MoveFirst();
    rs->MoveNext();
    rs->Find(QStringLiteral("ID=5"));
    rs->Find(QStringLiteral("ID=99"));
    rs->setSort(QStringLiteral("ID DESC"));
    rs->moveTo(2);
    // The handler runs inside the call, so it sees the new position.
    QCOMPARE(positions, (QList<int>{6, 0, 1, 4, 7, 0, 2}));
}

void TestRowSet::hugeSkipLandsOnTheEnd_data()
{
    QTest::addColumn<int>("fromId"); // 0: BOF, 8: EOF
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("foundId"); // 0: BOF afterwards, 8: EOF afterwards
    const int most = std::numeric_limits<int>::max();
    QTest::newRow("forward from the last row") << 7 << most << 1 << 8;
    QTest::newRow("forward from the first row") << 1 << most << 1 << 8;
    QTest::newRow("forward from BOF") << 0 << most << 1 << 8;
    QTest::newRow("backward from the first row") << 1 << most << -1 << 0;
    QTest::newRow("backward from EOF") << 8 << most << -1 << 0;
    QTest::newRow("backward from the last row") << 7 << most - 1 << -1 << 0;
    QTest::newRow("forward onto the last row") << 1 << 6 << 1 << 7;
    QTest::newRow("backward onto the first row") << 7 << 6 << -1 << 1;
}

void TestRowSet::hugeSkipLandsOnTheEnd()
{
    QFETCH(int, fromId);
    QFETCH(int, skip);
    QFETCH(int, direction);
    QFETCH(int, foundId);
    auto rs = sample();
    rs->moveTo(fromId - 1);
    rs->Find(QStringLiteral("ID >= 1"), skip, direction);
    if (foundId == 0)
        QVERIFY(rs->IsBOF() && !rs->IsEOF());
    else if (foundId == 8)
        QVERIFY(rs->IsEOF() && !rs->IsBOF());
    else
        QCOMPARE(currentId(*rs), foundId);
}

void TestRowSet::builtCellByCellReadsAsAppended()
{
    auto appended = sample();
    RowSet built(appended->columns());
    for (int p = 0; p < appended->RecordCount(); ++p) {
        for (int c = 0; c < appended->columnCount(); ++c) {
            const QVariant v = appended->value(p, c);
            if (v.isNull())
                built.addNull();
            else if (v.typeId() == QMetaType::QString)
                built.addText(v.toString().toUtf8());
            else if (v.typeId() == QMetaType::QDateTime)
                built.addDateTime(v.toDateTime().toMSecsSinceEpoch());
            else if (v.typeId() == QMetaType::Bool)
                built.addInteger(v.toBool() ? 7 : 0); // any non-zero is True
            else
                built.addInteger(v.toLongLong());
        }
        built.endRow();
    }
    QCOMPARE(built.RecordCount(), appended->RecordCount());
    QCOMPARE(currentId(built), 1);
    for (int p = 0; p < built.RecordCount(); ++p) {
        for (int c = 0; c < built.columnCount(); ++c) {
            const QVariant want = appended->value(p, c), got = built.value(p, c);
            QCOMPARE(got.typeId(), want.typeId());
            QCOMPARE(got, want);
        }
    }
    QCOMPARE(built.value(0, 2).toDateTime().timeSpec(), Qt::UTC);

    // Cells left out are Null; one too many is refused.
    built.addInteger(8);
    built.endRow();
    QCOMPARE(built.RecordCount(), 8);
    QVERIFY(built.value(7, 1).isNull() && built.value(7, 4).isNull());
    for (int c = 0; c < built.columnCount(); ++c)
        built.addNull();
    QVERIFY_THROWS_EXCEPTION(ComponentError, built.addNull());

    // A cell of another type is read as the column's type.
    RowSet converted({{QStringLiteral("N"), FieldType::Integer},
                      {QStringLiteral("T"), FieldType::VarWChar},
                      {QStringLiteral("F"), FieldType::Boolean}});
    converted.addText("42");
    converted.addInteger(-3);
    converted.addText("1");
    converted.endRow();
    QCOMPARE(converted.value(0, 0), QVariant(qint32(42)));
    QCOMPARE(converted.value(0, 1), QVariant(QStringLiteral("-3")));
    QCOMPARE(converted.value(0, 2), QVariant(true));
}

void TestRowSet::valuesOfAnotherTypeReadBackAsGiven()
{
    // A column of a type the components do not deliver, and a column given
    // another type than its own, keep each value exactly; sorting and finding
    // work on them as before.
    RowSet rs({{QStringLiteral("ID"), FieldType::Integer},
               {QStringLiteral("RATE"), 5},
               {QStringLiteral("WHEN"), FieldType::DateTime}});
    const QDateTime local(QDate(2026, 5, 1), QTime(9, 0), Qt::LocalTime);
    rs.appendRow({1, 2.5, conv::makeDateTime(QDate(2026, 5, 2))});
    rs.appendRow({qint64(2), -1.25, local});
    rs.appendRow({3, QVariant(), QVariant()});
    QCOMPARE(rs.value(0, 0).typeId(), QMetaType::Int);
    QCOMPARE(rs.value(1, 0).typeId(), QMetaType::LongLong);
    QCOMPARE(rs.value(1, 1), QVariant(-1.25));
    QCOMPARE(rs.value(1, 2).toDateTime().timeSpec(), Qt::LocalTime);
    QCOMPARE(rs.value(0, 2).toDateTime(), conv::makeDateTime(QDate(2026, 5, 2)));
    rs.setSort(QStringLiteral("RATE"));
    QCOMPARE(idsInOrder(rs), (QList<int>{3, 2, 1}));
    rs.setSort(QStringLiteral("ID DESC"));
    QCOMPARE(idsInOrder(rs), (QList<int>{3, 2, 1}));
    rs.Find(QStringLiteral("RATE < 0"));
    QCOMPARE(currentId(rs), 2);
}

void TestRowSet::textSortAgreesWithWholeTextOrder()
{
    auto rs = texts(200);
    for (const bool descending : {false, true}) {
        rs->setSort(descending ? QStringLiteral("NAME DESC") : QStringLiteral("NAME"));
        QCOMPARE(idsInOrder(*rs), wholeTextOrder(*texts(200), descending));
    }
    // Rows added after a sort take part in the next one: texts already
    // there, and new ones, several between the same two.
    auto natural = texts(200);
    for (int i = 0; i < 40; ++i) {
        const QString text = i % 3 == 0 ? kTexts[(i * 5) % kTexts.size()]
                                        : kTexts[(i * 5) % kTexts.size()] + QString::number(i % 4);
        rs->appendRow({200 + i, text});
        natural->appendRow({200 + i, text});
    }
    rs->appendRow({240, QStringLiteral("新しい")});
    natural->appendRow({240, QStringLiteral("新しい")});
    rs->setSort(QStringLiteral("NAME"));
    QCOMPARE(idsInOrder(*rs), wholeTextOrder(*natural, false));
}

void TestRowSet::textsSortInJapaneseOrder_data()
{
    // Each row: texts in the order a Japanese reader expects.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("long vowel reads as its vowel") << QStringList{
        QStringLiteral("ぼーる"), QStringLiteral("ぽすと"), QStringLiteral("ほっちきす")};
    QTest::newRow("long vowel in katakana and half width")
        << QStringList{QStringLiteral("ほおる"), QStringLiteral("ぼーる"), QStringLiteral("ﾎﾞｰﾙ"),
                       QStringLiteral("ぼおる"), QStringLiteral("ぽすと")};
    QTest::newRow("long vowel mark before the vowel it stands for")
        << QStringList{QStringLiteral("かー"), QStringLiteral("カー"), QStringLiteral("かあ"),
                       QStringLiteral("カア"), QStringLiteral("かい")};
    QTest::newRow("katakana among hiragana")
        << QStringList{QStringLiteral("あおき"), QStringLiteral("イトウ"), QStringLiteral("うえだ"),
                       QStringLiteral("エンドウ"), QStringLiteral("おの")};
    QTest::newRow("half and full width alike")
        << QStringList{QStringLiteral("ｶﾀｵｶ"), QStringLiteral("かわい"), QStringLiteral("キムラ")};
    QTest::newRow("plain, voiced, semi-voiced")
        << QStringList{QStringLiteral("はな"), QStringLiteral("ばな"), QStringLiteral("ぱな"),
                       QStringLiteral("ひかり")};
    QTest::newRow("small kana before large") << QStringList{
        QStringLiteral("きゃく"), QStringLiteral("きやく"), QStringLiteral("きよう")};
    QTest::newRow("hiragana before katakana of the same reading") << QStringList{
        QStringLiteral("さくら"), QStringLiteral("サクラ"), QStringLiteral("さくらい")};
    QTest::newRow("width and case aside")
        << QStringList{QStringLiteral("ａｂｃ"), QStringLiteral("ABd"), QStringLiteral("ａｂＥ"),
                       QStringLiteral("b")};
    QTest::newRow("Latin, then kana, then kanji")
        << QStringList{QStringLiteral("Abc"), QStringLiteral("ｂｃｄ"), QStringLiteral("あいう"),
                       QStringLiteral("山田")};
}

void TestRowSet::textsSortInJapaneseOrder()
{
    // The order is one function: sorting by it, comparing with it and
    // finding by it agree.
    QFETCH(QStringList, expected);
    for (qsizetype i = 1; i < expected.size(); ++i)
        QVERIFY2(rowset::compareInOrder(expected.at(i - 1), expected.at(i)) < 0,
                 qPrintable(expected.at(i - 1) + QStringLiteral(" < ") + expected.at(i)));
    RowSet rs(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("YOMIGANA"), FieldType::VarWChar},
    });
    // Natural order reversed, so that nothing comes out right by accident.
    for (qsizetype i = expected.size() - 1; i >= 0; --i)
        rs.appendRow({int(i), expected.at(i)});
    QList<int> ascending, descending;
    for (qsizetype i = 0; i < expected.size(); ++i)
        ascending << int(i);
    rs.setSort(QStringLiteral("YOMIGANA"));
    QCOMPARE(idsInOrder(rs), ascending);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        rs.MoveFirst();
        rs.Find(QStringLiteral("YOMIGANA >= '%1'").arg(expected.at(i)));
        QCOMPARE(rs.position(), int(i));
        rs.MoveLast();
        rs.Find(QStringLiteral("YOMIGANA < '%1'").arg(expected.at(i)), 0, RowSet::adSearchBackward);
        QCOMPARE(rs.position(), int(i) - 1);
    }
    std::reverse(ascending.begin(), ascending.end());
    rs.setSort(QStringLiteral("YOMIGANA DESC"));
    QCOMPARE(idsInOrder(rs), ascending);
}

void TestRowSet::textsAlikeInOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("case") << QStringLiteral("Abc") << QStringLiteral("aBC");
    QTest::newRow("Latin width") << QStringLiteral("ａｂｃ") << QStringLiteral("ABC");
    QTest::newRow("katakana width") << QStringLiteral("ｻｸﾗ") << QStringLiteral("サクラ");
    QTest::newRow("half width voicing and long vowel")
        << QStringLiteral("ﾎﾞｰﾙ") << QStringLiteral("ボール");
}

void TestRowSet::textsAlikeInOrder()
{
    // Texts the order does not tell apart: a tie, kept in the natural order,
    // and each found by comparing with the other.
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(rowset::compareInOrder(a, b), 0);
    RowSet rs(QList<ColumnInfo>{{QStringLiteral("ID"), FieldType::Integer},
                                {QStringLiteral("YOMIGANA"), FieldType::VarWChar}});
    rs.appendRow({1, QStringLiteral("山")});
    rs.appendRow({2, b});
    rs.appendRow({3, a});
    rs.appendRow({4, QStringLiteral("")});
    rs.setSort(QStringLiteral("YOMIGANA"));
    QCOMPARE(idsInOrder(rs), (QList<int>{4, 2, 3, 1}));
    rs.MoveFirst();
    rs.Find(QStringLiteral("YOMIGANA >= '%1'").arg(a));
    QCOMPARE(currentId(rs), 2);
    rs.MoveLast();
    rs.Find(QStringLiteral("YOMIGANA <= '%1'").arg(b), 0, RowSet::adSearchBackward);
    QCOMPARE(currentId(rs), 3);
}

void TestRowSet::textFindComparesAsTheListOrders()
{
    // Every criteria form on every text: = and like find as QString's own
    // comparison ignoring case finds it, < and >= as the list's order
    // places it.
    const QStringList patterns{
        QStringLiteral("ab"),   QStringLiteral("ABC"),     QStringLiteral("strasse"),
        QStringLiteral("ａｂ"), QStringLiteral("σίσυφος"), QStringLiteral("山田商事1"),
        QStringLiteral("x"),    QStringLiteral(""),        QStringLiteral("さく"),
        QStringLiteral("商事"), QStringLiteral("1"),       QStringLiteral("桜")};
    const QStringList forms{QStringLiteral("NAME = '%1'"),     QStringLiteral("NAME < '%1'"),
                            QStringLiteral("NAME >= '%1'"),    QStringLiteral("NAME <> '%1'"),
                            QStringLiteral("NAME like '%1*'"), QStringLiteral("NAME like '*%1'"),
                            QStringLiteral("NAME like '*%1*'")};
    auto rs = texts(int(kTexts.size()) + 1);
    for (const QString& pattern : patterns) {
        for (int f = 0; f < forms.size(); ++f) {
            const QString criteria = forms[f].arg(pattern);
            QList<int> found, expected;
            for (int p = 0; p < rs->RecordCount(); ++p) {
                const QVariant v = rs->value(p, 1);
                if (v.isNull())
                    continue;
                const QString t = v.toString();
                const int cmp = t.compare(pattern, Qt::CaseInsensitive);
                const int order = rowset::compareInOrder(t, pattern);
                const bool hit = f == 0   ? cmp == 0
                                 : f == 1 ? order < 0
                                 : f == 2 ? order >= 0
                                 : f == 3 ? cmp != 0
                                 : f == 4 ? t.startsWith(pattern, Qt::CaseInsensitive)
                                 : f == 5 ? t.endsWith(pattern, Qt::CaseInsensitive)
                                          : t.contains(pattern, Qt::CaseInsensitive);
                if (hit)
                    expected << p;
            }
            for (rs->MoveFirst(), rs->Find(criteria); !rs->IsEOF(); rs->Find(criteria, 1))
                found << rs->position();
            QVERIFY2(found == expected, qPrintable(criteria));
        }
    }
}

void TestRowSet::repeatedTextsAreHeldOnce()
{
    // A login repeated on every row costs its row's reference alone; texts
    // that differ cost their bytes.
    const QString login = QStringLiteral("長い利用者名の例").repeated(8); // 192 bytes of UTF-8
    RowSet same({{QStringLiteral("MADEUSER"), FieldType::VarWChar}});
    RowSet different({{QStringLiteral("MADEUSER"), FieldType::VarWChar}});
    const int rows = 10000;
    for (int i = 0; i < rows; ++i) {
        same.addText(login.toUtf8());
        same.endRow();
        different.appendRow({login + QString::number(i)});
    }
    QVERIFY2(same.bytesUsed() < rows * 16, qPrintable(QString::number(same.bytesUsed())));
    QVERIFY(different.bytesUsed() > qint64(rows) * 192);
    QCOMPARE(same.value(rows - 1, 0).toString(), login);
    QCOMPARE(different.value(rows - 1, 0).toString(), login + QString::number(rows - 1));
}

QTEST_GUILESS_MAIN(TestRowSet)
#include "tst_rowset.moc"
