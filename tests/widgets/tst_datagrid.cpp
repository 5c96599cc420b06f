#include "Conversions.h"
#include "DataGrid.h"
#include "TestSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace velmora;

namespace {

QList<GridColumnDef> defs()
{
    GridColumnDef id{QStringLiteral("番号"), QStringLiteral("ID")};
    id.alignment = GridAlign::Right;
    GridColumnDef name{QStringLiteral("名前"), QStringLiteral("NAME")};
    GridColumnDef price{QStringLiteral("価格"), QStringLiteral("PRICE"), GridPattern::Yen};
    GridColumnDef deleted{QStringLiteral("削除ずみ"), QStringLiteral("DELETEDFLAG")};
    deleted.trueText = QStringLiteral("はい");
    deleted.falseText = QStringLiteral("いいえ");
    deleted.visible = false;
    return {id, name, price, deleted};
}

std::shared_ptr<RowSet> rows(int count)
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("PRICE"), FieldType::Currency},
        {QStringLiteral("DELETEDFLAG"), FieldType::Boolean},
    });
    for (int i = 1; i <= count; ++i)
        rs->appendRow({i, QStringLiteral("品%1").arg(count - i), qint64(i * 1000), i % 2 == 0});
    return rs;
}

int selectedRow(const DataGrid& grid)
{
    const auto selected = grid.selectionModel()->selectedRows();
    return selected.size() == 1 ? selected.front().row() : -1;
}

} // namespace

class TestDataGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(); }

    void formats_data();
    void formats();
    void selectionFollowsCursorBothWays();
    void sortReordersShownRows();
    void columnLayoutIsKeptOnlyWhenHeld();
    void everyColumnHiddenStillWorks();
    void keepsShowingRowsAfterTheOwnerDropsThem();
    void bookmarksAndCellText();
    void headClickReportsColumn();
    void deletedAndUnconfirmedRowsLookApart_data();
    void deletedAndUnconfirmedRowsLookApart();
    void listsWithoutFlagsLookPlain();
    void patchedRowsComeInOneByOne_data();
    void patchedRowsComeInOneByOne();
    void patchesKeepTheView();
    void showsOnlyTheFilteredRows();
};

void TestDataGrid::formats_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<QString>("text");
    const QDateTime noon = conv::makeDateTime(QDate(2026, 3, 9), QTime(12, 0, 5));
    QTest::newRow("general number") << QVariant(1234567) << QString() << false << "1234567";
    QTest::newRow("general date at midnight")
        << QVariant(conv::makeDateTime(QDate(2026, 3, 9))) << QString() << false << "2026/03/09";
    QTest::newRow("general date with time")
        << QVariant(noon) << QString() << false << "2026/03/09 12:00:05";
    QTest::newRow("grouped") << QVariant(-1234567) << GridPattern::Grouped << false << "-1,234,567";
    QTest::newRow("whole") << QVariant(qint64(98000)) << GridPattern::Whole << false << "98000";
    QTest::newRow("yen") << QVariant(qint64(98000)) << GridPattern::Yen << false
                         << QStringLiteral("¥98,000");
    QTest::newRow("yen zero") << QVariant(qint64(0)) << GridPattern::Yen << false
                              << QStringLiteral("¥0");
    QTest::newRow("date pattern drops time")
        << QVariant(noon) << GridPattern::Date << false << "2026/03/09";
    QTest::newRow("boolean true") << QVariant(true) << QString() << true << QStringLiteral("はい");
    QTest::newRow("boolean false")
        << QVariant(false) << QString() << true << QStringLiteral("いいえ");
    QTest::newRow("boolean null") << QVariant() << QString() << true << "";
    QTest::newRow("null number") << QVariant() << GridPattern::Grouped << false << "";
    QTest::newRow("text in a number column")
        << QVariant(QStringLiteral("abc")) << GridPattern::Grouped << false << "abc";
}

void TestDataGrid::formats()
{
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(bool, boolean);
    QFETCH(QString, text);
    GridColumnDef def{QStringLiteral("c"), QStringLiteral("F"), format};
    if (boolean) {
        def.trueText = QStringLiteral("はい");
        def.falseText = QStringLiteral("いいえ");
    }
    QCOMPARE(formatCell(value, def), text);
}

