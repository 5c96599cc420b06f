// The list windows' commands and where each leaves the cursor: keys and
// mouse, new and edit through the real editors, delete and undelete, the
// refresh, the search box, the stock commands and the stock filter.

#include "BrowserSteps.h"
#include "Design.h"
#include "FailingComponents.h"
#include "FormChkStock.h"
#include "FormSetGrid.h"
#include "FormStockFilter.h"
#include "PrinterModule.h"
#include "SqlUtility.h"
#include "TestSupport.h"
#include "WindowState.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

using namespace velmora;
using namespace velmora::test;
using fakes::CustomerFails;
using fakes::FailingCustomer;
using fakes::FailingProduct;
using fakes::kServerDown;
using fakes::ProductFails;

// Checks the list windows by working them as a user would and then asking which record is current,
// what the list holds, which buttons are enabled and which messages came up. Each test builds its
// own BrowserFixture, puts records in, opens a window with openBrowser, places the cursor and
// gives the command. A modal editor or dialog keeps the click from returning, so whatever is to
// happen inside it is arranged before the click, as are the answers to questions. Message boxes
// are shared static state that carries over between tests unless cleared. The functions ending in
// _data supply the rows that Qt Test feeds to the test of the same name.
class TestBrowserCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once, before the first test. Test mode has to be on before a window opens,
    // because the tests answer questions through queueAnswer and read them back as records; a real
    // message box would wait for a user.
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEnvironment();
        design::installDesignedFonts();
        MessageBox::setTestMode(true);
    }
    // Runs before every test function and again before every data row, so neither recorded
    // messages nor an unused queued answer of one row can be counted in the next.
    void init() { MessageBox::clear(); }

    // F5 refreshes, Enter in the search box searches, and a double click or
    // Enter on a row opens it as BTN_EDIT does, only while BTN_EDIT is enabled.
    void keyboardAndMouseHabits()
    {
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("甲"));
        const qint32 b = db.customer(QStringLiteral("乙"));
        const qint32 c = db.customer(QStringLiteral("丙"));
        // Deleted before the window opens, so the list has a third row that is marked deleted; the
        // last steps need it to show that the gestures do nothing there.
        CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(c);
        auto form = openBrowser(BrowserKind::Customer);
        form->activateWindow();
        // Shortcuts and keyboard focus work only in the active window, so nothing is typed until
        // the window system has activated this one.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        DataGrid* grid = form->grid();

        // Enter in the search box.
        auto* combo = control<QComboBox>(form.get(), "COMBO_SEARCHFIELD");
        combo->setCurrentIndex(combo->findText(QStringLiteral("顧客名")));
        auto* searchBox = control<QLineEdit>(form.get(), "TXT_SEARCH");
        searchBox->setText(QStringLiteral("乙"));
        searchBox->setFocus();
        QTest::keyClick(searchBox, Qt::Key_Return);
        // The cursor was on the first row, 甲, so being on 乙 proves that Return started the search.
        QCOMPARE(currentId(form->recordSet()), b);

        // F5 reloads the list and stays on the record.
        CreateObject<ICustomer>(kCustomerComponent)
            ->UpdateCustomer(b, QStringLiteral("乙商店"), {}, {}, {}, {}, {}, {});
        // The new name was written through the component and not through the window, so the list
        // still holds 乙 until it is reloaded. The focus is taken out of the search box first, so
        // that F5 is pressed in the grid.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F5);
        QCOMPARE(currentId(form->recordSet()), b);
        QCOMPARE(form->recordSet()->Fields(QStringLiteral("NAME")).Value().toString(),
                 QStringLiteral("乙商店"));

        // A double click, then Enter, on a row opens its editor.
        const auto openedOn = [&](std::function<void()> gesture) {
            qint32 shownId = 0;
            bool opened = false, looked = false;
            QTimer::singleShot(0, [&] {
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    opened = true;
                    shownId = control<QLineEdit>(modal, "TXT_ID")->text().toInt();
                    modal->reject();
                }
                looked = true;
            });
            gesture();
            // If nothing opened, the timer has not fired yet. Waiting for it here keeps it from
            // firing later, when the locals it holds by reference are gone. The inner lambda is
            // needed because QTRY_VERIFY leaves with a plain return, which would not compile in a
            // lambda that returns a number.
            [&] { QTRY_VERIFY(looked); }();
            return opened ? shownId : -1;
        };
        // As the window system delivers it: press, release, double click.
        const auto doubleClick = [grid](int row) {
            // visualRect gives viewport coordinates, so the clicks have to be sent to the viewport
            // and not to the grid itself.
            const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        };
        QCOMPARE(openedOn([&] { doubleClick(0); }), a);
        // The double click also moved the cursor: it had been on 乙 since the search and is now on
        // row 0, 甲.
        QCOMPARE(currentId(form->recordSet()), a);
        moveTo(form->recordSet(), b);
        QCOMPARE(openedOn([&] { QTest::keyClick(grid, Qt::Key_Return); }), b);
        // A deleted row: BTN_EDIT is disabled and neither gesture opens it.
        moveTo(form->recordSet(), c);
        // Checked before the gestures, so that a -1 below can be put down to the disabled button.
        QVERIFY(!button(form.get(), "BTN_EDIT")->isEnabled());
        QCOMPARE(openedOn([&] { QTest::keyClick(grid, Qt::Key_Return); }), -1);
        // Row 2 is 丙, the deleted customer. The timer finds no modal dialog, so the result is -1.
        QCOMPARE(openedOn([&] { doubleClick(2); }), -1);
        QVERIFY(messages().isEmpty());
    }

    // The list commands have keys, named in the tooltips: each does what its
    // button does, and nothing while the rights hide the button.
    void listCommandKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("outcome"); // %1: the current record's ID
        QTest::addColumn<QString>("namedBy"); // the control whose tooltip names the key
        // The columns are declared as int and Qt Test insists on the exact type when a row is
        // filled, hence the conversion of the Qt enums here and in the rows.
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
        // The outcome ends in a space on purpose: the test joins the dialog's name, a space and
        // the text of TXT_ID, and that box is empty for a new record.
        QTest::newRow("Ctrl+N, new") << int(Qt::Key_N) << ctrl << 0xff << "FormEditCustomer "
                                     << "BTN_NEW";
        QTest::newRow("Insert, new") << int(Qt::Key_Insert) << none << 0xff << "FormEditCustomer "
                                     << "BTN_NEW";
        // The rights 0x20 leave out adding as well as deleting, so the same key that opens the
        // editor under 0xff must do nothing here.
        QTest::newRow("Ctrl+N, no right to add") << int(Qt::Key_N) << ctrl << 0x20 << "nothing"
                                                 << "BTN_NEW";
        // %1 becomes the ID of the second customer; if that is 2, the expected text is
        // "FormEditCustomer 2", which shows that the editor opened on the current record and not
        // merely that it opened.
        QTest::newRow("F2, edit") << int(Qt::Key_F2) << none << 0xff << "FormEditCustomer %1"
                                  << "BTN_EDIT";
        QTest::newRow("Delete, asks first")
            << int(Qt::Key_Delete) << none << 0xff << "question 削除の確認"
            << "BTN_DELETE";
        QTest::newRow("Delete, no right to delete")
            << int(Qt::Key_Delete) << none << 0x20 << "nothing"
            << "BTN_DELETE";
        QTest::newRow("Ctrl+P, preview") << int(Qt::Key_P) << ctrl << 0xff << "FormPrintPreview"
                                         << "BTN_PRINT";
        QTest::newRow("F5, reload") << int(Qt::Key_F5) << none << 0xff << "reloaded"
                                    << "BTN_REFRESH";
        // The search box is no button, so here the tooltip of the box itself has to name the key.
        QTest::newRow("Ctrl+F, search box") << int(Qt::Key_F) << ctrl << 0xff << "focus TXT_SEARCH"
                                            << "TXT_SEARCH";
    }

    // Presses one key in the grid and boils whatever followed down to one string to compare with
    // the row's outcome: a dialog, a question, a moved focus, a reload or nothing.
    void listCommandKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, rights);
        QFETCH(QString, outcome);
        QFETCH(QString, namedBy);
        BrowserFixture db;
        discardEditors();
        db.customer(QStringLiteral("甲"));
        const qint32 b = db.customer(QStringLiteral("乙"));
        db.setRights(rights);
        auto form = openBrowser(BrowserKind::Customer);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The second record is made current, so an editor that opened on the first row by default
        // would show the wrong ID.
        moveTo(form->recordSet(), b);
        DataGrid* grid = form->grid();
        grid->setFocus();
        // Kept only to be compared as a pointer: a reload gives the window another row set, and
        // that is how "reloaded" is told from "nothing".
        const RowSet* loaded = form->recordSet();

        QString seen;
        bool looked = false;
        // Set before the key press, since a dialog opened by the key would otherwise hold up the
        // test for good. With no dialog it fires in the wait below and leaves seen empty.
        QTimer::singleShot(0, [&] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen = modal->objectName();
                if (auto* id = modal->findChild<QLineEdit*>(QStringLiteral("TXT_ID")))
                    seen += QLatin1Char(' ') + id->text();
                modal->reject();
            }
            looked = true;
        });
        // Refusing keeps the Delete row from changing the list, so the record count below can be 2
        // in all rows. In rows that ask nothing the answer stays unused until init clears it.
        MessageBox::queueAnswer(MsgAnswer::No); // a question is answered No
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(looked);
        // A question is recorded and not shown as a dialog, so the timer cannot see it; it is
        // recognised by its Yes and No buttons, and other messages are passed over.
        for (const MessageRecord& r : MessageBox::takeRecords()) {
            if (r.buttons == MsgButtons::YesNo)
                seen = QStringLiteral("question ") + r.title;
        }
        // Focus counts only if neither a dialog nor a question was seen, and the row set only if
        // the focus stayed in the grid as well. The order matters, because an earlier finding must
        // not be overwritten by a weaker one.
        if (seen.isEmpty() && QApplication::focusWidget() != grid)
            seen = QStringLiteral("focus ") + QApplication::focusWidget()->objectName();
        if (seen.isEmpty())
            seen = form->recordSet() != loaded ? QStringLiteral("reloaded")
                                               : QStringLiteral("nothing");
        // arg is called only where the text has a %1; on a text without a place marker Qt would
        // print a warning.
        QCOMPARE(seen, outcome.contains(QLatin1String("%1")) ? outcome.arg(b) : outcome);
        QCOMPARE(form->recordSet()->RecordCount(), 2);
        // Modifier and key are joined into one value, Ctrl and N giving Ctrl+N. NativeText spells
        // it the way the platform does, so the tooltip is expected in that spelling too.
        const QString keyName = QKeySequence(modifiers | key).toString(QKeySequence::NativeText);
        QVERIFY2(control<QWidget>(form.get(), namedBy.toLatin1().constData())
                     ->toolTip()
                     .contains(keyName),
                 qPrintable(keyName));
    }

    // The letters stand for three customers created in that order. The rows turn on whether the
    // deleted record remains in the list for these rights: if it does, the cursor stays, otherwise
    // it goes to the following row.
    void deleteLandsWhereTheRightsSay_data()
    {
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("target"); // which of the rows a, b, c is deleted
        QTest::addColumn<bool>("alreadyDeleted");
        QTest::addColumn<QString>("landsOn"); // a, b, c or none
        QTest::newRow("manager stays on the record") << 0x10 << "b" << false << "b";
        QTest::newRow("staff moves to the next") << 0x01 << "b" << false << "c";
        // c is the last row, so there is nothing to move on to and no row is current afterwards.
        QTest::newRow("staff deleting the last row") << 0x01 << "c" << false << "none";
        // The rights are those of the first row, but the record is already marked deleted.
        // Deleting it once more does not keep the cursor on b; it goes on to c.
        QTest::newRow("manager deleting a deleted record moves on") << 0x10 << "b" << true << "c";
    }

    // Deletes the target through the button and checks the question, then the landing place. No
    // answer is queued, yet the delete has to go ahead, the default answer of the question being
    // Yes.
    void deleteLandsWhereTheRightsSay()
    {
        QFETCH(int, rights);
        QFETCH(QString, target);
        QFETCH(bool, alreadyDeleted);
        QFETCH(QString, landsOn);
        BrowserFixture db;
        // Maps each letter to the ID the database gave, so that the rows can speak of a, b and c.
        // The letter is also part of the name: b is 顧客b, and the question must read
        // 顧客bを削除してよろしいですか.
        QHash<QString, qint32> id;
        for (const char* n : {"a", "b", "c"})
            id[QString::fromLatin1(n)] = db.customer(QStringLiteral("顧客") + QLatin1String(n));
        if (alreadyDeleted)
            CreateObject<ICustomer>(kCustomerComponent)->DeleteCustomer(id[target]);
        // Set after the records were made and the earlier delete was done, so that the setup runs
        // with the fixture's own rights, and before the window opens.
        db.setRights(rights);
        auto form = openBrowser(BrowserKind::Customer);
        moveTo(form->recordSet(), id[target]);

        button(form.get(), "BTN_DELETE")->click();

        const QList<MessageRecord> shown = MessageBox::takeRecords();
        // Stops the test here if nothing was asked, since shown[0] below would reach into an empty
        // list.
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown[0].text,
                 QStringLiteral("顧客") + target + QStringLiteral("を削除してよろしいですか"));
        QCOMPARE(shown[0].title, QStringLiteral("削除の確認"));
        QCOMPARE(shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(shown[0].defaultAnswer, MsgAnswer::Yes);
        // currentId gives -1 when no row is current, which is what "none" stands for.
        QCOMPARE(currentId(form->recordSet()), landsOn == QLatin1String("none") ? -1 : id[landsOn]);
        // True for the first data row alone, where the manager's deleted record stays current.
        if (landsOn == target) {
            // Still listed, now marked deleted.
            QVERIFY(button(form.get(), "BTN_UNDELETE")->isEnabled());
            QVERIFY(!button(form.get(), "BTN_EDIT")->isEnabled());
            QVERIFY(form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
        }
    }

    // After a No the window must hold the very same row set, so not even a reload took place, and
    // the record must not be marked. The pointer is compared first because QVERIFY leaves the
    // function on failure, before a row set that may have been replaced is read.
    void deleteAnsweredNoChangesNothing()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("甲"));
        auto form = openBrowser(BrowserKind::Customer);
        RowSet* before = form->recordSet();
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_DELETE")->click();
        QVERIFY(form->recordSet() == before);
        QVERIFY(!before->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
    }

    // Each question is answered No, so the movement stays as it is and the next of the three
    // buttons is still usable. The texts name the movement by its number, and the delete question
    // says 入庫番号 where the other two say 入出庫番号.
    void stockQuestionsNameTheMovement()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 1);
        // Deleted and not confirmed: delete, confirm and undelete are all open.
        CreateObject<IProduct>(kProductComponent)->DeleteStock(s);
        auto form = openBrowser(BrowserKind::Stock);
        // The answer is queued before each click because the question is asked and answered while
        // the click is still running.
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_DELETE")->click();
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_DUE")->click();
        MessageBox::queueAnswer(MsgAnswer::No);
        button(form.get(), "BTN_UNDELETE")->click();
        const QString n = QString::number(s);
        QCOMPARE(messages(),
                 (QStringList{QStringLiteral("削除の確認|入庫番号") + n +
                                  QStringLiteral("のデータを削除してよろしいですか"),
                              QStringLiteral("入庫施行の確認|入出庫番号") + n +
                                  QStringLiteral("のデータを入庫ずみとしてよろしいですか"),
                              QStringLiteral("復帰の確認|入出庫番号") + n +
                                  QStringLiteral("のデータを復帰してもよろしいですか")}));
    }

    // The deleted product lies between two others, so a cursor that fell back to the first or the
    // last row would be noticed. Afterwards the buttons must have changed places: undelete
    // disabled, edit enabled.
    void undeleteBringsTheRecordBack()
    {
        BrowserFixture db;
        db.product(QStringLiteral("前"));
        const qint32 p = db.product(QStringLiteral("消した品"));
        db.product(QStringLiteral("後"));
        CreateObject<IProduct>(kProductComponent)->DeleteProduct(p);
        auto form = openBrowser(BrowserKind::Product);
        moveTo(form->recordSet(), p);
        QVERIFY(button(form.get(), "BTN_UNDELETE")->isEnabled());
        button(form.get(), "BTN_UNDELETE")->click();
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("復帰の確認|消した品を復帰してよろしいですか")});
        QCOMPARE(currentId(form->recordSet()), p);
        QVERIFY(!form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
        QVERIFY(!button(form.get(), "BTN_UNDELETE")->isEnabled());
        QVERIFY(button(form.get(), "BTN_EDIT")->isEnabled());
    }

    void undeleteInAnEmptyListReportsTheMissingRow()
    {
        BrowserFixture db;
        auto form = openBrowser(BrowserKind::Customer);
        // With no row at all the button is still enabled, so the click really reaches the command.
        // It must answer with a single OK message and ask no question, there being no record to
        // name.
        QVERIFY(button(form.get(), "BTN_UNDELETE")->isEnabled());
        button(form.get(), "BTN_UNDELETE")->click();
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("顧客の復帰"));
        QCOMPARE(shown[0].buttons, MsgButtons::Ok);
    }

    // The user's own change comes into the list in place, with whatever
    // another user changed meanwhile: the list is then what a fresh read
    // gives, row for row, and the cursor where the command puts it.
    void ownChangesArePatchedIn_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("sort"); // empty: the window's own
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("before"); // deleted, confirmed or nothing
        // target and landsOn count the records in the order they are created in the test, from 0,
        // and not the rows of the grid, which differ as soon as another sort applies.
        QTest::addColumn<int>("target");     // which of the three records
        QTest::addColumn<int>("landsOn");    // -1: no row current
        const auto C = BrowserKind::Customer, P = BrowserKind::Product, S = BrowserKind::Stock;
        QTest::newRow("customer deleted by staff, the next one current")
            << C << 0x01 << "" << QByteArray("BTN_DELETE") << "" << 1 << 2;
        // The readings are いち, に and さん. Downwards they run に, さん, いち, which is records 1, 2, 0,
        // so the row after record 1 is record 2. The other user's new reading へんこう puts record 0
        // at the top and leaves that step unchanged.
        QTest::newRow("customer deleted by staff, by reading downwards")
            << C << 0x01 << "YOMIGANA DESC" << QByteArray("BTN_DELETE") << "" << 1 << 2;
        QTest::newRow("the last customer deleted by staff")
            << C << 0x01 << "" << QByteArray("BTN_DELETE") << "" << 2 << -1;
        QTest::newRow("customer deleted by a manager stays current")
            << C << 0x10 << "YOMIGANA" << QByteArray("BTN_DELETE") << "" << 1 << 1;
        // Sorted by the very field the command changes, so the row may have to move within the
        // list while the cursor goes along with the record.
        QTest::newRow("customer undeleted")
            << C << 0x10 << "DELETEDFLAG" << QByteArray("BTN_UNDELETE") << "deleted" << 0 << 0;
        QTest::newRow("product deleted by staff")
            << P << 0x04 << "" << QByteArray("BTN_DELETE") << "" << 0 << 1;
        QTest::newRow("product undeleted")
            << P << 0x20 << "" << QByteArray("BTN_UNDELETE") << "deleted" << 1 << 1;
        QTest::newRow("receipt confirmed")
            << S << 0x20 << "" << QByteArray("BTN_DUE") << "" << 0 << 0;
        // Cancelling changes the field the list is sorted by; the record must stay current
        // wherever its row ends up.
        QTest::newRow("confirmation cancelled, sorted by it")
            << S << 0x20 << "CONFIRMEDFLAG" << QByteArray("BTN_CANCELDUE") << "confirmed" << 1 << 1;
        // The last receipt comes first in this window, so the rows are records 2, 1, 0 and the one
        // after record 1 is record 0.
        QTest::newRow("receipt deleted by staff, newest first")
            << S << 0x04 << "" << QByteArray("BTN_DELETE") << "" << 1 << 0;
        QTest::newRow("receipt deleted by a manager stays current")
            << S << 0x20 << "" << QByteArray("BTN_DELETE") << "" << 1 << 1;
    }

    // Builds three records, brings the target into its starting state, lets another login change a
    // different record, and then gives the command. Both changes must show in the same row set
    // afterwards, with the cursor on the expected record.
    void ownChangesArePatchedIn()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(int, rights);
        QFETCH(QString, sort);
        QFETCH(QByteArray, command);
        QFETCH(QString, before);
        QFETCH(int, target);
        QFETCH(int, landsOn);
        BrowserFixture db;
        QList<qint32> id;
        qint32 product = 0;
        if (kind == BrowserKind::Stock) {
            product = db.product(QStringLiteral("品"));
            for (int day = 1; day <= 3; ++day)
                id << db.receipt(product, QStringLiteral("2026/05/0%1").arg(day), day);
        } else {
            // For a customer the name is passed a second time as the reading, which is what the
            // YOMIGANA rows sort by.
            const QStringList names{QStringLiteral("いち"), QStringLiteral("に"),
                                    QStringLiteral("さん")};
            for (const QString& name : names)
                id << (kind == BrowserKind::Customer ? db.customer(name, name) : db.product(name));
        }
        auto customers = CreateObject<ICustomer>(kCustomerComponent);
        auto products = CreateObject<IProduct>(kProductComponent);
        // Done through the components before the window opens, so that undelete and cancel have
        // something to work on and no extra question is recorded.
        if (before == QLatin1String("deleted")) {
            if (kind == BrowserKind::Customer)
                customers->DeleteCustomer(id[target]);
            else
                products->DeleteProduct(id[target]);
        } else if (before == QLatin1String("confirmed")) {
            products->ConfirmStock(id[target]);
        }
        db.setRights(rights);
        auto form = openBrowser(kind);
        // A QPointer turns null when the row set is destroyed, so a new row set that happened to
        // get the same address could not pass for the old one.
        const QPointer<RowSet> rows = form->recordSet();
        // The sort comes before the cursor is placed, so that the row after the target is the next
        // one in the sorted list.
        if (!sort.isEmpty())
            rows->setSort(sort);
        moveTo(rows, id[target]);
        // Another user's change, not yet looked at.
        auto other = db.as(QStringLiteral("list_other"), 0xff);
        // Always a record other than the target: record 2 when the target is 0, otherwise record
        // 0. If both changes fell on one record, the test could not tell whether the other user's
        // change came in.
        const qint32 untouched = id[target == 0 ? 2 : 0];
        if (kind == BrowserKind::Customer)
            SqlCustomer(other).UpdateCustomer(untouched, QStringLiteral("変更"),
                                              QStringLiteral("へんこう"), {}, {}, {}, {}, {});
        else if (kind == BrowserKind::Product)
            SqlProduct(other).UpdateProduct(untouched, QStringLiteral("変更"), {},
                                            QStringLiteral("5"), {});
        else
            SqlProduct(other).UpdateStock(untouched, QStringLiteral("2026/05/09"), product,
                                          QStringLiteral("9"), {});

        button(form.get(), command.constData())->click();

        // One message means that the question was asked and that nothing was reported beyond it.
        QCOMPARE(messages().size(), 1); // the question only
        QVERIFY(rows);
        QVERIFY(form->recordSet() == rows); // patched, not read again
        // The helper returns a description of the first mismatch or the like as text; an empty
        // string means that the list equals a fresh read.
        QCOMPARE(differenceFromFreshRead(*form), QString());
        // The index is used only when it is not negative, as id has no element -1.
        QCOMPARE(currentId(rows), landsOn < 0 ? -1 : id[landsOn]);
        QCOMPARE(form->grid()->selectionModel()->selectedRows().size(), landsOn < 0 ? 0 : 1);
        // The cursor of the row set and the current row of the grid are kept apart, so each is
        // checked; in the sorted rows they must still agree.
        if (landsOn >= 0)
            QCOMPARE(form->grid()->currentIndex().row(), rows->position());
    }

    void refreshShowsChangesAndKeepsTheRecord()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("一"));
        const qint32 b = db.customer(QStringLiteral("二"));
        auto form = openBrowser(BrowserKind::Customer);
        moveTo(form->recordSet(), b);
        // Added after the list was read, so it can appear only through the refresh; the cursor
        // must stay on 二 all the same.
        const qint32 added = db.customer(QStringLiteral("三"));
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(currentId(form->recordSet()), b);
        QVERIFY(ids(form->recordSet()).contains(added));
        QCOMPARE(form->grid()->rowCountShown(), 3);
        // With no current row the remembered ID is 0, which no record has.
        form->recordSet()->MoveLast();
        // Stepping past the last row leaves no row current. The refresh must leave it so, without
        // a message and without falling back to some row, and BTN_EDIT must be disabled.
        form->recordSet()->MoveNext();
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(currentId(form->recordSet()), -1);
        QVERIFY(!button(form.get(), "BTN_EDIT")->isEnabled());
        QVERIFY(messages().isEmpty());
    }

    // Both editors are closed with reject, so this shows what the list does after an editor that
    // saved nothing: after new the same row set is still there, after edit the list matches a
    // fresh read.
    void newAndEditGoThroughTheEditors()
    {
        BrowserFixture db;
        db.customer(QStringLiteral("一"));
        const qint32 b = db.customer(QStringLiteral("二"));
        auto form = openBrowser(BrowserKind::Customer);
        RowSet* first = form->recordSet();
        // A new record that was not saved: no reload.
        whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        button(form.get(), "BTN_NEW")->click();
        QVERIFY(form->recordSet() == first);
        // Editing brings in whatever the user did and comes back to the record.
        moveTo(form->recordSet(), b);
        // Filled in while the editor is open and compared after the click has returned, because a
        // failed check inside the callback would leave only the callback.
        QString editor;
        whenModal([&editor](QWidget* modal) {
            editor = modal->objectName();
            qobject_cast<QDialog*>(modal)->reject();
        });
        button(form.get(), "BTN_EDIT")->click();
        QCOMPARE(editor, QStringLiteral("FormEditCustomer"));
        QCOMPARE(differenceFromFreshRead(*form), QString());
        QCOMPARE(currentId(form->recordSet()), b);
    }

    // The three windows with their real editors.
    void editorRoundTrip_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("column");
        // The grid row where a newly saved record must appear; it depends on the order of the
        // window in question, so each case gives its own.
        QTest::addColumn<int>("newRow");
        for (const EditorCase& c : editorCases())
            QTest::newRow(c.name) << c.kind << c.box << c.field << c.column << c.newRow;
    }

    // Cancelling a new record leaves the list as it was; a saved new record
    // comes into the list as its current row and the grid's selection; an
    // edit comes back to the record and the grid shows the new value. The
    // list is then as a fresh read would give it.
    void editorRoundTrip()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, box);
        QFETCH(QString, field);
        QFETCH(int, column);
        QFETCH(int, newRow);
        BrowserFixture db;
        discardEditors();
        const qint32 a = seed(db, kind).first();
        auto form = openBrowser(kind);
        DataGrid* grid = form->grid();
        moveTo(form->recordSet(), a);
        // The IDs before anything is added; taking them out of the later list leaves the new
        // record.
        const QList<int> before = ids(form->recordSet());

        const QPointer<RowSet> first = form->recordSet();
        whenModal([&](QWidget* modal) {
            fillNewRecord(modal, kind, box, QStringLiteral("取り消す"));
            // Queued just before BTN_CANCEL, since that click asks whether the typed text may be
            // thrown away.
            MessageBox::queueAnswer(MsgAnswer::Yes); // discard what was typed
            button(modal, "BTN_CANCEL")->click();
        });
        button(form.get(), "BTN_NEW")->click();
        QCOMPARE(messages(), QStringList{QStringLiteral("変更の破棄|変更を破棄しますか？")});
        // Checked before the comparison below: had the row set been destroyed, the QPointer would
        // be null.
        QVERIFY(first);
        QVERIFY(form->recordSet() == first);
        QCOMPARE(currentId(form->recordSet()), a);

        whenModal([&](QWidget* modal) {
            fillNewRecord(modal, kind, box, QStringLiteral("新しい記録"));
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_NEW")->click();
        QCOMPARE(differenceFromFreshRead(*form), QString());
        QCOMPARE(form->recordSet()->RecordCount(), 3); // the cancelled one was not saved
        // With two seeded records and one saved, the list has three IDs, and removing the two old
        // ones must leave exactly one. That is the ID the cursor and column 0 of the selected row
        // have to show.
        QList<int> added = ids(form->recordSet());
        for (int id : before)
            added.removeOne(id);
        QCOMPARE(added.size(), 1);
        QCOMPARE(currentId(form->recordSet()), added[0]);
        QCOMPARE(form->recordSet()->Fields(field).Value().toString(), QStringLiteral("新しい記録"));
        QCOMPARE(grid->currentIndex().row(), newRow);
        QCOMPARE(selectedCell(grid, 0), QString::number(added[0]));
        QCOMPARE(selectedCell(grid, column), QStringLiteral("新しい記録"));

        moveTo(form->recordSet(), a);
        // The box is overwritten and saved, so no question about discarding comes up, and the
        // empty message list at the end covers the saved new record as well.
        whenModal([&](QWidget* modal) {
            control<QLineEdit>(modal, box.toLatin1().constData())->setText(QStringLiteral("一番"));
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_EDIT")->click();
        QCOMPARE(currentId(form->recordSet()), a);
        QCOMPARE(form->recordSet()->Fields(field).Value().toString(), QStringLiteral("一番"));
        QCOMPARE(selectedCell(grid, 0), QString::number(a));
        QCOMPARE(selectedCell(grid, column), QStringLiteral("一番"));
        QCOMPARE(differenceFromFreshRead(*form), QString());
        QVERIFY(messages().isEmpty());
    }

    void editorRefusedByTheServer_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("rights"); // of the login the server answers for
        QTest::addColumn<QString>("title");
        // Each editor case gives two rows, one for a new record and one for an edit, with names
        // such as "case, new" and "case, edit".
        for (const EditorCase& c : editorCases()) {
            for (const bool editing : {false, true})
                QTest::addRow("%s, %s", c.name, editing ? "edit" : "new")
                    << c.kind << c.box << c.field << editing << c.refusedRights << c.saveTitle;
        }
    }

    // The editor lets the user save and the server, answering for a login
    // without the right, refuses: its own description under the editor's
    // title, the editor still open with its ID as it was. Cancelling then
    // saves nothing; a new record does not even look at the list again.
    void editorRefusedByTheServer()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QString, box);
        QFETCH(QString, field);
        QFETCH(bool, editing);
        QFETCH(int, rights);
        QFETCH(QString, title);
        BrowserFixture db;
        discardEditors();
        const qint32 a = seed(db, kind).first();
        auto form = openBrowser(kind);
        moveTo(form->recordSet(), a);
        // The value as it was before the editor opened; the last check needs it to show that the
        // refused text was never stored.
        const QVariant original = form->recordSet()->Fields(field).Value();
        const QPointer<RowSet> before = form->recordSet();

        bool stayedOpen = false;
        qint32 idAfterRefusal = 0;
        {
            // The window was opened earlier, so its buttons are enabled, but within this block the
            // component works through a login with fewer rights. The block ends before the checks,
            // so that the refresh at the end goes through the usual component again.
            std::shared_ptr<Database> other = db.as(otherLogin(QStringLiteral("tanaka")), rights);
            ComponentRegistry::Override server(componentOf(kind), sqlComponentOn(kind, other));
            whenModal([&](QWidget* modal) {
                if (editing)
                    control<QLineEdit>(modal, box.toLatin1().constData())
                        ->setText(QStringLiteral("断られる"));
                else
                    fillNewRecord(modal, kind, box, QStringLiteral("断られる"));
                button(modal, "BTN_OK")->click();
                // Looked at between the two clicks, the only moment when the refusal has been
                // reported and the editor has not yet been cancelled.
                stayedOpen = modal->isVisible();
                idAfterRefusal = editorId(kind);
                // Not queued before BTN_OK, where the refusal's own message might have taken the
                // answer meant for the discard question.
                MessageBox::queueAnswer(MsgAnswer::Yes); // discard the refused text
                button(modal, "BTN_CANCEL")->click();
            });
            button(form.get(), editing ? "BTN_EDIT" : "BTN_NEW")->click();
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        // Exactly two messages, in this order: the refusal, then the question about discarding.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].text, QStringLiteral("変更を破棄しますか？"));
        QCOMPARE(shown[0].title, title);
        QCOMPARE(shown[0].text, kDenied);
        QCOMPARE(shown[0].buttons, MsgButtons::Ok);
        QVERIFY(stayedOpen);
        // A new record must still have the ID -1 and an edited one its own ID, so a refused save
        // has not turned a new record into an existing one.
        QCOMPARE(idAfterRefusal, editing ? a : -1);
        if (editing) {
            QCOMPARE(differenceFromFreshRead(*form), QString()); // whatever happened
        } else {
            QVERIFY(before);
            QVERIFY(form->recordSet() == before);
        }
        QCOMPARE(currentId(form->recordSet()), a);

        // Reads the list once more: still the two seeded records, with the old value in the edited
        // field.
        button(form.get(), "BTN_REFRESH")->click();
        QCOMPARE(form->recordSet()->RecordCount(), 2);
        QCOMPARE(currentId(form->recordSet()), a);
        QCOMPARE(form->recordSet()->Fields(field).Value(), original);
    }

    // A second product is made current before the click, so a stock check that always took the
    // first product would fail.
    void stockCheckOpensForTheCurrentProduct()
    {
        BrowserFixture db;
        db.product(QStringLiteral("鉛筆"));
        const qint32 p = db.product(QStringLiteral("消しゴム"));
        auto form = openBrowser(BrowserKind::Product);
        moveTo(form->recordSet(), p);
        QString shown;
        whenModal([&shown](QWidget* modal) {
            shown = modal->objectName();
            qobject_cast<QDialog*>(modal)->reject();
        });
        button(form.get(), "BTN_CHKSTOCK")->click();
        QCOMPARE(shown, QStringLiteral("FormChkStock"));
        // The ID is read from the shared instance after the dialog was rejected; it still holds
        // the product it was opened for.
        QCOMPARE(FormChkStock::instance()->PRODUCTID, p);
        QCOMPARE(currentId(form->recordSet()), p);
    }

    // The preview must open whether or not the machine has a printer. Only the messages differ:
    // one error with no printer installed, otherwise none.
    void printOpensThePreview()
    {
        BrowserFixture db;
        db.product(QStringLiteral("ボールペン"), QStringLiteral("120"));
        auto form = openBrowser(BrowserKind::Product);
        QString shown;
        whenModal([&shown](QWidget* modal) {
            shown = modal->objectName();
            qobject_cast<QDialog*>(modal)->reject();
        });
        button(form.get(), "BTN_PRINT")->click();
        QCOMPARE(shown, QStringLiteral("FormPrintPreview"));
        const QStringList expected =
            installedPrinterCount() == 0
                ? QStringList{QStringLiteral("印刷エラー|プリンタがインストールされていません")}
                : QStringList{};
        QCOMPARE(messages(), expected);
    }

    // Three names, of which the first and the third contain 山, so the landing place tells where a
    // search began and which way it went.
    void searchBoxMovesTheCursor()
    {
        BrowserFixture db;
        const qint32 a = db.customer(QStringLiteral("山田商店"));
        db.customer(QStringLiteral("佐藤"));
        const qint32 c = db.customer(QStringLiteral("山本"));
        auto form = openBrowser(BrowserKind::Customer);
        search(form.get(), QStringLiteral("顧客名"), QStringLiteral("山"));
        QCOMPARE(currentId(form->recordSet()), c); // the first row itself is skipped
        // The extra true makes the search from 山本 land on 山田商店, above it.
        search(form.get(), QStringLiteral("顧客名"), QStringLiteral("山"), true);
        QCOMPARE(currentId(form->recordSet()), a);
        // Searching by number finds c from the first row; the grid must follow to row 2, the
        // third.
        search(form.get(), QStringLiteral("顧客番号"), QString::number(c));
        QCOMPARE(currentId(form->recordSet()), c);
        QCOMPARE(form->grid()->currentIndex().row(), 2);
        QVERIFY(messages().isEmpty());
        // A quote in the text must end in the error message; the empty check just before shows
        // that none of the earlier searches reported anything.
        search(form.get(), QStringLiteral("顧客名"), QStringLiteral("it's"));
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("検索エラー|指定された検索文字が不正です")});
    }

    // The date is typed as 2026/5/2 while the receipt was entered as 2026/05/02, so the search has
    // to match the day and not the spelling. The stock window's error says 文字列 where the customer
    // window says 文字.
    void stockSearchByDateAndItsWording()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s1 = db.receipt(p, QStringLiteral("2026/05/02"), 1);
        db.receipt(p, QStringLiteral("2026/05/09"), 1);
        db.receipt(p, QStringLiteral("2026/05/01"), 1);
        auto form = openBrowser(BrowserKind::Stock); // newest first: s3, s2, s1
        search(form.get(), QStringLiteral("施行予定日"), QStringLiteral("2026/5/2"));
        QCOMPARE(currentId(form->recordSet()), s1);
        search(form.get(), QStringLiteral("製品名"), QStringLiteral("'"));
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("検索エラー|指定された検索文字列が不正です")});
    }

    // Takes one receipt through confirming and back; the cursor must stay on it both times. No
    // answer is queued, so both questions have to go through with Yes.
    void confirmAndCancelAReceipt()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        db.receipt(p, QStringLiteral("2026/05/02"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        moveTo(form->recordSet(), s);
        button(form.get(), "BTN_DUE")->click();
        QCOMPARE(currentId(form->recordSet()), s);
        QVERIFY(form->recordSet()->Fields(QStringLiteral("CONFIRMEDFLAG")).Value().toBool());
        // Written as name and sign, + for enabled and - for disabled: a confirmed receipt can be
        // cancelled but neither confirmed again nor edited.
        QCOMPARE(states(form.get(), {"BTN_DUE", "BTN_CANCELDUE", "BTN_EDIT"}),
                 QStringLiteral("BTN_DUE- BTN_CANCELDUE+ BTN_EDIT-"));
        button(form.get(), "BTN_CANCELDUE")->click();
        QCOMPARE(currentId(form->recordSet()), s);
        QVERIFY(!form->recordSet()->Fields(QStringLiteral("CONFIRMEDFLAG")).Value().toBool());
        const QString n = QString::number(s);
        QCOMPARE(messages(),
                 (QStringList{QStringLiteral("入庫施行の確認|入出庫番号") + n +
                                  QStringLiteral("のデータを入庫ずみとしてよろしいですか"),
                              QStringLiteral("入庫施行取り消しの確認|入出庫番号") + n +
                                  QStringLiteral("のデータの入庫取り消しをしてよろしいですか")}));
    }

    // A shipment is placed between two receipts so that the receipts-only filter has one row to
    // take out. The cursor is on r1, which passes the filter, and must stay there through each
    // reload.
    void filterRoundTrip()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 r1 = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        const qint32 sh = db.shipment(p, QStringLiteral("2026/05/03"), 2, 77);
        const qint32 r2 = db.receipt(p, QStringLiteral("2026/05/05"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        auto* check = control<QCheckBox>(form.get(), "CHK_FILTER");
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, sh, r1}));
        moveTo(form->recordSet(), r1);

        // Cancel changes nothing and reloads nothing.
        RowSet* before = form->recordSet();
        // Cancelling must leave both the row set and the check box untouched; the pointer shows
        // that nothing was read again.
        whenModal([](QWidget* modal) { button(modal, "BTN_CANCEL")->click(); });
        button(form.get(), "BTN_FILTER")->click();
        QVERIFY(form->recordSet() == before);
        QVERIFY(!check->isChecked());

        // OK: receipts only; the box ends checked and the movement stays current.
        whenModal([](QWidget* modal) {
            control<QRadioButton>(modal, "OPT_INONLY")->setChecked(true);
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_FILTER")->click();
        QVERIFY(check->isChecked());
        // The value the receipts-only choice leaves in the filter; the list loses sh and keeps the
        // order r2, r1.
        QCOMPARE(form->filter().FilterFlag, 0x02);
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, r1}));
        QCOMPARE(currentId(form->recordSet()), r1);

        // Unchecking, by the user, loads the whole list again with 0 and Nulls.
        check->setChecked(false);
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, sh, r1}));
        QCOMPARE(currentId(form->recordSet()), r1);
        QCOMPARE(form->filter().FilterFlag, 0x02); // the fields stay
        // No dialog is opened this time: the choice kept in the filter is applied again just by
        // checking the box.
        check->setChecked(true);
        QCOMPARE(ids(form->recordSet()), (QList<int>{r2, r1}));
        QVERIFY(messages().isEmpty());
    }

    // Confirming makes the receipt fail the filter it was listed under, so its row must go. No row
    // is current afterwards, and BTN_DUE is disabled because it has nothing to work on.
    void confirmingUnderUnconfirmedFilterDropsTheRow()
    {
        BrowserFixture db;
        const qint32 p = db.product(QStringLiteral("品"));
        const qint32 s = db.receipt(p, QStringLiteral("2026/05/01"), 4);
        db.receipt(p, QStringLiteral("2026/05/02"), 4);
        auto form = openBrowser(BrowserKind::Stock);
        whenModal([](QWidget* modal) {
            control<QRadioButton>(modal, "OPT_NODUEONLY")->setChecked(true);
            button(modal, "BTN_OK")->click();
        });
        button(form.get(), "BTN_FILTER")->click();
        moveTo(form->recordSet(), s);
        button(form.get(), "BTN_DUE")->click();
        QVERIFY(!ids(form->recordSet()).contains(s));
        QCOMPARE(currentId(form->recordSet()), -1);
        QVERIFY(!button(form.get(), "BTN_DUE")->isEnabled());
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBrowserCommands)
#include "tst_browsercommands.moc"
