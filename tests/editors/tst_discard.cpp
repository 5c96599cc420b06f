// The record editors ask before typed changes are thrown away by Escape,
// BTN_CANCEL or the close box; an editor showing what it was filled with
// closes at once, as does the availability check.

#include "EditorTestSupport.h"
#include "FormChkStock.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"

#include <QComboBox>
#include <QPointer>

using namespace velmora;
using namespace velmora::test;

namespace {

enum class Gesture { Escape, Cancel, CloseBox };
enum class Change { None, TakenBack, Kept };

void end(QDialog* dialog, Gesture gesture)
{
    switch (gesture) {
    case Gesture::Escape:
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        break;
    case Gesture::Cancel:
        click(dialog, "BTN_CANCEL");
        break;
    case Gesture::CloseBox:
        dialog->close();
        break;
    }
}

QString valueOf(QWidget* dialog, const QString& name)
{
    QWidget* w = dialog->findChild<QWidget*>(name);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w))
        return text->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    return QStringLiteral("<missing %1>").arg(name);
}

} // namespace

Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(velmora::MsgAnswer)

class TestDiscard : public EditorSuite {
    Q_OBJECT

private Q_SLOTS:
    void onlyChangesAreQuestioned_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<Change>("change");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        const std::pair<const char*, Gesture> gestures[] = {{"Escape", Gesture::Escape},
                                                            {"BTN_CANCEL", Gesture::Cancel},
                                                            {"close box", Gesture::CloseBox}};
        for (const auto& [name, gesture] : gestures) {
            QTest::addRow("%s, untouched", name)
                << gesture << Change::None << MsgAnswer::No << false << true;
            QTest::addRow("%s, typed and taken back", name)
                << gesture << Change::TakenBack << MsgAnswer::No << false << true;
            QTest::addRow("%s, changed, back to the editor", name)
                << gesture << Change::Kept << MsgAnswer::No << true << false;
            QTest::addRow("%s, changed, discarded", name)
                << gesture << Change::Kept << MsgAnswer::Yes << true << true;
        }
    }
    // The question, its default going back to the editor, comes only when a
    // box differs from what the editor showed; going back keeps the typing,
    // discarding saves nothing.
    void onlyChangesAreQuestioned()
    {
        QFETCH(Gesture, gesture);
        QFETCH(Change, change);
        QFETCH(MsgAnswer, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        const qint32 id =
            m_db->customer()->AddCustomer(QStringLiteral("山田商事"), {}, {},
                                          QStringLiteral("東京都"), {}, {}, QStringLiteral("月末"));
        const QVariant before = m_db->customer()->GetCustomer(id).lastDate;
        QPointer<FormEditCustomer> form = FormEditCustomer::instance();
        form->EditCustomer(id);
        bool stillOpen = false;
        QString memo;
        QList<MessageRecord> shown;
        execWith(form, [&](QDialog* d) {
            auto* box = control<QLineEdit>(d, "TXT_MEMO");
            box->setFocus();
            box->end(false);
            if (change != Change::None)
                typeText(box, QStringLiteral("払い"));
            if (change == Change::TakenBack) {
                QTest::keyClick(box, Qt::Key_Backspace);
                QTest::keyClick(box, Qt::Key_Backspace);
            }
            MessageBox::queueAnswer(answer);
            end(d, gesture);
            shown = MessageBox::takeRecords();
            stillOpen = d->isVisible();
            memo = box->text();
        });
        MessageBox::clear();
        QCOMPARE(shown.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(shown[0].text, QStringLiteral("変更を破棄しますか？"));
            QCOMPARE(shown[0].title, QStringLiteral("変更の破棄"));
            QCOMPARE(shown[0].buttons, MsgButtons::YesNo);
            QCOMPARE(shown[0].defaultAnswer, MsgAnswer::No);
        }
        QCOMPARE(!stillOpen, closed);
        if (!closed) // nothing typed is lost
            QCOMPARE(memo, QStringLiteral("月末払い"));
        // The close box still destroys the editor once it has closed.
        if (gesture == Gesture::CloseBox && closed)
            QTRY_VERIFY(form.isNull());
        else
            QVERIFY(form && !form->isDiscarded());
        const CustomerRecord after = m_db->customer()->GetCustomer(id);
        QCOMPARE(after.memo.toString(), QStringLiteral("月末"));
        QCOMPARE(after.lastDate, before);
    }

    void everyEditorAsks_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("newRecord");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed"); // empty: choose the other product
        QTest::newRow("customer, address lines") << "customer" << false << "TXT_ADDRESS"
                                                 << "\n2階";
        QTest::newRow("customer, new record") << "customer" << true << "TXT_CUSTOMERNAME"
                                              << "新しい顧客";
        QTest::newRow("product, name") << "product" << false << "TXT_PRODUCTNAME"
                                       << "（赤）";
        QTest::newRow("stock, quantity") << "stock" << false << "TXT_NUMBER"
                                         << "0";
        QTest::newRow("stock, product chosen") << "stock" << false << "COMBO_PRODUCT"
                                               << "";
    }
    void everyEditorAsks()
    {
        QFETCH(QString, editor);
        QFETCH(bool, newRecord);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        auto product = m_db->product();
        const qint32 pen =
            product->AddProduct(QStringLiteral("ボールペン"), {}, QStringLiteral("120"), {});
        product->AddProduct(QStringLiteral("鉛筆"), {}, QStringLiteral("50"), {});
        EditorDialog* dialog = nullptr;
        if (editor == QLatin1String("customer")) {
            auto* form = FormEditCustomer::instance();
            if (newRecord)
                form->NewCustomer();
            else
                form->EditCustomer(m_db->customer()->AddCustomer(
                    QStringLiteral("山田商事"), {}, {}, QStringLiteral("東京都"), {}, {}, {}));
            dialog = form;
        } else if (editor == QLatin1String("product")) {
            FormEditProduct::instance()->EditProduct(pen);
            dialog = FormEditProduct::instance();
        } else {
            FormEditStock::instance()->EditStock(
                product->AddStock(QStringLiteral("2026/04/01"), pen, QStringLiteral("5"), {}));
            dialog = FormEditStock::instance();
        }
        const QString filled = valueOf(dialog, box);
        QString changed;
        QList<MessageRecord> afterNo;
        bool openAfterNo = false;
        const bool leftOpen = execWith(dialog, [&](QDialog* d) {
            QWidget* w = d->findChild<QWidget*>(box);
            w->setFocus();
            if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
            else
                typeText(w, typed);
            changed = valueOf(d, box);
            MessageBox::queueAnswer(MsgAnswer::No);
            QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
            afterNo = MessageBox::takeRecords();
            openAfterNo = d->isVisible();
            MessageBox::queueAnswer(MsgAnswer::Yes);
            QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
        });
        QVERIFY(changed != filled);
        QCOMPARE(afterNo.size(), 1);
        QVERIFY(openAfterNo);
        QVERIFY(!leftOpen);
        QCOMPARE(MessageBox::takeRecords().size(), 1);
    }

    // Looking up the availability is no editing: its typed quantity goes
    // with Escape without a question.
    void availabilityCheckClosesAtOnce()
    {
        FormChkStock* check = FormChkStock::instance();
        bool looked = false;
        bool leftOpen = true;
        whenModal(
            [&looked](QDialog* d) {
                typeInto(d, "TXT_NUM", QStringLiteral("12"));
                QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
                looked = true;
            },
            &leftOpen);
        check->ShowWindow(1, QStringLiteral("ボールペン"));
        QVERIFY(looked);
        QVERIFY(!leftOpen);
        QVERIFY(MessageBox::takeRecords().isEmpty());
    }
};

QTEST_MAIN(TestDiscard)
#include "tst_discard.moc"
