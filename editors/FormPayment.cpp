/*
 * Registers one incoming payment in a dialog made afresh for each call. enter() builds it, fill()
 * sets today's date and the customer list, and OK passes the entries to AddPayment and keeps the
 * new ID in PaymentID. A refused entry leaves the dialog open, and enter() returns the ID or -1
 * once it closes.
 */
#include "FormPayment.h"

#include "ComponentRegistry.h"
#include "Design.h"
#include "Guarded.h"
#include "MessageBox.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace velmora {

namespace {
const QString kTitle = QStringLiteral("入金の登録エラー");

// The customers not deleted, by name, into `combo`, `select` chosen.
void fillCustomers(QComboBox* combo, qint32 select)
{
    // Emptied before the list is fetched: if that fails, no customer is selected and OK refuses.
    combo->clear();
    std::unique_ptr<RowSet> list = CreateObject<ICustomer>(kCustomerComponent)->GetCustomerList();
    const int id = list->columnIndex(QStringLiteral("ID"));
    const int name = list->columnIndex(QStringLiteral("NAME"));
    const int deleted = list->columnIndex(QStringLiteral("DELETEDFLAG"));
    for (int p = 0; p < list->RecordCount(); ++p) {
        // A null flag converts to false, so such a customer is listed.
        if (list->value(p, deleted).toBool())
            continue;
        const qint32 customer = list->value(p, id).toInt();
        // The label shows ID and name, which tells customers of the same name apart; the ID is
        // also the item's data, read back on OK.
        combo->addItem(QStringLiteral("%1 %2").arg(customer).arg(list->value(p, name).toString()),
                       customer);
    }
    // Also undoes the combo's own choice of its first item: an ID not in the list gives -1, so
    // nobody is preselected.
    combo->setCurrentIndex(combo->findData(select));
}
} // namespace

FormPayment::FormPayment()
    : EditorDialog(QStringLiteral("FormPayment"), QStringLiteral("入金－［登録］"), Frame::Fixed,
                   6600, 3300)
{
    addLabel(QStringLiteral("入金日"), 120, 240);
    TXT_DATE = addTextBox(QStringLiteral("TXT_DATE"), 1440, 120, 1935, 375);
    addLabel(QStringLiteral("顧客"), 120, 720);
    COMBO_CUSTOMER = new QComboBox(this);
    COMBO_CUSTOMER->setObjectName(QStringLiteral("COMBO_CUSTOMER"));
    design::place(COMBO_CUSTOMER, 1440, 600, 5000, 300);
    addLabel(QStringLiteral("入金額"), 120, 1200);
    TXT_AMOUNT = addTextBox(QStringLiteral("TXT_AMOUNT"), 1440, 1080, 1935, 375);
    addLabel(QStringLiteral("種類"), 3600, 1200, 700);
    COMBO_KIND = new QComboBox(this);
    COMBO_KIND->setObjectName(QStringLiteral("COMBO_KIND"));
    // The index of the chosen item is what AddPayment receives as the kind, so the items must keep
    // the order of paymentKinds().
    COMBO_KIND->addItems(ISales::paymentKinds());
    design::place(COMBO_KIND, 4320, 1080, 2100, 300);
    addLabel(QStringLiteral("摘要"), 120, 1680);
    TXT_MEMO = addTextBox(QStringLiteral("TXT_MEMO"), 1440, 1560, 5000, 375);
    BTN_OK = addButton(QStringLiteral("BTN_OK"), QStringLiteral("&OK"), 1440, 2400, 1935, 495);
    BTN_CANCEL = addButton(QStringLiteral("BTN_CANCEL"), QStringLiteral("キャンセル"), 3600, 2400,
                           1935, 495);
    setTabOrder({TXT_DATE, COMBO_CUSTOMER, TXT_AMOUNT, COMBO_KIND, TXT_MEMO, BTN_OK, BTN_CANCEL});
    BTN_OK->setDefault(true);
    connect(BTN_OK, &QPushButton::clicked, this, &FormPayment::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &FormPayment::cancelEdit);
    askBeforeDiscarding();
}

void FormPayment::fill(qint32 customerId)
{
    TXT_DATE->setText(QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    TXT_AMOUNT->clear();
    TXT_MEMO->clear();
    COMBO_KIND->setCurrentIndex(0);
    guarded(this, kTitle, [&] { fillCustomers(COMBO_CUSTOMER, customerId); });
}

void FormPayment::BTN_OK_Click()
{
    if (COMBO_CUSTOMER->currentIndex() < 0) {
        MessageBox::error(this, QStringLiteral("顧客を指定してください"), kTitle);
        return;
    }
    // If AddPayment throws, the assignment does not happen: PaymentID stays -1 and the dialog
    // stays open.
    if (guarded(this, kTitle, [&] {
            PaymentID =
                CreateObject<ISales>(kSalesComponent)
                    ->AddPayment(COMBO_CUSTOMER->currentData().toInt(), TXT_DATE->text(),
                                 TXT_AMOUNT->text(), COMBO_KIND->currentIndex(), TXT_MEMO->text());
        }))
        accept();
}

qint32 FormPayment::enter(QWidget* parent, qint32 customerId)
{
    Q_UNUSED(parent);
    // Held by a QPointer because the dialog may be destroyed while exec() runs; the pointer is
    // then null and the test below returns -1.
    QPointer<FormPayment> dialog(new FormPayment());
    dialog->fill(customerId);
    dialog->exec();
    if (!dialog)
        return -1;
    // Copied before the dialog is given up. After Cancel it still holds its starting value, -1.
    const qint32 id = dialog->PaymentID;
    dialog->deleteLater();
    return id;
}

} // namespace velmora
