// The editors' 履歴 button: shown for a stored record only, it lists the
// record's changes newest first, with who, when and the field as the lists
// name it.

#include "EditorTestSupport.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"
#include "FormHistory.h"
#include "Logins.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"

#include <QHeaderView>
#include <QTableWidget>

using namespace velmora;
using namespace velmora::test;

namespace {
// The values travel through the data table as int, so the column type, the casts in the rows and
// the QFETCH have to stay in step.
enum Kind { Customer, Product, Stock };
// Set during static initialisation, before QTEST_MAIN has created the application object.
const QString kOther = otherLogin(QStringLiteral("suzuki"));

// The rows of the history dialog that opens next, read and closed.
void readHistoryWhenShown(QStringList* header, QList<QStringList>* rows)
{
    // Runs from the event loop that the next dialog starts. The caller's lists are filled through
    // the pointers, so they must outlive that dialog.
    QTimer::singleShot(0, [header, rows] {
        FormHistory* shown = nullptr;
        // The active modal window can still be the editor at first; the cast then gives null and
        // the wait goes on, for up to 5 seconds. On a timeout both lists stay empty and the
        // caller's comparison of the header fails.
        if (!QTest::qWaitFor(
                [&] {
                    return (shown = qobject_cast<FormHistory*>(QApplication::activeModalWidget()));
                },
                5000))
            return;
        auto* grid = control<QTableWidget>(shown, "GRID_HISTORY");
        for (int c = 0; c < grid->columnCount(); ++c)
            *header << grid->horizontalHeaderItem(c)->text();
        // item() returns null for a cell that was not set, so the grid has to hold an item in
        // every cell, even where the text is empty.
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << grid->item(r, c)->text();
            *rows << cells;
        }
        click(shown, "BTN_CLOSE");
    });
}
} // namespace

class TestEditHistory : public EditorSuite {
    Q_OBJECT
private Q_SLOTS:
    void listsTheChangesNewestFirst_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("newest"); // 項目, 変更前, 変更後
        QTest::addColumn<int>("count");
        // The count fits one row per field filled by the add plus one for the update: name and
        // reading make 2 + 1 = 3 here, name and price the same for the product, and date, product
        // and quantity make 3 + 1 = 4 for the stock.
        QTest::newRow("customer") << int(Customer) << QStringList{"顧客名", "山田商事", "山田物産"}
                                  << 3;
        QTest::newRow("product") << int(Product) << QStringList{"価格", "420", "450"} << 3;
        QTest::newRow("stock") << int(Stock) << QStringList{"数量", "10", "12"} << 4;
    }

    void listsTheChangesNewestFirst()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, newest);
        QFETCH(int, count);
        // Added for all three kinds: it is the record under test for Product and the one the
        // receipt refers to for Stock.
        const qint32 product =
            m_db->product()->AddProduct(QStringLiteral("はさみ"), {}, QStringLiteral("420"), {});
        qint32 id = product;
        if (kind == Customer)
            id = m_db->customer()->AddCustomer(QStringLiteral("山田商事"), QStringLiteral("やまだ"),
                                               {}, {}, {}, {}, {});
        else if (kind == Stock)
            id = m_db->product()->AddStock(QStringLiteral("2026/03/10"), product,
                                           QStringLiteral("10"), {});
        // Another user makes the newest change, a little later.
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 2), QTime(10, 30)));
        // Each update repeats the values of the add except for one field, so it contributes a
        // single row, the one described by newest.
        auto other = m_db->as(kOther, 0xff);
        if (kind == Customer)
            SqlCustomer(other).UpdateCustomer(id, QStringLiteral("山田物産"),
                                              QStringLiteral("やまだ"), {}, {}, {}, {}, {});
        else if (kind == Product)
            SqlProduct(other).UpdateProduct(id, QStringLiteral("はさみ"), {}, QStringLiteral("450"),
                                            {});
        else
            SqlProduct(other).UpdateStock(id, QStringLiteral("2026/03/10"), product,
                                          QStringLiteral("12"), {});

        EditorDialog* form = nullptr;
        if (kind == Customer) {
            // The new record comes first on the same dialog, so the button has to change from
            // hidden to shown. isHidden() is asked because isVisible() is false for any child of a
            // window not yet on screen.
            FormEditCustomer::instance()->NewCustomer();
            QVERIFY(control(FormEditCustomer::instance(), "BTN_HISTORY")->isHidden());
            FormEditCustomer::instance()->EditCustomer(id);
            form = FormEditCustomer::instance();
        } else if (kind == Product) {
            FormEditProduct::instance()->NewProduct();
            QVERIFY(control(FormEditProduct::instance(), "BTN_HISTORY")->isHidden());
            FormEditProduct::instance()->EditProduct(id);
            form = FormEditProduct::instance();
        } else {
            FormEditStock::instance()->NewStock();
            QVERIFY(control(FormEditStock::instance(), "BTN_HISTORY")->isHidden());
            FormEditStock::instance()->EditStock(id);
            form = FormEditStock::instance();
        }
        QVERIFY(!control(form, "BTN_HISTORY")->isHidden());
        QCOMPARE(control<QPushButton>(form, "BTN_HISTORY")->text(), QStringLiteral("履歴"));

        QStringList header;
        QList<QStringList> rows;
        // The reader is queued before the click, as the click does not return until the history
        // dialog has closed.
        execWith(form, [&](QDialog* editor) {
            readHistoryWhenShown(&header, &rows);
            click(editor, "BTN_HISTORY");
        });
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(header, (QStringList{"日時", "利用者", "項目", "変更前", "変更後"}));
        QCOMPARE(rows.size(), count);
        // The clock is still pinned at 10:30, so now() equals the time of the update; with the
        // login and the three texts of newest this makes the five cells.
        QCOMPARE(rows.first(), (QStringList{conv::plainText(m_db->now()), kOther} + newest));
        // The oldest is the add, by this login.
        QCOMPARE(rows.last().at(1), EditorDatabase::login());
        // An added field has no earlier value, so its 変更前 cell is empty.
        QCOMPARE(rows.last().at(3), QString());
    }
};

QTEST_MAIN(TestEditHistory)
#include "tst_edithistory.moc"
