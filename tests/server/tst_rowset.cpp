#include "ComponentError.h"
#include "Conversions.h"
#include "RowSet.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>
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

int currentId(const RowSet& rs)
{
    return rs.hasCurrentRow() ? rs.Fields(QStringLiteral("ID")).Value().toInt() : 0;
}

} // namespace

class TestRowSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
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

QTEST_GUILESS_MAIN(TestRowSet)
#include "tst_rowset.moc"
