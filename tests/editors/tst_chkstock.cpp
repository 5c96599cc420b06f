#include "Design.h"
#include "EditorTestSupport.h"
#include "FormChkStock.h"

#include <QLabel>
#include <QPointer>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kInvalid = QStringLiteral("入力された数量が不正です");
const QString kNever = QStringLiteral("入庫予定にそれだけの数量の予定はありません");

QString answer(QWidget* d)
{
    return control<QPlainTextEdit>(d, "TXT_DATE")->toPlainText();
}

QString on(const char* date)
{
    return QString::fromLatin1(date) + QStringLiteral("に指定された数量が揃います");
}

class FailingCheck : public fakes::ForwardingProduct {
public:
    using fakes::ForwardingProduct::ForwardingProduct;
    QVariant CheckStock(qint32, qint32) override
    {
        throw ComponentError(QStringLiteral("在庫を計算できません"));
    }
};

} // namespace

class TestChkStock : public EditorSuite {
    Q_OBJECT

    qint32 m_product = 0;

private Q_SLOTS:
    // Nothing on hand today (2026/03/01); receipts of 2 scheduled for 03/10
    // and of 2 more for 03/20.
    void init()
    {
        EditorSuite::init();
        auto product = m_db->product();
        m_product =
            product->AddProduct(QStringLiteral("封筒 長形3号"), {}, QStringLiteral("300"), {});
        product->AddStock(QStringLiteral("2026/03/20"), m_product, QStringLiteral("2"), {});
        product->AddStock(QStringLiteral("2026/03/10"), m_product, QStringLiteral("2"), {});
    }

