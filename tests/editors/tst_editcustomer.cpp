#include "Design.h"
#include "EditorTestSupport.h"
#include "FormEditCustomer.h"

#include <QLabel>
#include <QPointer>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kUpdateTitle = QStringLiteral("顧客の更新エラー");
const QString kEditTitle = QStringLiteral("顧客の編集エラー");

const char* const kEditable[] = {"TXT_YOMIGANA",  "TXT_CUSTOMERNAME", "TXT_ZIP", "TXT_ADDRESS",
                                 "TXT_TELEPHONE", "TXT_FAX",          "TXT_MEMO"};

QString textOf(QWidget* window, const char* name)
{
    QWidget* w = control(window, name);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        return edit->toPlainText();
    return QStringLiteral("<missing>");
}

CustomerRecord fetch(EditorDatabase& db, qint32 id)
{
    return db.customer()->GetCustomer(id);
}

// A GetCustomer whose last-changed-by stamp comes back Null.
class NullStampCustomer : public fakes::ForwardingCustomer {
public:
    using fakes::ForwardingCustomer::ForwardingCustomer;
    CustomerRecord GetCustomer(qint32 id) override
    {
        CustomerRecord r = m_real->GetCustomer(id);
        r.lastUser = QVariant();
        return r;
    }
};

} // namespace

class TestEditCustomer : public EditorSuite {
    Q_OBJECT