void TestDataGrid::selectionFollowsCursorBothWays()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    auto rs = rows(5);
    QSignalSpy moves(rs.get(), &RowSet::MoveComplete);
    grid.setDataSource(rs);
    QCOMPARE(moves.count(), 1); // binding announces the current row
    QCOMPARE(selectedRow(grid), 0);

    rs->Find(QStringLiteral("ID=4"));
    QCOMPARE(selectedRow(grid), 3);

    // The user picks a row: the cursor follows and the window hears of it.
    moves.clear();
    grid.selectionModel()->setCurrentIndex(
        grid.model()->index(1, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(rs->position(), 1);
    QCOMPARE(moves.count(), 1);

    rs->MoveLast();
    rs->MoveNext(); // EOF: nothing selected
    QCOMPARE(selectedRow(grid), -1);
}

void TestDataGrid::sortReordersShownRows()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    auto rs = rows(3);
    grid.setDataSource(rs);
    rs->setSort(QStringLiteral("ID DESC"));
    QCOMPARE(grid.model()->index(0, 0).data().toString(), QStringLiteral("3"));
    QCOMPARE(grid.model()->index(2, 2).data().toString(), QStringLiteral("¥1,000"));
    QCOMPARE(selectedRow(grid), 0);
    QCOMPARE(grid.model()->index(0, 0).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
             int(Qt::AlignRight));
}

void TestDataGrid::columnLayoutIsKeptOnlyWhenHeld()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    grid.setDataSource(rows(2));
    QVERIFY(!grid.Columns().Item(3).Visible());

    grid.Columns().Item(3).setVisible(true);
    grid.Columns().Item(1).setVisible(false);
    grid.setDataSource(rows(2)); // not held: the designed layout returns
    QVERIFY(!grid.Columns().Item(3).Visible());
    QVERIFY(grid.Columns().Item(1).Visible());

    grid.Columns().Item(3).setVisible(true);
    grid.Columns().Item(1).setVisible(false);
    grid.HoldFields();
    grid.setDataSource(rows(2));
    QVERIFY(grid.Columns().Item(3).Visible());
    QVERIFY(!grid.Columns().Item(1).Visible());
    QCOMPARE(grid.Columns().Item(0).Width(), 1515);
}

void TestDataGrid::everyColumnHiddenStillWorks()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    for (int i = 0; i < grid.Columns().Count(); ++i)
        grid.Columns().Item(i).setVisible(false);
    grid.HoldFields();
    auto rs = rows(4);
    grid.setDataSource(rs);
    grid.show();
    rs->Find(QStringLiteral("ID=3"));
    QCOMPARE(rs->position(), 2);
    QCOMPARE(grid.Bookmark(), rs->Bookmark());
    grid.Refresh();
    QCOMPARE(grid.Columns().Item(1).CellText(grid.Bookmark()), QStringLiteral("品1"));
}

void TestDataGrid::keepsShowingRowsAfterTheOwnerDropsThem()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    {
        auto owned = rows(3);
        grid.setDataSource(owned);
    } // the window's own reference is gone
    QCOMPARE(grid.rowCountShown(), 3);
    QCOMPARE(grid.model()->index(2, 1).data().toString(), QStringLiteral("品0"));
    grid.setDataSource(nullptr);
    QCOMPARE(grid.rowCountShown(), 0);
    QVERIFY(grid.Bookmark().isNull());
}

void TestDataGrid::bookmarksAndCellText()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    auto rs = rows(4);
    grid.setDataSource(rs);
    rs->Find(QStringLiteral("ID=2"));
    const QVariant second = grid.Bookmark();
    const QVariant third = grid.GetBookmark(1);
    QVERIFY(grid.GetBookmark(3).isNull()); // past the last row
    rs->setSort(QStringLiteral("NAME"));   // names run backwards, so the order flips
    QCOMPARE(grid.Columns().Item(0).CellText(second), QStringLiteral("2"));
    QCOMPARE(grid.Columns().Item(0).CellText(third), QStringLiteral("3"));
    QCOMPARE(grid.Columns().Item(3).CellText(second), QStringLiteral("はい"));
    grid.setBookmark(third);
    QCOMPARE(rs->Fields(QStringLiteral("ID")).Value().toInt(), 3);
    QCOMPARE(selectedRow(grid), 1);
    QVERIFY(grid.Columns().Item(0).CellText(QVariant(77)).isEmpty());
}

