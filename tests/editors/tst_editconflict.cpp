// OK of an editor whose record another user changed meanwhile: merged when
// the two changes do not meet, else the user decides in a message box that
// names who changed what; nothing unseen is ever overwritten.

#include "EditorTestSupport.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "StatusNotice.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

using namespace velmora;
using namespace velmora::test;

namespace {
const QString kOther = otherLogin(QStringLiteral("suzuki"));
enum Choice { TakeTheirs = 0, SaveMine = 1, Back = 2, Unasked = -1 };
} // namespace

class TestEditConflict : public QObject {
    Q_OBJECT

    std::unique_ptr<EditorDatabase> m_db;
    std::shared_ptr<Database> m_other;

    CustomerRecord stored(qint32 id) { return m_db->customer()->GetCustomer(id); }
    qint32 seedCustomer()
    {
        return m_db->customer()->AddCustomer(
            QStringLiteral("山田商事"), QStringLiteral("やまだ"), QStringLiteral("100-0001"),
            QStringLiteral("千代田区1"), QStringLiteral("03-1111-2222"), {}, {});
    }
    // The other user, on a connection of their own, as the plain call.
    void theyChangeCustomer(qint32 id, const QString& address, const QString& telephone)
    {
        SqlCustomer(m_other).UpdateCustomer(id, QStringLiteral("山田商事"),
                                            QStringLiteral("やまだ"), QStringLiteral("100-0001"),
                                            address, telephone, {}, {});
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_REQUIRE_ENGINE();
        prepareEditorSuite();
    }
    void init()
    {
        m_db = std::make_unique<EditorDatabase>();
        m_other = m_db->as(kOther, Rights::Creator);
        MessageBox::clear();
        StatusNotice::takePosted();
    }
    void cleanup()
    {
        destroyAllDialogs();
        m_other.reset();
        m_db.reset();
    }

