// The users window, driven as an administrator drives it, on both engines.

#include "EditorTestSupport.h"
#include "FormUsers.h"
#include "Rights.h"

#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>

using namespace velmora;
using namespace velmora::test;

namespace {

QTableWidget* grid(QWidget* form)
{
    return control<QTableWidget>(form, "DGrid_Users");
}

// Rows are found by the login in the first column, and looked up anew on each call because adding
// and removing users changes the positions. The result is -1 for a login that is not listed.
int rowOf(QWidget* form, const QString& login)
{
    for (int row = 0; row < grid(form)->rowCount(); ++row)
        if (grid(form)->item(row, 0)->text() == login)
            return row;
    return -1;
}

// A login that is not listed gives an empty text. Without the test on the row, item() would return
// null for row -1 and be dereferenced.
QString cell(QWidget* form, const QString& login, int column)
{
    const int row = rowOf(form, login);
    return row < 0 ? QString() : grid(form)->item(row, column)->text();
}

// Builds the object name from the bit as two hexadecimal digits, so bit 0x04 looks for
// CHK_RIGHT_0x04. The result is null if the window has no box for that bit.
QCheckBox* right(QWidget* form, qint32 bit)
{
    return form->findChild<QCheckBox*>(
        QStringLiteral("CHK_RIGHT_0x%1").arg(quint32(bit), 2, 16, QLatin1Char('0')));
}

void select(QWidget* form, const QString& login)
{
    grid(form)->selectRow(rowOf(form, login));
}

// Asks the component, not the grid, so it shows what was really stored. 0 stands both for a login
// without rights and for one that does not exist; the removal check therefore looks at the grid as
// well.
qint32 rightsOf(const QString& login)
{
    for (const LoginRights& user : CreateObject<IUtility>(kUtilityComponent)->ListUsers())
        if (user.login == login)
            return user.rights;
    return 0;
}

} // namespace

