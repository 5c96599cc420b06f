// The office window, on both engines: what it saves, what the components
// refuse, and who may open it.

#include "EditorTestSupport.h"
#include "FormOffice.h"
#include "Rights.h"
#include "SqlSales.h"
#include "Tax.h"

#include <QComboBox>

using namespace velmora;
using namespace velmora::test;

namespace {

// The login that makes the competing save in anotherUsersSaveIsShown.
const QString kOther = otherLogin(QStringLiteral("keiri"));

// Reads the stored record through a component of its own, independent of what the window holds.
// Comparing its version before and after a click shows whether anything was saved.
OfficeRecord office()
{
    return CreateObject<ISales>(kSalesComponent)->GetOffice();
}

QString text(QWidget* form, const char* name)
{
    return control<QLineEdit>(form, name)->text();
}

} // namespace

// The window is not run modally here: Form_Load fills it, the buttons are clicked directly, and
// result() tells whether OK was accepted. Form_Load has to come first, since a save is checked
// against the record that was read then.
class TestOffice : public EditorSuite {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        EditorSuite::initTestCase();
        VELMORA_REQUIRE_ENGINE();
    }

    void changeAndSave()
    {
        FormOffice* form = FormOffice::instance(nullptr);
        QVERIFY(form->Form_Load());
        auto* rounding = control<QComboBox>(form, "COMBO_ROUNDING");
        QCOMPARE(rounding->count(), 3);
        // The position in the list is the numeric value of tax::Rounding, and that number is what
        // the record stores. The items must therefore keep the order of the enum.
        QCOMPARE(rounding->itemText(int(tax::Rounding::HalfUp)), QStringLiteral("四捨五入"));
        const qint32 before = office().version;

        typeInto(form, "TXT_NAME", QStringLiteral("株式会社ヴェルモラ商会"));
        typeInto(form, "TXT_ADDRESS", QStringLiteral("東京都千代田区一番町1-1"));
        typeInto(form, "TXT_REGISTRATION", QStringLiteral("T1234567890123"));
        rounding->setCurrentIndex(rounding->findText(QStringLiteral("切り上げ")));
        click(form, "BTN_OK");
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(form->result(), int(QDialog::Accepted));

        const OfficeRecord saved = office();
        QCOMPARE(saved.name, QStringLiteral("株式会社ヴェルモラ商会"));
        QCOMPARE(saved.address, QStringLiteral("東京都千代田区一番町1-1"));
        QCOMPARE(saved.registration, QStringLiteral("T1234567890123"));
        QCOMPARE(saved.rounding, int(tax::Rounding::Up));
        // Only a difference is asked for, so the test does not depend on how the version is
        // counted.
        QVERIFY(saved.version != before);

        // Opened again, it shows what was saved.
        FormOffice* again = FormOffice::instance(nullptr);
        QVERIFY(again->Form_Load());
        QCOMPARE(text(again, "TXT_NAME"), saved.name);
        QCOMPARE(control<QComboBox>(again, "COMBO_ROUNDING")->currentText(),
                 QStringLiteral("切り上げ"));
    }

    // Each number breaks one rule of a T followed by 13 digits: 12 digits, 14 digits, 13 digits
    // without the T, and 13 places with a letter in the twelfth.
    void aBadRegistrationIsRefused_data()
    {
        QTest::addColumn<QString>("number");
        QTest::newRow("too short") << QStringLiteral("T123456789012");
        QTest::newRow("too long") << QStringLiteral("T12345678901234");
        QTest::newRow("no T") << QStringLiteral("1234567890123");
        QTest::newRow("a letter inside") << QStringLiteral("T12345678901A3");
    }
    void aBadRegistrationIsRefused()
    {
        QFETCH(QString, number);
        const OfficeRecord before = office();
        FormOffice* form = FormOffice::instance(nullptr);
        QVERIFY(form->Form_Load());
        // A good name goes along with the bad number, so the check on the stored name shows that a
        // refused save does not store half of the input.
        typeInto(form, "TXT_NAME", QStringLiteral("保存されない名前"));
        typeInto(form, "TXT_REGISTRATION", number);
        click(form, "BTN_OK");
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(QStringLiteral("13 桁")),
                 qPrintable(shown.first().text));
        QVERIFY(form->result() != int(QDialog::Accepted));
        // Nothing saved; what was typed stays to be put right.
        const OfficeRecord after = office();
        QCOMPARE(after.name, before.name);
        QCOMPARE(after.version, before.version);
        QCOMPARE(text(form, "TXT_REGISTRATION"), number);
    }

    // Another user saved after the window read: theirs is shown, mine not
    // saved over it; OK again then saves over what is now seen.
    void anotherUsersSaveIsShown()
    {
        FormOffice* form = FormOffice::instance(nullptr);
        QVERIFY(form->Form_Load());
        {
            // The competing save uses a component built directly on the other login's database. It
            // comes after the window's Form_Load and passes the version it has just read, so it
            // succeeds and leaves the window holding an outdated one.
            SqlSales theirs(m_db->as(kOther, Rights::Closing));
            OfficeRecord changed = theirs.GetOffice();
            changed.name = QStringLiteral("他の人の事業者名");
            changed.rounding = int(tax::Rounding::HalfUp);
            theirs.SetOffice(changed, changed.version);
        }
        typeInto(form, "TXT_NAME", QStringLiteral("私の事業者名"));
        click(form, "BTN_OK");
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QVERIFY(form->result() != int(QDialog::Accepted));
        QCOMPARE(office().name, QStringLiteral("他の人の事業者名"));
        QCOMPARE(text(form, "TXT_NAME"), QStringLiteral("他の人の事業者名"));
        QCOMPARE(control<QComboBox>(form, "COMBO_ROUNDING")->currentText(),
                 QStringLiteral("四捨五入"));

        // The refusal replaced the typed name with the stored one, so it has to be typed again.
        // This time OK succeeds because the window took over the newer version together with the
        // values it now shows.
        typeInto(form, "TXT_NAME", QStringLiteral("私の事業者名"));
        click(form, "BTN_OK");
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(office().name, QStringLiteral("私の事業者名"));
    }

    void whoMayOpen_data()
    {
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<bool>("may");
        QTest::newRow("closing") << Rights::Closing << true;
        // Two rights at once, to show that the closing right cannot be made up from others.
        QTest::newRow("sales and billing") << (Rights::Sales | Rights::Billing) << false;
        QTest::newRow("customer manager") << Rights::CustomerManager << false;
    }
    void whoMayOpen()
    {
        QFETCH(qint32, rights);
        QFETCH(bool, may);
        // A second administrator is set up before the test login loses that right, because the
        // last administrator cannot be demoted. The change is then made in the name of that second
        // login.
        auto standby = m_db->as(otherLogin(QStringLiteral("kanri-standby")), Rights::Administrator);
        UserRights(*standby).grant(EditorDatabase::login(), rights);
        QCOMPARE(FormOffice::mayOpen(), may);
        if (may)
            return;
        // Even opened, it saves nothing, with the components' reason.
        FormOffice* form = FormOffice::instance(nullptr);
        form->Form_Load();
        // Whatever loading reported is thrown away, so the single message counted below comes from
        // the click on OK.
        MessageBox::takeRecords();
        const qint32 version = office().version;
        click(form, "BTN_OK");
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, kDenied);
        QCOMPARE(office().version, version);
    }
};

QTEST_MAIN(TestOffice)
#include "tst_office.moc"
