// The filter box over a list window: typing narrows the grid, Esc clears
// it, the status bar counts the rows, the commands act on the row shown
// and selected, and others' changes come in by the filter.

#include "BrowserFixture.h"
#include "DataGrid.h"
#include "SqlCustomer.h"
#include "StatusNotice.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kOther = otherLogin(QStringLiteral("suzuki"));

// The IDs the grid shows, top to bottom.
QList<int> shownIds(const DataGrid* grid)
{
    QList<int> v;
    const int column = grid->DataSource()->columnIndex(QStringLiteral("ID"));
    for (int row = 0; row < grid->rowCountShown(); ++row)
        v << grid->DataSource()->value(grid->rowFilter()->sourcePosition(row), column).toInt();
    return v;
}

void typeInto(QLineEdit* box, const QString& text)
{
    for (const QChar c : text)
        box->insert(QString(c));
}

} // namespace

class TestFilterBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    void narrowsAsTypedAndClearsOnEsc()
    {
        BrowserFixture db;
        const qint32 a =
            db.customer(QStringLiteral("株式会社山田商事"), QStringLiteral("やまだしょうじ"));
        const qint32 b =
            db.customer(QStringLiteral("ﾔﾏﾀﾞ工務店"), QStringLiteral("やまだこうむてん"));
        const qint32 c = db.customer(QStringLiteral("川口製作所"), QStringLiteral("かわぐち"));
        auto form = openBrowser(BrowserKind::Customer);
        DataGrid* grid = form->grid();
        RowSet* rows = form->recordSet();
        rows->setSort(QStringLiteral("ID"));
        moveTo(rows, c);
        auto* box = control<QLineEdit>(form.get(), "TXT_FILTER");
        QVERIFY(!box->placeholderText().isEmpty());
        StatusNotice::takePosted();

        typeInto(box, QStringLiteral("ヤマダ"));
        QCOMPARE(shownIds(grid), (QList<int>{a, b}));
        QCOMPARE(StatusNotice::takePosted().last(), QStringLiteral("3 件中 2 件"));
        // The cursor left the row the filter hid for one shown, and the
        // grid selects it.
        QCOMPARE(currentId(rows), b);
        QCOMPARE(grid->currentIndex().row(), 1);

        // The search box finds only rows shown: 川口製作所 is hidden.
        auto* combo = control<QComboBox>(form.get(), "COMBO_SEARCHFIELD");
        combo->setCurrentIndex(combo->findText(QStringLiteral("顧客名")));
        control<QLineEdit>(form.get(), "TXT_SEARCH")->setText(QStringLiteral("川"));
        button(form.get(), "BTN_SEARCH")->click();
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("検索|指定された値は見つかりませんでした")});
        QVERIFY(grid->rowFilter()->shownPosition(rows->position()) >= 0);

        // Selecting a shown row moves the cursor to its record, and the
        // editor opens on it.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        QCOMPARE(currentId(rows), a);
        QString edited;
        whenModal([&edited](QWidget* modal) {
            edited = control<QLineEdit>(modal, "TXT_CUSTOMERNAME")->text();
            qobject_cast<QDialog*>(modal)->reject();
        });
        button(form.get(), "BTN_EDIT")->click();
        QCOMPARE(edited, QStringLiteral("株式会社山田商事"));

        // Nothing matches: no row, and no command on a hidden one.
        typeInto(box, QStringLiteral("x"));
        QCOMPARE(grid->rowCountShown(), 0);
        QVERIFY(!rows->hasCurrentRow());
        QVERIFY(!button(form.get(), "BTN_EDIT")->isEnabled());

        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(box->text(), QString());
        QCOMPARE(grid->rowCountShown(), 3);
        QCOMPARE(StatusNotice::takePosted().last(), QStringLiteral("絞り込みを解除しました"));
    }

    // Another PC's changes come into the filtered list: a new matching row
    // appears, a row renamed out of the filter goes.
    void staysLiveWhileFiltered()
    {
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("山田商事"), QStringLiteral("やまだ"));
        const qint32 b = db.customer(QStringLiteral("川口製作所"), QStringLiteral("かわぐち"));
        auto other = db.as(kOther, 0xff);
        auto form = openBrowser(BrowserKind::Customer);
        DataGrid* grid = form->grid();
        form->recordSet()->setSort(QStringLiteral("ID"));
        typeInto(control<QLineEdit>(form.get(), "TXT_FILTER"), QStringLiteral("ﾔﾏﾀﾞ"));
        QCOMPARE(shownIds(grid), QList<int>{a});

        SqlCustomer theirs(other);
        const qint32 c = theirs.AddCustomer(QStringLiteral("ヤマダ電機"),
                                            QStringLiteral("やまだでんき"), {}, {}, {}, {}, {});
        theirs.UpdateCustomer(a, QStringLiteral("佐藤商事"), QStringLiteral("さとう"), {}, {}, {},
                              {}, {});
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(grid), QList<int>{c}, 3000);
        QCOMPARE(form->recordSet()->RecordCount(), 3);
        QVERIFY(StatusNotice::takePosted().contains(QStringLiteral("3 件中 1 件")));
        QVERIFY(form->recordSet()->positionOfId(0, b) >= 0); // there, but not shown
    }
};

QTEST_MAIN(TestFilterBox)
#include "tst_filterbox.moc"