void TestDataGrid::headClickReportsColumn()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    grid.setDataSource(rows(2));
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy clicks(&grid, &DataGrid::HeadClick);
    QHeaderView* header = grid.horizontalHeader();
    const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.front().front().toInt(), 2);
    QCOMPARE(grid.HeadFont().family(), grid.horizontalHeader()->font().family());
}

// How a row of receipts and issues looks, by its flags.
enum class Look { Plain, Unconfirmed, Deleted };
Q_DECLARE_METATYPE(Look)

void TestDataGrid::deletedAndUnconfirmedRowsLookApart_data()
{
    QTest::addColumn<QVariant>("confirmed");
    QTest::addColumn<QVariant>("deleted");
    QTest::addColumn<Look>("look");
    QTest::newRow("confirmed") << QVariant(true) << QVariant(false) << Look::Plain;
    QTest::newRow("unconfirmed") << QVariant(false) << QVariant(false) << Look::Unconfirmed;
    QTest::newRow("confirmed, deleted") << QVariant(true) << QVariant(true) << Look::Deleted;
    QTest::newRow("unconfirmed, deleted") << QVariant(false) << QVariant(true) << Look::Deleted;
    QTest::newRow("Null flags") << QVariant() << QVariant() << Look::Plain;
}

void TestDataGrid::deletedAndUnconfirmedRowsLookApart()
{
    QFETCH(QVariant, confirmed);
    QFETCH(QVariant, deleted);
    QFETCH(Look, look);

    // The row under test between two plain ones; sorting moves it to the
    // top, and its look goes with it.
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("CONFIRMEDFLAG"), FieldType::Boolean},
        {QStringLiteral("MEMO"), FieldType::VarWChar},
        {QStringLiteral("DELETEDFLAG"), FieldType::Boolean},
    });
    rs->appendRow({2, true, QStringLiteral("前"), false});
    rs->appendRow({1, confirmed, QStringLiteral("対象"), deleted});
    rs->appendRow({3, true, QStringLiteral("後"), false});
    DataGrid grid;
    GridColumnDef mark{QStringLiteral("施行ずみ"), QStringLiteral("CONFIRMEDFLAG")};
    mark.trueText = QStringLiteral("済");
    mark.falseText = QStringLiteral("未");
    grid.setColumnDefs({{QStringLiteral("番号"), QStringLiteral("ID")},
                        mark,
                        {QStringLiteral("摘要"), QStringLiteral("MEMO")}});
    grid.setFont(QFont(QStringLiteral("IPAPGothic"), 9));
    grid.setDataSource(rs);
    rs->setSort(QStringLiteral("ID"));

    const QAbstractItemModel* model = grid.model();
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("対象"));
    QList<QColor> colours;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex cell = model->index(0, column);
        const QVariant fore = cell.data(Qt::ForegroundRole);
        const QVariant font = cell.data(Qt::FontRole);
        // What the view draws with: the grid's font with the row's changes.
        const QFont drawn = font.isValid() ? font.value<QFont>().resolve(grid.font()) : grid.font();
        QCOMPARE(drawn.family(), grid.font().family());
        QCOMPARE(drawn.pointSizeF(), grid.font().pointSizeF());
        QCOMPARE(drawn.strikeOut(), look == Look::Deleted);
        QCOMPARE(fore.isValid(), look != Look::Plain);
        colours << fore.value<QColor>();
    }
    // One look across the whole row.
    QCOMPARE(colours.count(colours.first()), colours.size());
    if (look == Look::Deleted)
        QCOMPARE(colours.first().saturation(), 0); // grey
    if (look == Look::Unconfirmed) {
        QVERIFY(colours.first().saturation() > 0);
        // Still easily read on a white ground.
        QVERIFY(colours.first().lightness() < 100);
    }
    // The rows around it stay plain.
    for (int row : {1, 2}) {
        QVERIFY(!model->index(row, 2).data(Qt::ForegroundRole).isValid());
        QVERIFY(!model->index(row, 2).data(Qt::FontRole).isValid());
    }
}