    qint32 seed(const QString& name = QStringLiteral("山田商事"))
    {
        return m_db->customer()->AddCustomer(
            name, QStringLiteral("やまだしょうじ"), QStringLiteral("100-0001"),
            QStringLiteral("東京都千代田区\n千代田1-1"), QStringLiteral("03-1111-2222"),
            QStringLiteral("03-1111-2223"), QStringLiteral("月末"));
    }

private Q_SLOTS:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<bool>("enabledForEditor");
        QTest::newRow("TXT_ID") << "TXT_ID" << QRect(1680, 120, 1935, 375) << false;
        QTest::newRow("TXT_YOMIGANA") << "TXT_YOMIGANA" << QRect(1680, 600, 1935, 375) << true;
        QTest::newRow("TXT_CUSTOMERNAME")
            << "TXT_CUSTOMERNAME" << QRect(4920, 600, 2175, 375) << true;
        QTest::newRow("TXT_ZIP") << "TXT_ZIP" << QRect(1680, 1080, 1935, 375) << true;
        QTest::newRow("TXT_ADDRESS") << "TXT_ADDRESS" << QRect(1680, 1560, 5415, 855) << true;
        QTest::newRow("TXT_TELEPHONE") << "TXT_TELEPHONE" << QRect(1680, 2520, 1935, 375) << true;
        QTest::newRow("TXT_FAX") << "TXT_FAX" << QRect(5160, 2520, 1935, 375) << true;
        QTest::newRow("TXT_MEMO") << "TXT_MEMO" << QRect(1680, 3000, 5415, 375) << true;
        QTest::newRow("TXT_MADEUSER") << "TXT_MADEUSER" << QRect(1680, 3960, 1935, 375) << false;
        QTest::newRow("TXT_MADEDATE") << "TXT_MADEDATE" << QRect(5160, 3960, 1935, 375) << false;
        QTest::newRow("TXT_BILLDAY") << "TXT_BILLDAY" << QRect(1680, 3480, 1935, 375) << true;
        QTest::newRow("TXT_LASTUSER") << "TXT_LASTUSER" << QRect(1680, 4440, 1935, 375) << false;
        QTest::newRow("TXT_LASTDATE") << "TXT_LASTDATE" << QRect(5160, 4440, 1935, 375) << false;
        QTest::newRow("BTN_OK") << "BTN_OK" << QRect(1523, 5160, 1935, 495) << true;
        QTest::newRow("BTN_CANCEL") << "BTN_CANCEL" << QRect(3803, 5160, 1935, 495) << true;
    }
    // Places from twips, the tab order of the table above, and what an
    // administrator may type in.
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(bool, enabledForEditor);
        FormEditCustomer* form = FormEditCustomer::instance();
        QWidget* w = form->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), QRect(design::px(w, twips.x()), design::px(w, twips.y()),
                                      design::px(w, twips.width()), design::px(w, twips.height())));
        QCOMPARE(w->isEnabled(), enabledForEditor);

        const QStringList order = {
            "TXT_ID",        "TXT_YOMIGANA", "TXT_CUSTOMERNAME", "TXT_ZIP",      "TXT_ADDRESS",
            "TXT_TELEPHONE", "TXT_FAX",      "TXT_MEMO",         "TXT_MADEUSER", "TXT_MADEDATE",
            "TXT_BILLDAY",   "TXT_LASTUSER", "TXT_LASTDATE",     "BTN_OK",       "BTN_CANCEL"};
        const qsizetype at = order.indexOf(name);
        if (at + 1 < order.size())
            QCOMPARE(nextTabStop(w)->objectName(), order[at + 1]);
    }

    void frame()
    {
        FormEditCustomer* form = FormEditCustomer::instance();
        QCOMPARE(form->objectName(), QStringLiteral("FormEditCustomer"));
        QCOMPARE(form->windowTitle(), QStringLiteral("顧客情報－［編集］"));
        QCOMPARE(form->size(), design::clientSize(form, 7260, 5865));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        const Qt::WindowFlags flags = form->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(control<QPushButton>(form, "BTN_OK")->isDefault());
        QCOMPARE(control<QPushButton>(form, "BTN_OK")->text(), QStringLiteral("&OK"));
        QCOMPARE(control<QPushButton>(form, "BTN_CANCEL")->text(), QStringLiteral("キャンセル"));

        QStringList labels;
        for (QLabel* label : form->findChildren<QLabel*>())
            labels << label->text();
        for (const char* caption :
             {"顧客番号", "よみがな", "顧客名", "郵便番号", "住所", "電話番号", "FAX番号", "摘要",
              "作成者", "作成日時", "請求書の締め日", "最終更新者", "最終更新日"})
            QVERIFY2(labels.contains(QString::fromUtf8(caption)), caption);
        QCOMPARE(labels.size(), 13);
        QVERIFY(MessageBox::takeRecords().isEmpty());
    }

    // A new customer: every box as typed reaches the server, the address with
    // the line break typed by Ctrl+Enter; Enter in a box presses OK.
    void newCustomerSavesTextsAsTyped()
    {
        FormEditCustomer* form = FormEditCustomer::instance();
        form->NewCustomer();
        QWidget* focused = nullptr;
        const bool leftOpen = execWith(form, [&](QDialog* d) {
            focused = d->focusWidget();
            typeInto(d, "TXT_CUSTOMERNAME", QStringLiteral("山田商事"));
            typeInto(d, "TXT_YOMIGANA", QStringLiteral("やまだ しょうじ"));
            typeInto(d, "TXT_ZIP", QStringLiteral("100-0001"));
            auto* address = control(d, "TXT_ADDRESS");
            typeText(address, QStringLiteral("東京都千代田区"));
            QTest::keyClick(address, Qt::Key_Return, Qt::ControlModifier);
            typeText(address, QStringLiteral("千代田1-1"));
            typeInto(d, "TXT_TELEPHONE", QStringLiteral("03-1111-2222"));
            typeInto(d, "TXT_FAX", QStringLiteral("03-1111-2223"));
            typeInto(d, "TXT_MEMO", QStringLiteral("摘要 です"));
            typeInto(d, "TXT_BILLDAY", QStringLiteral("20"));
            QTest::keyClick(control(d, "TXT_MEMO"), Qt::Key_Return);
        });
        QVERIFY(!leftOpen);
        QCOMPARE(focused, control(form, "TXT_YOMIGANA"));
        QCOMPARE(MessageBox::takeRecords().size(), 0);
        QVERIFY(form->CustomerID > 0);

        const CustomerRecord c = fetch(*m_db, form->CustomerID);
        QCOMPARE(c.name.toString(), QStringLiteral("山田商事"));
        QCOMPARE(c.yomigana.toString(), QStringLiteral("やまだ しょうじ"));
        QCOMPARE(c.zip.toString(), QStringLiteral("100-0001"));
        QCOMPARE(c.address.toString(), QStringLiteral("東京都千代田区\n千代田1-1"));
        QCOMPARE(c.telephone.toString(), QStringLiteral("03-1111-2222"));
        QCOMPARE(c.fax.toString(), QStringLiteral("03-1111-2223"));
        QCOMPARE(c.memo.toString(), QStringLiteral("摘要 です"));
        QCOMPARE(c.billDay.toInt(), 20);
        // The dialog was hidden, not destroyed: the next use gets it back.
        QCOMPARE(FormEditCustomer::instance(), form);
    }

    // An existing customer: every value shown as text, the stamps in the
    // general date form; Enter in the address presses OK and saves the change.
    void editCustomerShowsAndSaves()
    {
        const qint32 id = seed();
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 2), QTime(0, 0)));
        auto customer = m_db->customer();
        customer->UpdateCustomer(
            id, QStringLiteral("山田商事"), QStringLiteral("やまだしょうじ"),
            QStringLiteral("100-0001"), QStringLiteral("東京都千代田区\n千代田1-1"),
            QStringLiteral("03-1111-2222"), QStringLiteral("03-1111-2223"), QStringLiteral("月末"));

        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        QCOMPARE(form->CustomerID, id);
        QCOMPARE(textOf(form, "TXT_ID"), QString::number(id));
        QCOMPARE(textOf(form, "TXT_CUSTOMERNAME"), QStringLiteral("山田商事"));
        QCOMPARE(textOf(form, "TXT_YOMIGANA"), QStringLiteral("やまだしょうじ"));
        QCOMPARE(textOf(form, "TXT_ZIP"), QStringLiteral("100-0001"));
        QCOMPARE(textOf(form, "TXT_ADDRESS"), QStringLiteral("東京都千代田区\n千代田1-1"));
        QCOMPARE(textOf(form, "TXT_TELEPHONE"), QStringLiteral("03-1111-2222"));
        QCOMPARE(textOf(form, "TXT_FAX"), QStringLiteral("03-1111-2223"));
        QCOMPARE(textOf(form, "TXT_MEMO"), QStringLiteral("月末"));
        QCOMPARE(textOf(form, "TXT_BILLDAY"), QString()); // Null: no closing day yet
        QCOMPARE(textOf(form, "TXT_MADEUSER"), EditorDatabase::login());
        QCOMPARE(textOf(form, "TXT_MADEDATE"), QStringLiteral("2026/03/01 9:05:07"));
        QCOMPARE(textOf(form, "TXT_LASTUSER"), EditorDatabase::login());
        QCOMPARE(textOf(form, "TXT_LASTDATE"), QStringLiteral("2026/03/02"));

        const bool leftOpen = execWith(form, [](QDialog* d) {
            auto* address = control<QPlainTextEdit>(d, "TXT_ADDRESS");
            address->moveCursor(QTextCursor::End);
            QTest::keyClick(address, Qt::Key_Return, Qt::ControlModifier);
            typeText(address, QStringLiteral("千代田ビル3階"));
            QTest::keyClick(address, Qt::Key_Return);
        });
        QVERIFY(!leftOpen);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(form->CustomerID, id);
        QCOMPARE(fetch(*m_db, id).address.toString(),
                 QStringLiteral("東京都千代田区\n千代田1-1\n千代田ビル3階"));
        QCOMPARE(fetch(*m_db, id).name.toString(), QStringLiteral("山田商事"));
    }

    // Cancel and Escape hide the dialog and leave the ID as the entry set it;
    // the next NewCustomer clears everything an earlier use showed.
    void cancelKeepsIdAndNewClears()
    {
        const qint32 id = seed();
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        QVERIFY(
            !execWith(form, [](QDialog* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }));
        QCOMPARE(form->CustomerID, id);
        QCOMPARE(fetch(*m_db, id).lastDate.toDateTime(), m_db->now());

        QCOMPARE(FormEditCustomer::instance(), form);
        form->NewCustomer();
        QCOMPARE(form->CustomerID, -1);
        for (const char* name :
             {"TXT_ID", "TXT_YOMIGANA", "TXT_CUSTOMERNAME", "TXT_ZIP", "TXT_ADDRESS",
              "TXT_TELEPHONE", "TXT_FAX", "TXT_MEMO", "TXT_BILLDAY", "TXT_MADEUSER", "TXT_MADEDATE",
              "TXT_LASTUSER", "TXT_LASTDATE"})
            QVERIFY2(textOf(form, name).isEmpty(), name);
        QVERIFY(!execWith(form, [](QDialog* d) { click(d, "BTN_CANCEL"); }));
        QCOMPARE(form->CustomerID, -1);
        QCOMPARE(m_db->customer()->GetCustomerList()->RecordCount(), 1);
    }

    void viewOnly_data()
    {
        QTest::addColumn<int>("rights");
        QTest::newRow("registration 0x08") << 0x08;
        QTest::newRow("registration 0x40") << 0x40;
        QTest::newRow("stock staff 0x04") << 0x04;
    }
    // Without the customer editing bits the boxes are disabled, the focus
    // starts on OK, and OK on an existing customer closes without a call
    // (the server would refuse an update from these users).
    void viewOnly()
    {
        QFETCH(int, rights);
        const qint32 id = seed();
        m_db->grant(rights);
        m_db->pinClock(conv::makeDateTime(QDate(2026, 4, 1), QTime(10, 0)));

        FormEditCustomer* form = FormEditCustomer::instance();
        for (const char* name : kEditable)
            QVERIFY2(!control(form, name)->isEnabled(), name);
        QVERIFY(!control(form, "TXT_BILLDAY")->isEnabled());
        form->EditCustomer(id);
        QCOMPARE(textOf(form, "TXT_CUSTOMERNAME"), QStringLiteral("山田商事"));
        QWidget* focused = nullptr;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            focused = d->focusWidget();
            click(d, "BTN_OK");
        }));
        QCOMPARE(focused, control(form, "BTN_OK"));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(form->CustomerID, id);
        QCOMPARE(fetch(*m_db, id).lastDate.toDateTime(),
                 conv::makeDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
    }

    void saveRefused_data()
    {
        QTest::addColumn<int>("rights");
        QTest::newRow("administrator, nothing typed") << 0xff;
        QTest::newRow("registration, cannot type") << 0x08;
        QTest::newRow("no customer rights") << 0x04;
    }
    // OK on a new customer sends seven empty texts when nothing was typed;
    // the server's refusal shows as it comes, the dialog stays open and the ID
    // stays -1, so that the user can correct and press OK again.
    void saveRefused()
    {
        QFETCH(int, rights);
        m_db->grant(rights);
        QString expected;
        try {
            m_db->customer()->AddCustomer({}, {}, {}, {}, {}, {}, {});
        } catch (const ComponentError& e) {
            expected = e.description();
        }
        QVERIFY(!expected.isEmpty());

        FormEditCustomer* form = FormEditCustomer::instance();
        form->NewCustomer();
        bool stillOpen = false;
        QList<MessageRecord> shown;
        execWith(form, [&](QDialog* d) {
            click(d, "BTN_OK");
            stillOpen = d->isVisible();
            shown = MessageBox::takeRecords();
            click(d, "BTN_CANCEL");
        });
        QVERIFY(stillOpen);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kUpdateTitle);
        QCOMPARE(shown[0].text, expected);
        QCOMPARE(shown[0].buttons, MsgButtons::Ok);
        QCOMPARE(form->CustomerID, -1);
    }

    void correctAfterRefusal()
    {
        FormEditCustomer* form = FormEditCustomer::instance();
        form->NewCustomer();
        QList<MessageRecord> shown;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_ZIP", QStringLiteral("100-0001"));
            click(d, "BTN_OK");
            shown = MessageBox::takeRecords();
            typeInto(d, "TXT_CUSTOMERNAME", QStringLiteral("鈴木工業"));
            click(d, "BTN_OK");
        }));
        QCOMPARE(shown.size(), 1);
        QVERIFY(form->CustomerID > 0);
        QCOMPARE(fetch(*m_db, form->CustomerID).zip.toString(), QStringLiteral("100-0001"));
        QCOMPARE(m_db->customer()->GetCustomerList()->RecordCount(), 1);
    }

    // No box cuts what it holds, however long.
    void longTextsReachServerWhole()
    {
        const QString memo = QString(40000, u'メ');
        FormEditCustomer* form = FormEditCustomer::instance();
        form->NewCustomer();
        QVERIFY(!execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_CUSTOMERNAME", QStringLiteral("長い摘要の顧客"));
            box(d, "TXT_MEMO")->setText(memo);
            click(d, "BTN_OK");
        }));
        QCOMPARE(fetch(*m_db, form->CustomerID).memo.toString(), memo);
    }

    void billDay_data()
    {
        QTest::addColumn<int>("rights");
        QTest::addColumn<bool>("editable");
        QTest::newRow("administrator") << 0x80 << true;
        QTest::newRow("billing staff") << 0x02 << true;
        QTest::newRow("customer staff") << 0x01 << false;
        QTest::newRow("customer manager") << 0x10 << true;
    }
    // The closing day is typed by billing staff, customer managers and
    // administrators and set on OK; for everyone else it is only shown.
    void billDay()
    {
        QFETCH(int, rights);
        QFETCH(bool, editable);
        const qint32 id = seed();
        m_db->customer()->SetBillDay(id, QStringLiteral("10"));
        m_db->grant(rights);

        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        QCOMPARE(textOf(form, "TXT_BILLDAY"), QStringLiteral("10"));
        QCOMPARE(control(form, "TXT_BILLDAY")->isEnabled(), editable);
        QVERIFY(!execWith(form, [&](QDialog* d) {
            if (editable)
                typeInto(d, "TXT_BILLDAY", QStringLiteral("25"));
            typeInto(d, "TXT_MEMO", QStringLiteral("締め日確認"));
            click(d, "BTN_OK");
        }));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        const CustomerRecord c = fetch(*m_db, id);
        QCOMPARE(c.billDay.toInt(), editable ? 25 : 10);
        QCOMPARE(c.memo.toString(), QStringLiteral("締め日確認"));
    }

    // The box is editable for exactly the users whose closing day the server
    // accepts, bit by bit.
    void billDayAgreesWithServer_data()
    {
        QTest::addColumn<int>("bit");
        for (int bit = 0x01; bit <= 0x80; bit <<= 1)
            QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(bit, 2, 16, QChar(u'0')))) << bit;
    }
    void billDayAgreesWithServer()
    {
        QFETCH(int, bit);
        const qint32 id = seed();
        m_db->grant(bit);
        bool accepted = true;
        try {
            m_db->customer()->SetBillDay(id, QStringLiteral("15"));
        } catch (const ComponentError&) {
            accepted = false;
        }
        QCOMPARE(control(FormEditCustomer::instance(), "TXT_BILLDAY")->isEnabled(), accepted);
    }

    // A closing day the server would refuse refuses the whole OK, with the
    // server's own words: nothing of the change is stored, a new customer
    // keeps the ID -1, and OK again after the correction saves it once.
    void billDayRefusedStoresNothing_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new customer") << false;
        QTest::newRow("existing customer") << true;
    }
    void billDayRefusedStoresNothing()
    {
        QFETCH(bool, existing);
        QString expected;
        const qint32 id = seed();
        try {
            m_db->customer()->SetBillDay(id, QStringLiteral("32"));
        } catch (const ComponentError& e) {
            expected = e.description();
        }
        QVERIFY(!expected.isEmpty());
        const CustomerRecord before = fetch(*m_db, id);

        FormEditCustomer* form = FormEditCustomer::instance();
        if (existing)
            form->EditCustomer(id);
        else
            form->NewCustomer();
        QList<MessageRecord> shown;
        qint32 idAfterRefusal = 0;
        CustomerRecord afterRefusal;
        int countAfterRefusal = 0;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_CUSTOMERNAME", QStringLiteral("佐藤物産"));
            control<QPlainTextEdit>(d, "TXT_ADDRESS")
                ->setPlainText(QStringLiteral("大阪府大阪市北区1-1"));
            typeInto(d, "TXT_BILLDAY", QStringLiteral("32"));
            click(d, "BTN_OK");
            shown = MessageBox::takeRecords();
            idAfterRefusal = form->CustomerID;
            afterRefusal = fetch(*m_db, id);
            countAfterRefusal = m_db->customer()->GetCustomerList()->RecordCount();
            typeInto(d, "TXT_BILLDAY", QStringLiteral("31"));
            click(d, "BTN_OK");
        }));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kUpdateTitle);
        QCOMPARE(shown[0].text, expected);
        QCOMPARE(idAfterRefusal, existing ? id : -1);
        QCOMPARE(afterRefusal.address, before.address);
        QCOMPARE(afterRefusal.lastDate, before.lastDate);
        QCOMPARE(countAfterRefusal, 1);
        QCOMPARE(m_db->customer()->GetCustomerList()->RecordCount(), existing ? 1 : 2);

        QVERIFY(form->CustomerID > 0);
        const CustomerRecord saved = fetch(*m_db, form->CustomerID);
        QCOMPARE(saved.address.toString(), QStringLiteral("大阪府大阪市北区1-1"));
        QCOMPARE(saved.billDay.toInt(), 31);
    }

    void rightsUnreadable()
    {
        {
            auto failing = fakes::failingRights();
            FormEditCustomer::instance();
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("顧客編集の環境設定エラー"));
        QCOMPARE(shown[0].text, QStringLiteral("サーバーに接続できません"));
        FormEditCustomer* form = FormEditCustomer::instance();
        for (const char* name : kEditable)
            QVERIFY2(!control(form, name)->isEnabled(), name);
        QVERIFY(!control(form, "TXT_BILLDAY")->isEnabled());
    }

    // A customer that cannot be read: the server's description under the
    // edit title; the ID is set and shown.
    void editUnknownCustomer()
    {
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(4711);
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QVERIFY(shown[0].text.contains(QStringLiteral("4711")));
        QCOMPARE(form->CustomerID, 4711);
        QCOMPARE(textOf(form, "TXT_ID"), QStringLiteral("4711"));
    }

    // A Null stamp ends the fill there: the boxes before it are filled, the
    // ones from it on keep the earlier customer's texts.
    void nullStampEndsFill()
    {
        const qint32 first = seed(QStringLiteral("前の顧客"));
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 5), QTime(14, 30)));
        const qint32 second = seed(QStringLiteral("次の顧客"));
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(first);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        {
            ComponentRegistry::Override fake(
                kCustomerComponent, fakes::forwarding<NullStampCustomer>(kCustomerComponent));
            form->EditCustomer(second);
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QCOMPARE(textOf(form, "TXT_CUSTOMERNAME"), QStringLiteral("次の顧客"));
        QCOMPARE(textOf(form, "TXT_MADEDATE"), QStringLiteral("2026/03/05 14:30:00"));
        QCOMPARE(textOf(form, "TXT_LASTDATE"), QStringLiteral("2026/03/01 9:05:07"));
        QCOMPARE(form->CustomerID, second);
    }

    // The close box destroys the dialog once the caller has read its ID; the
    // next use creates it afresh, reads the rights again and still answers
    // the ID.
    void closeBoxDestroys()
    {
        const qint32 id = seed();
        QPointer<FormEditCustomer> form = FormEditCustomer::instance();
        QVERIFY(control(form, "TXT_CUSTOMERNAME")->isEnabled());
        form->EditCustomer(id);
        QVERIFY(!execWith(form, [](QDialog* d) { d->close(); }));
        QVERIFY(form);
        QCOMPARE(form->CustomerID, id);
        QTRY_VERIFY(form.isNull());

        m_db->grant(0x08);
        FormEditCustomer* fresh = FormEditCustomer::instance();
        QVERIFY(!control(fresh, "TXT_CUSTOMERNAME")->isEnabled());
        // The ID kept its value through the close box.
        QCOMPARE(fresh->CustomerID, id);
        QVERIFY(MessageBox::takeRecords().isEmpty());
    }
};

QTEST_MAIN(TestEditCustomer)
#include "tst_editcustomer.moc"