// The window is loaded and clicked without being run modally. Changes are checked on two sides, in
// the component's list of users and in the grid, so a window that saves but does not refresh is
// noticed too.
class TestUsers : public EditorSuite {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        EditorSuite::initTestCase();
        VELMORA_REQUIRE_ENGINE();
    }

    void listChangeAddRemove()
    {
        // The login is created before Form_Load, so the window already finds it when it fills the
        // grid.
        m_db->as(QStringLiteral("suzuki"), Rights::StockStaff | Rights::StockManager);
        QVERIFY(FormUsers::mayOpen());
        FormUsers* form = FormUsers::instance(nullptr);
        QVERIFY(form->Form_Load());
        QCOMPARE(cell(form, QStringLiteral("suzuki"), 1), QStringLiteral("0x24"));
        QCOMPARE(cell(form, QStringLiteral("suzuki"), 2),
                 QStringLiteral("入出庫の担当、入出庫の管理"));

        // Selecting shows the rights as check boxes; changing them is one click.
        select(form, QStringLiteral("suzuki"));
        QVERIFY(right(form, Rights::StockStaff)->isChecked());
        QVERIFY(!right(form, Rights::CustomerStaff)->isChecked());
        // Each click toggles one bit: 0x24 gains 0x01 and loses 0x20, which leaves 0x05. The label
        // has to follow at once, before BTN_CHANGE stores anything.
        QTest::mouseClick(right(form, Rights::CustomerStaff), Qt::LeftButton);
        QTest::mouseClick(right(form, Rights::StockManager), Qt::LeftButton);
        QCOMPARE(control<QLabel>(form, "LABEL_MASK")->text(), QStringLiteral("0x05"));
        click(form, "BTN_CHANGE");
        QCOMPARE(rightsOf(QStringLiteral("suzuki")), Rights::CustomerStaff | Rights::StockStaff);
        QCOMPARE(cell(form, QStringLiteral("suzuki"), 2),
                 QStringLiteral("顧客の担当、入出庫の担当"));

        // A name typed over the selected one changes nobody.
        typeInto(form, "TXT_LOGIN", QStringLiteral("suzuki2"));
        click(form, "BTN_CHANGE");
        QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(QStringLiteral("「suzuki2」は一覧にいません")),
                 qPrintable(shown.first().text));
        QCOMPARE(rightsOf(QStringLiteral("suzuki2")), 0);

        // A new login with the rights ticked; the same name again is refused.
        typeInto(form, "TXT_LOGIN", QStringLiteral("tanaka"));
        // The boxes are cleared first so that the new login gets just the one right ticked below
        // and nothing left over from earlier steps.
        for (QCheckBox* box : form->findChildren<QCheckBox*>())
            box->setChecked(false);
        right(form, Rights::CustomerManager)->setChecked(true);
        click(form, "BTN_ADD");
        QCOMPARE(rightsOf(QStringLiteral("tanaka")), Rights::CustomerManager);
        QCOMPARE(cell(form, QStringLiteral("tanaka"), 2), QStringLiteral("顧客の管理"));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        typeInto(form, "TXT_LOGIN", QStringLiteral("tanaka"));
        click(form, "BTN_ADD");
        shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(QStringLiteral("既にいます")),
                 qPrintable(shown.first().text));

        // Removing asks first; No keeps the login.
        select(form, QStringLiteral("tanaka"));
        // The answer is queued before the click because the question is asked while the click is
        // being handled.
        MessageBox::queueAnswer(MsgAnswer::No);
        click(form, "BTN_REMOVE");
        QVERIFY(rowOf(form, QStringLiteral("tanaka")) >= 0);
        MessageBox::queueAnswer(MsgAnswer::Yes);
        click(form, "BTN_REMOVE");
        shown = MessageBox::takeRecords();
        // One question for each click on BTN_REMOVE, the first answered No and the second Yes. No
        // is also the default button, so a hasty Return does not remove anybody.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1).buttons, MsgButtons::YesNo);
        QCOMPARE(shown.at(1).defaultAnswer, MsgAnswer::No);
        QCOMPARE(rowOf(form, QStringLiteral("tanaka")), -1);
        QCOMPARE(rightsOf(QStringLiteral("tanaka")), 0);
    }

    // The last administrator stays, with the components' own reason.
    void theLastAdministratorStays()
    {
        FormUsers* form = FormUsers::instance(nullptr);
        QVERIFY(form->Form_Load());
        // Any other administrator (the server's owner) gives up the right here.
        for (int row = 0; row < grid(form)->rowCount(); ++row) {
            const QString login = grid(form)->item(row, 0)->text();
            // The window's own login is skipped because it has to stay an administrator to make
            // these changes, and it is to end up as the last one.
            if (login == EditorDatabase::login())
                continue;
            select(form, login);
            right(form, Rights::Administrator)->setChecked(false);
            click(form, "BTN_CHANGE");
        }
        if (onPostgres()) {
            // The server's owner keeps its rights whoever asks: it is always
            // an administrator, so the window's login is never the last.
            const QList<MessageRecord> refused = MessageBox::takeRecords();
            QCOMPARE(refused.size(), 1);
            QCOMPARE(rightsOf(kAdmin), 0xff);
            return;
        }
        // On this engine the other administrators gave up the right without complaint, so the
        // window's login is now the last one.
        QVERIFY(MessageBox::takeRecords().isEmpty());
        select(form, EditorDatabase::login());
        MessageBox::queueAnswer(MsgAnswer::Yes);
        click(form, "BTN_REMOVE");
        right(form, Rights::Administrator)->setChecked(false);
        click(form, "BTN_CHANGE");
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        // The first message is the question before removing, the second the refusal to remove, and
        // the third the refusal to take the right away. The queued Yes is used up by the question.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(1).text, UserRights::lastAdministratorMessage());
        QCOMPARE(shown.at(2).text, UserRights::lastAdministratorMessage());
        QCOMPARE(rightsOf(EditorDatabase::login()), 0xff);
        // The grid must still show the full mask although the administrator box was cleared, so
        // the refused change has not leaked into the list.
        QCOMPARE(cell(form, EditorDatabase::login(), 1), QStringLiteral("0xff"));
    }

    void onlyForAdministrators()
    {
        // Another administrator has to exist first; otherwise the test login would be the last one
        // and the change of its rights would be refused.
        auto standby = m_db->as(QStringLiteral("kanri-standby"), Rights::Administrator);
        UserRights(*standby).grant(EditorDatabase::login(), Rights::CustomerManager);
        QVERIFY(!FormUsers::mayOpen());
        QVERIFY(!FormUsers::instance(nullptr)->Form_Load());
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        // One message in all: mayOpen answers silently, and it is Form_Load that reports the
        // refusal.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, kDenied);
    }
};

QTEST_MAIN(TestUsers)
#include "tst_users.moc"