    void layout()
    {
        FormChkStock* form = FormChkStock::instance();
        QCOMPARE(form->objectName(), QStringLiteral("FormChkStock"));
        QCOMPARE(form->windowTitle(), QStringLiteral("在庫の確認"));
        QCOMPARE(form->size(), design::clientSize(form, 3420, 4275));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(form->windowFlags() & Qt::WindowMinMaxButtonsHint));
        const struct {
            const char* name;
            QRect twips;
        } places[] = {
            {"LABEL_PRODUCT", {120, 120, 3135, 375}}, {"TXT_NUM", {0, 720, 1335, 375}},
            {"Label2", {1440, 840, 1935, 255}},       {"BTN_CALC", {2040, 1200, 1215, 375}},
            {"TXT_DATE", {0, 1680, 3255, 1695}},      {"BTN_CLOSE", {2040, 3600, 1335, 495}}};
        for (const auto& p : places) {
            QWidget* w = control(form, p.name);
            QVERIFY2(w, p.name);
            QCOMPARE(w->geometry(),
                     QRect(design::px(w, p.twips.x()), design::px(w, p.twips.y()),
                           design::px(w, p.twips.width()), design::px(w, p.twips.height())));
        }
        QCOMPARE(control<QLabel>(form, "Label2")->text(), QStringLiteral("個の出荷ができる日付"));
        QVERIFY(control<QLabel>(form, "LABEL_PRODUCT")->wordWrap());
        QVERIFY(box(form, "TXT_NUM")->alignment() & Qt::AlignRight);
        QCOMPARE(control<QPushButton>(form, "BTN_CALC")->text(), QStringLiteral("計算"));
        QCOMPARE(control<QPushButton>(form, "BTN_CLOSE")->text(), QStringLiteral("閉じる"));
        QVERIFY(control<QPushButton>(form, "BTN_CLOSE")->isDefault());
    }

    void quantity_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero: on hand today") << "0" << on("2026/03/01");
        QTest::newRow("negative") << "-5" << on("2026/03/01");
        QTest::newRow("first receipt") << "2" << on("2026/03/10");
        QTest::newRow("half rounds down to even") << "2.5" << on("2026/03/10");
        QTest::newRow("half rounds up to even") << "3.5" << on("2026/03/20");
        QTest::newRow("both receipts") << "4" << on("2026/03/20");
        QTest::newRow("blanks around") << " 3 " << on("2026/03/20");
        QTest::newRow("thousands separator") << "1,000" << kNever;
        QTest::newRow("exponent") << "5e0" << kNever;
    }
    // The quantity as the conversions read it reaches CheckStock; the answer
    // is the date in short form, or the sentence for never.
    void quantity()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QString result, label;
        whenModal([&](QDialog* d) {
            label = control<QLabel>(d, "LABEL_PRODUCT")->text();
            typeInto(d, "TXT_NUM", typed);
            click(d, "BTN_CALC");
            result = answer(d);
            click(d, "BTN_CLOSE");
        });
        FormChkStock::instance()->ShowWindow(m_product, QStringLiteral("封筒 長形3号"));
        QCOMPARE(label, QStringLiteral("封筒 長形3号"));
        QCOMPARE(result, expected);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(FormChkStock::instance()->PRODUCTID, m_product);
    }

    void invalidQuantity_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("sign after") << "1-";
        QTest::newRow("above 32 bits") << "2147483648";
        QTest::newRow("below 32 bits") << "-2147483649";
        QTest::newRow("far out") << "1e20";
    }
    // No call is made; the earlier answer stays.
    void invalidQuantity()
    {
        QFETCH(QString, typed);
        QString before, after;
        QList<MessageRecord> shown;
        whenModal([&](QDialog* d) {
            click(d, "BTN_CALC");
            before = answer(d);
            typeInto(d, "TXT_NUM", typed);
            click(d, "BTN_CALC");
            shown = MessageBox::takeRecords();
            after = answer(d);
            click(d, "BTN_CLOSE");
        });
        FormChkStock::instance()->ShowWindow(m_product, QStringLiteral("封筒"));
        QCOMPARE(before, on("2026/03/01"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, kInvalid);
        QCOMPARE(shown[0].title, QStringLiteral("VelmoraUI"));
        QCOMPARE(shown[0].buttons, MsgButtons::Ok);
        QCOMPARE(after, before);
    }

    void serverFailureKeepsAnswer()
    {
        QString before, after;
        QList<MessageRecord> shown;
        whenModal([&](QDialog* d) {
            click(d, "BTN_CALC");
            before = answer(d);
            ComponentRegistry::Override fake(kProductComponent,
                                             fakes::forwarding<FailingCheck>(kProductComponent));
            click(d, "BTN_CALC");
            shown = MessageBox::takeRecords();
            after = answer(d);
            click(d, "BTN_CLOSE");
        });
        FormChkStock::instance()->ShowWindow(m_product, QStringLiteral("封筒"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("在庫の調査"));
        QCOMPARE(shown[0].text, QStringLiteral("在庫を計算できません"));
        QCOMPARE(after, before);
        QVERIFY(!before.isEmpty());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    // Enter and Escape in the quantity box close the dialog without a
    // calculation; each ShowWindow starts again from "0" and no answer.
    void keys()
    {
        QFETCH(int, key);
        FormChkStock* form = FormChkStock::instance();
        bool leftOpen = true;
        whenModal(
            [&](QDialog* d) {
                click(d, "BTN_CALC");
                typeInto(d, "TXT_NUM", QStringLiteral("4"));
            },
            &leftOpen);
        form->ShowWindow(m_product, QStringLiteral("封筒"));
        QVERIFY(leftOpen); // the first use ends by the helper
        QString num, date;
        QWidget* focused = nullptr;
        whenModal(
            [&](QDialog* d) {
                focused = d->focusWidget();
                num = box(d, "TXT_NUM")->text();
                date = answer(d);
                QTest::keyClick(box(d, "TXT_NUM"), Qt::Key(key));
            },
            &leftOpen);
        form->ShowWindow(m_product, QStringLiteral("封筒"));
        QVERIFY(!leftOpen);
        QCOMPARE(focused, control(form, "TXT_NUM"));
        QCOMPARE(num, QStringLiteral("0"));
        QCOMPARE(date, QString());
        QCOMPARE(answer(form), QString());
        QCOMPARE(FormChkStock::instance(), form);
    }

    // The close box ends the dialog too; the next use gets a new one.
    void closeBox()
    {
        QPointer<FormChkStock> form = FormChkStock::instance();
        bool leftOpen = true;
        whenModal([](QDialog* d) { d->close(); }, &leftOpen);
        form->ShowWindow(m_product, QStringLiteral("封筒"));
        QVERIFY(!leftOpen);
        QTRY_VERIFY(form.isNull());
        QVERIFY(FormChkStock::instance());
    }
};

QTEST_MAIN(TestChkStock)
#include "tst_chkstock.moc"