void TestDataGrid::listsWithoutFlagsLookPlain()
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("PRICE"), FieldType::Currency},
    });
    rs->appendRow({1, QStringLiteral("品"), qint64(5)});
    DataGrid grid;
    grid.setColumnDefs(defs()); // a DELETEDFLAG column the list does not have
    grid.setDataSource(rs);
    for (int column = 0; column < grid.model()->columnCount(); ++column) {
        QVERIFY(!grid.model()->index(0, column).data(Qt::ForegroundRole).isValid());
        QVERIFY(!grid.model()->index(0, column).data(Qt::FontRole).isValid());
    }
}

using Patch = std::function<void(RowSet&)>;
Q_DECLARE_METATYPE(Patch)

void TestDataGrid::patchedRowsComeInOneByOne_data()
{
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("current"); // the ID current afterwards
    // Sorted by NAME: IDs 5, 4, 3, 2, 1; the cursor on ID 3, in the middle.
    QTest::newRow("a cell changes in place") << Patch([](RowSet& rs) {
        rs.upsertRow(0, {3, QStringLiteral("品2"), qint64(7), false});
    }) << 0 << 0 << 1 << 3;
    QTest::newRow("the current row moves in the sort") << Patch([](RowSet& rs) {
        rs.upsertRow(0, {3, QStringLiteral("品9"), qint64(7), false});
    }) << 1 << 1 << 0 << 3;
    QTest::newRow("a row comes in above the current one") << Patch([](RowSet& rs) {
        rs.upsertRow(0, {6, QStringLiteral("品"), qint64(1), false});
    }) << 1 << 0 << 0 << 3;
    QTest::newRow("a row above the current one goes")
        << Patch([](RowSet& rs) { rs.removeRow(0, 5); }) << 0 << 1 << 0 << 3;
    QTest::newRow("the current row goes: the next one is current")
        << Patch([](RowSet& rs) { rs.removeRow(0, 3); }) << 0 << 1 << 0 << 2;
    QTest::newRow("the last row goes while current") << Patch([](RowSet& rs) {
        rs.MoveLast();
        rs.removeRow(0, 1);
    }) << 0 << 1 << 0 << -1;
}