    // They change the address, I the telephone: both stay, and the status
    // bar says what came from them.
    void separateFieldsAreMerged()
    {
        const qint32 id = seedCustomer();
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        const bool open = execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_TELEPHONE", QStringLiteral("03-9999-0000"));
            theyChangeCustomer(id, QStringLiteral("港区2"), QStringLiteral("03-1111-2222"));
            click(d, "BTN_OK");
        });
        QVERIFY(!open);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        const CustomerRecord c = stored(id);
        QCOMPARE(c.address.toString(), QStringLiteral("港区2"));
        QCOMPARE(c.telephone.toString(), QStringLiteral("03-9999-0000"));
        QCOMPARE(StatusNotice::takePosted(),
                 QStringList{QStringLiteral("他の利用者の変更（住所）と合わせて保存しました")});
    }

    // Both change the address: the box names them, when, and both values,
    // and each answer does what it says.
    void sameFieldIsTheUsersChoice_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("stillOpen");
        QTest::addColumn<QString>("storedAddress");
        QTest::addColumn<QString>("shownAddress");
        QTest::newRow("default: back to the editor") << int(Unasked) << true << "港区2"
                                                     << "渋谷区3";
        QTest::newRow("take theirs") << int(TakeTheirs) << true << "港区2"
                                     << "港区2";
        QTest::newRow("save mine over theirs") << int(SaveMine) << false << "渋谷区3"
                                               << "渋谷区3";
    }
    void sameFieldIsTheUsersChoice()
    {
        QFETCH(int, choice);
        QFETCH(bool, stillOpen);
        QFETCH(QString, storedAddress);
        QFETCH(QString, shownAddress);

        const qint32 id = seedCustomer();
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 1), QTime(14, 5)));
        if (choice != Unasked)
            MessageBox::queueChoice(choice);
        QString shown, telephone, lastUser;
        const bool open = execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_ADDRESS", QStringLiteral("渋谷区3"));
            typeInto(d, "TXT_TELEPHONE", QStringLiteral("03-9999-0000"));
            theyChangeCustomer(id, QStringLiteral("港区2"), QStringLiteral("03-1111-2222"));
            click(d, "BTN_OK");
            shown = control<QPlainTextEdit>(d, "TXT_ADDRESS")->toPlainText();
            telephone = box(d, "TXT_TELEPHONE")->text();
            lastUser = box(d, "TXT_LASTUSER")->text();
        });
        QCOMPARE(open, stillOpen);
        const QList<MessageRecord> boxes = MessageBox::takeRecords();
        QCOMPARE(boxes.size(), 1);
        const MessageRecord& asked = boxes.first();
        QCOMPARE(asked.buttons, MsgButtons::Choices);
        QCOMPARE(asked.choices.size(), 3);
        // The default never overwrites.
        QCOMPARE(asked.choices.value(asked.defaultChoice), QStringLiteral("編集に戻る"));
        for (const QString& part :
             {QStringLiteral("この顧客は 2026/03/01 14:05 に ") + kOther + QStringLiteral("さん"),
              QStringLiteral("住所"), QStringLiteral("港区2"), QStringLiteral("渋谷区3")})
            QVERIFY2(asked.text.contains(part), qPrintable(asked.text));
        QVERIFY2(!asked.text.contains(QStringLiteral("電話番号")), qPrintable(asked.text));

        QCOMPARE(stored(id).address.toString(), storedAddress);
        if (stillOpen) {
            QCOMPARE(shown, shownAddress);
            // My other change stays in the box.
            QCOMPARE(telephone, QStringLiteral("03-9999-0000"));
        } else {
            QCOMPARE(stored(id).telephone.toString(), QStringLiteral("03-9999-0000"));
        }
        if (choice == TakeTheirs)
            QCOMPARE(lastUser, kOther);
    }

    // After taking theirs, OK saves over what is now seen, without asking.
    void takingTheirsThenOkSaves()
    {
        const qint32 id = seedCustomer();
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        MessageBox::queueChoice(TakeTheirs);
        const bool open = execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_ADDRESS", QStringLiteral("渋谷区3"));
            theyChangeCustomer(id, QStringLiteral("港区2"), QStringLiteral("03-1111-2222"));
            click(d, "BTN_OK");
            typeInto(d, "TXT_MEMO", QStringLiteral("確認済み"));
            click(d, "BTN_OK");
        });
        QVERIFY(!open);
        QCOMPARE(MessageBox::takeRecords().size(), 1);
        const CustomerRecord c = stored(id);
        QCOMPARE(c.address.toString(), QStringLiteral("港区2"));
        QCOMPARE(c.memo.toString(), QStringLiteral("確認済み"));
    }

    // The editor says at once, inside itself, that someone else changed
    // its record; saving then merges as usual.
    void openEditorIsTold()
    {
        const qint32 id = seedCustomer();
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 1), QTime(14, 5)));
        QString notice;
        const bool open = execWith(form, [&](QDialog* d) {
            theyChangeCustomer(id, QStringLiteral("港区2"), QStringLiteral("03-1111-2222"));
            auto* label = d->findChild<QLabel*>(QStringLiteral("LBL_NOTICE"));
            QTRY_VERIFY_WITH_TIMEOUT(label && label->isVisible(), 10000);
            notice = label->text();
            QVERIFY(MessageBox::takeRecords().isEmpty());
        });
        QVERIFY(open);
        QCOMPARE(notice, QStringLiteral("この顧客は 14:05 に ") + kOther +
                             QStringLiteral("さんが変更しました"));
    }

    // A record deleted meanwhile is never merged into silently.
    void deletedMeanwhileAsks()
    {
        const qint32 id = seedCustomer();
        FormEditCustomer* form = FormEditCustomer::instance();
        form->EditCustomer(id);
        const bool open = execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_TELEPHONE", QStringLiteral("03-9999-0000"));
            SqlCustomer(m_other).DeleteCustomer(id);
            click(d, "BTN_OK");
        });
        QVERIFY(open);
        const QList<MessageRecord> boxes = MessageBox::takeRecords();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.contains(kOther + QStringLiteral("さんが削除しました")),
                 qPrintable(boxes.first().text));
        QCOMPARE(stored(id).telephone.toString(), QStringLiteral("03-1111-2222"));
    }

    void productFieldsMerge()
    {
        const qint32 id = m_db->product()->AddProduct(
            QStringLiteral("ボールペン"), QStringLiteral("ぼーるぺん"), QStringLiteral("120"), {});
        FormEditProduct* form = FormEditProduct::instance();
        form->EditProduct(id);
        const bool open = execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_MEMO", QStringLiteral("新色"));
            SqlProduct(m_other).UpdateProduct(id, QStringLiteral("ボールペン"),
                                              QStringLiteral("ぼーるぺん"), QStringLiteral("150"),
                                              {});
            click(d, "BTN_OK");
        });
        QVERIFY(!open);
        const ProductRecord saved = m_db->product()->GetProduct(id);
        QCOMPARE(saved.price.toLongLong(), 150);
        QCOMPARE(saved.memo.toString(), QStringLiteral("新色"));
        QCOMPARE(StatusNotice::takePosted(),
                 QStringList{QStringLiteral("他の利用者の変更（価格）と合わせて保存しました")});
    }

    // A receipt confirmed meanwhile, or its quantity changed by both.
    void movementConflicts_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("said");
        QTest::newRow("both change the quantity") << false << "数量";
        QTest::newRow("confirmed meanwhile") << true << "入庫施行しました";
    }
    void movementConflicts()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, said);
        const qint32 product = m_db->product()->AddProduct(
            QStringLiteral("ボールペン"), QStringLiteral("ぼーるぺん"), QStringLiteral("120"), {});
        const qint32 id = m_db->product()->AddStock(QStringLiteral("2026/03/10"), product,
                                                    QStringLiteral("10"), {});
        FormEditStock* form = FormEditStock::instance();
        form->EditStock(id);
        const bool open = execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_NUMBER", QStringLiteral("11"));
            SqlProduct theirs(m_other);
            if (confirm)
                theirs.ConfirmStock(id);
            else
                theirs.UpdateStock(id, QStringLiteral("2026/03/10"), product, QStringLiteral("12"),
                                   {});
            click(d, "BTN_OK");
        });
        QVERIFY(open);
        const QList<MessageRecord> boxes = MessageBox::takeRecords();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.contains(said), qPrintable(boxes.first().text));
        QCOMPARE(m_db->product()->GetStock(id).number.toInt(), confirm ? 10 : 12);
    }
};

QTEST_MAIN(TestEditConflict)
#include "tst_editconflict.moc"