// Each patched row reaches the views as that one row: no re-laying of the
// whole list, the selection on the cursor's record, every row as the row
// set has it.
void TestDataGrid::patchedRowsComeInOneByOne()
{
    QFETCH(Patch, patch);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, changed);
    QFETCH(int, current);
    DataGrid grid;
    grid.setColumnDefs(defs());
    auto rs = rows(5);
    grid.setDataSource(rs);
    rs->setSort(QStringLiteral("NAME"));
    rs->Find(QStringLiteral("ID=3"));
    QAbstractItemModel* model = grid.model();
    QSignalSpy in(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy out(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy cells(model, &QAbstractItemModel::dataChanged);
    QSignalSpy laid(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    patch(*rs);

    QCOMPARE(in.count(), inserted);
    QCOMPARE(out.count(), removed);
    QCOMPARE(cells.count(), changed);
    QCOMPARE(laid.count() + reset.count(), 0);
    QCOMPARE(rs->hasCurrentRow() ? rs->Fields(QStringLiteral("ID")).Value().toInt() : -1, current);
    QCOMPARE(selectedRow(grid), rs->hasCurrentRow() ? rs->position() : -1);
    if (rs->hasCurrentRow())
        QCOMPARE(grid.currentIndex().row(), rs->position());
    QCOMPARE(model->rowCount(), rs->RecordCount());
    for (int row = 0; row < rs->RecordCount(); ++row) {
        QCOMPARE(model->index(row, 0).data().toString(), rs->value(row, 0).toString());
        QCOMPARE(model->index(row, 1).data().toString(), rs->value(row, 1).toString());
    }
}

// Patched in while the user looks elsewhere in the list: the rows shown
// stay where they are, also when the current row changes off screen;
// moving the cursor still brings its row into view.
void TestDataGrid::patchesKeepTheView()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    grid.resize(400, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    auto rs = rows(300);
    grid.setDataSource(rs);
    rs->Find(QStringLiteral("ID=250"));
    grid.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    grid.keepingView([&] {
        rs->upsertRow(0, {250, QStringLiteral("あ"), qint64(1), false}); // the current row
        rs->upsertRow(0, {301, QStringLiteral("い"), qint64(1), false});
        rs->removeRow(0, 1);
    });
    QApplication::processEvents();
    QCOMPARE(grid.verticalScrollBar()->value(), 0);
    QCOMPARE(selectedRow(grid), rs->position());
    QCOMPARE(rs->Fields(QStringLiteral("ID")).Value().toInt(), 250);
    const auto shownAsTheRowSet = [&] {
        if (grid.model()->rowCount() != rs->RecordCount())
            return false;
        for (int row = 0; row < rs->RecordCount(); ++row)
            if (grid.model()->index(row, 1).data().toString() != rs->value(row, 1).toString())
                return false;
        return true;
    };
    QVERIFY(shownAsTheRowSet());

    // One row sorted elsewhere within such a patch: the views hear of that
    // one move, not of the whole list.
    rs->setSort(QStringLiteral("NAME"));
    rs->Find(QStringLiteral("ID=250"));
    const int before = rs->position();
    QSignalSpy moved(grid.model(), &QAbstractItemModel::rowsMoved);
    QSignalSpy laid(grid.model(), &QAbstractItemModel::layoutChanged);
    grid.keepingView([&] { rs->upsertRow(0, {250, QStringLiteral("ん"), qint64(1), false}); });
    QCOMPARE(moved.count(), 1);
    QCOMPARE(laid.count(), 0);
    QVERIFY(shownAsTheRowSet());
    QVERIFY(rs->position() != before);
    QCOMPARE(selectedRow(grid), rs->position());
    rs->MoveLast();
    QApplication::processEvents();
    QVERIFY(grid.verticalScrollBar()->value() > 0);
    QCOMPARE(selectedRow(grid), rs->RecordCount() - 1);
}

// A filter on the grid: the grid shows its rows only, its selection and the
// cursor map both ways, and patches within keepingView come in by it.
void TestDataGrid::showsOnlyTheFilteredRows()
{
    DataGrid grid;
    grid.setColumnDefs(defs());
    auto rs = rows(12); // 品11 … 品0
    grid.setDataSource(rs);
    RowFilter filter(rs.get(), {1});
    filter.setText(QStringLiteral("１")); // 品11, 品10, 品1: IDs 1, 2, 11
    grid.setRowFilter(&filter);
    const auto shownNames = [&] {
        QStringList v;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            v << grid.model()->index(row, 1).data().toString();
        return v;
    };
    QCOMPARE(shownNames(), (QStringList{"品11", "品10", "品1"}));
    QCOMPARE(grid.rowCountShown(), 3);

    rs->Find(QStringLiteral("ID=11"));
    QCOMPARE(selectedRow(grid), 2);
    grid.selectionModel()->setCurrentIndex(
        grid.model()->index(1, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(rs->Fields(QStringLiteral("ID")).Value().toInt(), 2);
    QCOMPARE(grid.GetBookmark(1), rs->bookmarkAt(rs->positionOfId(0, 11)));

    grid.keepingView([&] {
        rs->upsertRow(0, {5, QStringLiteral("品1A"), qint64(1), false}); // now shown
        rs->upsertRow(0, {2, QStringLiteral("品X"), qint64(1), false});  // no longer
    });
    QCOMPARE(shownNames(), (QStringList{"品11", "品1A", "品1"}));
    QCOMPARE(selectedRow(grid), -1); // the current row is hidden

    // Sorted, the rows shown follow; unfiltered, every row again.
    rs->setSort(QStringLiteral("NAME"));
    QCOMPARE(shownNames(), (QStringList{"品1", "品11", "品1A"}));
    grid.setRowFilter(nullptr);
    QCOMPARE(grid.model()->rowCount(), 12);
    QCOMPARE(grid.model()->index(0, 1).data().toString(), rs->value(0, 1).toString());
}

QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
