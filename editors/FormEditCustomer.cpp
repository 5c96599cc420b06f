#include "FormEditCustomer.h"

#include "BillDay.h"
#include "ComponentError.h"
#include "ComponentRegistry.h"
#include "FormHistory.h"
#include "Guarded.h"
#include "Rights.h"
#include "SeenRecord.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace velmora {

namespace {
const QString kEditTitle = QStringLiteral("顧客の編集エラー");
const QString kUpdateTitle = QStringLiteral("顧客の更新エラー");
const QString kSetupTitle = QStringLiteral("顧客編集の環境設定エラー");

// Rights that may change a customer.
constexpr qint32 kEditMask = Rights::ChangeCustomer;
} // namespace

namespace {
// The ID outlives the dialog that the close box destroyed: a caller may read
// it from the next instance.
qint32 s_keptId = -1;
} // namespace

FormEditCustomer* FormEditCustomer::instance()
{
    static QPointer<FormEditCustomer> dialog;
    return reusedEditor(dialog, &FormEditCustomer::CustomerID, s_keptId,
                        [] { return new FormEditCustomer(); });
}

FormEditCustomer::~FormEditCustomer()
{
    s_keptId = CustomerID;
}

FormEditCustomer::FormEditCustomer()
    : EditorDialog(QStringLiteral("FormEditCustomer"), QStringLiteral("顧客情報－［編集］"),
                   Frame::Fixed, 7260, 5865)
{
    addLabel(QStringLiteral("顧客番号"), 120, 240);
    TXT_ID = addTextBox(QStringLiteral("TXT_ID"), 1680, 120, 1935, 375);
    addLabel(QStringLiteral("よみがな"), 120, 720);
    TXT_YOMIGANA = addTextBox(QStringLiteral("TXT_YOMIGANA"), 1680, 600, 1935, 375);
    addLabel(QStringLiteral("顧客名"), 3840, 720, 735);
    TXT_CUSTOMERNAME = addTextBox(QStringLiteral("TXT_CUSTOMERNAME"), 4920, 600, 2175, 375);
    addLabel(QStringLiteral("郵便番号"), 120, 1200);
    TXT_ZIP = addTextBox(QStringLiteral("TXT_ZIP"), 1680, 1080, 1935, 375);
    addLabel(QStringLiteral("住所"), 120, 1680);
    TXT_ADDRESS = addMultiLineBox(QStringLiteral("TXT_ADDRESS"), 1680, 1560, 5415, 855);
    addLabel(QStringLiteral("電話番号"), 120, 2640);
    TXT_TELEPHONE = addTextBox(QStringLiteral("TXT_TELEPHONE"), 1680, 2520, 1935, 375);
    addLabel(QStringLiteral("FAX番号"), 3840, 2640);
    TXT_FAX = addTextBox(QStringLiteral("TXT_FAX"), 5160, 2520, 1935, 375);
    addLabel(QStringLiteral("摘要"), 120, 3120);
    TXT_MEMO = addTextBox(QStringLiteral("TXT_MEMO"), 1680, 3000, 5415, 375);
    addLabel(QStringLiteral("作成者"), 120, 4080);
    TXT_MADEUSER = addTextBox(QStringLiteral("TXT_MADEUSER"), 1680, 3960, 1935, 375);
    addLabel(QStringLiteral("作成日時"), 3840, 4080);
    TXT_MADEDATE = addTextBox(QStringLiteral("TXT_MADEDATE"), 5160, 3960, 1935, 375);
    addLabel(QStringLiteral("請求書の締め日"), 120, 3600, 1455);
    TXT_BILLDAY = addTextBox(QStringLiteral("TXT_BILLDAY"), 1680, 3480, 1935, 375);
    addLabel(QStringLiteral("最終更新者"), 120, 4560);
    TXT_LASTUSER = addTextBox(QStringLiteral("TXT_LASTUSER"), 1680, 4440, 1935, 375);
    addLabel(QStringLiteral("最終更新日"), 3840, 4560);
    TXT_LASTDATE = addTextBox(QStringLiteral("TXT_LASTDATE"), 5160, 4440, 1935, 375);
    BTN_OK = addButton(QStringLiteral("BTN_OK"), QStringLiteral("&OK"), 1523, 5160, 1935, 495);
    BTN_CANCEL = addButton(QStringLiteral("BTN_CANCEL"), QStringLiteral("キャンセル"), 3803, 5160,
                           1935, 495);

    // The record's changes, for a record that is stored.
    BTN_HISTORY =
        addButton(QStringLiteral("BTN_HISTORY"), QStringLiteral("履歴"), 120, 5160, 1215, 495);
    connect(BTN_HISTORY, &QPushButton::clicked, this, [this] {
        FormHistory::of(this)->ShowHistory(QStringLiteral("CUSTOMER"), CustomerID, kEditTitle);
    });

    setTabOrder({TXT_ID, TXT_YOMIGANA, TXT_CUSTOMERNAME, TXT_ZIP, TXT_ADDRESS, TXT_TELEPHONE,
                 TXT_FAX, TXT_MEMO, TXT_MADEUSER, TXT_MADEDATE, TXT_BILLDAY, TXT_LASTUSER,
                 TXT_LASTDATE, BTN_OK, BTN_CANCEL, BTN_HISTORY});
    BTN_OK->setDefault(true);
    connect(BTN_OK, &QPushButton::clicked, this, &FormEditCustomer::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &FormEditCustomer::cancelEdit);
    askBeforeDiscarding();

    for (QLineEdit* box :
         {TXT_ID, TXT_MADEUSER, TXT_MADEDATE, TXT_BILLDAY, TXT_LASTUSER, TXT_LASTDATE})
        box->setEnabled(false);

    m_rights = editor::readRights(this, kSetupTitle);
    const bool e = (m_rights & kEditMask) != 0;
    for (QWidget* box :
         std::initializer_list<QWidget*>{TXT_YOMIGANA, TXT_CUSTOMERNAME, TXT_ZIP, TXT_ADDRESS,
                                         TXT_TELEPHONE, TXT_FAX, TXT_MEMO})
        box->setEnabled(e);
    // Editable for exactly the users whose closing day the server accepts.
    TXT_BILLDAY->setEnabled((m_rights & Rights::SetBillDay) != 0);

    auto line = [this](const QString& column, const QString& label, QLineEdit* box) {
        return SeenRecord::Field{column,
                                 label,
                                 [box] { return box->text(); },
                                 [box](const QString& text) { box->setText(text); },
                                 {},
                                 [this] { return TXT_CUSTOMERNAME->isEnabled(); }};
    };
    m_seen = std::make_unique<SeenRecord>(
        QStringLiteral("この顧客"),
        QList<SeenRecord::Field>{
            line(QStringLiteral("NAME"), QStringLiteral("顧客名"), TXT_CUSTOMERNAME),
            line(QStringLiteral("YOMIGANA"), QStringLiteral("読み仮名"), TXT_YOMIGANA),
            line(QStringLiteral("ZIP"), QStringLiteral("郵便番号"), TXT_ZIP),
            {QStringLiteral("ADDRESS"),
             QStringLiteral("住所"),
             [this] { return TXT_ADDRESS->toPlainText(); },
             [this](const QString& text) { TXT_ADDRESS->setPlainText(text); },
             {},
             [this] { return TXT_CUSTOMERNAME->isEnabled(); }},
            line(QStringLiteral("TELEPHONE"), QStringLiteral("電話番号"), TXT_TELEPHONE),
            line(QStringLiteral("FAX"), QStringLiteral("FAX番号"), TXT_FAX),
            line(QStringLiteral("MEMO"), QStringLiteral("摘要"), TXT_MEMO),
            {QStringLiteral("BILLDAY"),
             QStringLiteral("請求書の締め日"),
             [this] { return TXT_BILLDAY->text(); },
             [this](const QString& text) { TXT_BILLDAY->setText(text); },
             {},
             [this] { return TXT_BILLDAY->isEnabled(); }},
        });
    m_seen->watch(
        this,
        [this] {
            const CustomerRecord r =
                CreateObject<ICustomer>(kCustomerComponent)->GetCustomer(CustomerID);
            return SeenRecord::Stored{r.version, r.lastUser.toString(), r.lastDate.toDateTime()};
        },
        [this](const QString& text) { showNotice(text); });
    m_seen->onStamps([this](const QString& who, const QDateTime& when) {
        TXT_LASTUSER->setText(who);
        TXT_LASTDATE->setText(editor::boxText(when));
    });
}

void FormEditCustomer::NewCustomer()
{
    BTN_HISTORY->hide();
    for (QLineEdit* box : {TXT_ID, TXT_YOMIGANA, TXT_CUSTOMERNAME, TXT_ZIP})
        box->clear();
    TXT_ADDRESS->clear();
    for (QLineEdit* box : {TXT_TELEPHONE, TXT_FAX, TXT_MEMO, TXT_BILLDAY, TXT_MADEUSER,
                           TXT_MADEDATE, TXT_LASTUSER, TXT_LASTDATE})
        box->clear();
    CustomerID = -1;
    m_seen->forget();
}

void FormEditCustomer::EditCustomer(qint32 id)
{
    BTN_HISTORY->show();
    CustomerID = id;
    m_seen->forget();
    guarded(this, kEditTitle, [&] {
        auto customer = CreateObject<ICustomer>(kCustomerComponent);
        TXT_ID->setText(QString::number(CustomerID));
        // The values and their version in one read.
        const CustomerRecord r = customer->GetCustomer(CustomerID);
        TXT_CUSTOMERNAME->setText(editor::boxText(r.name));
        TXT_YOMIGANA->setText(editor::boxText(r.yomigana));
        TXT_ZIP->setText(editor::boxText(r.zip));
        TXT_ADDRESS->setPlainText(editor::boxText(r.address));
        TXT_TELEPHONE->setText(editor::boxText(r.telephone));
        TXT_FAX->setText(editor::boxText(r.fax));
        TXT_BILLDAY->setText(editor::boxText(r.billDay));
        TXT_MEMO->setText(editor::boxText(r.memo));
        TXT_MADEUSER->setText(editor::stampText(r.madeUser, QStringLiteral("作成者")));
        TXT_MADEDATE->setText(editor::stampText(r.madeDate, QStringLiteral("作成日時")));
        TXT_LASTUSER->setText(editor::stampText(r.lastUser, QStringLiteral("最終更新者")));
        TXT_LASTDATE->setText(editor::stampText(r.lastDate, QStringLiteral("最終更新日")));
        m_seen->seen(r.version);
    });
}

void FormEditCustomer::BTN_OK_Click()
{
    const bool saved = m_seen->save(this, kUpdateTitle, [&] {
        // The closing day is set by a second call: asked first, the server's
        // refusal of it stores nothing of the rest either.
        if (TXT_BILLDAY->isEnabled() && !billday::read(TXT_BILLDAY->text()))
            throw ComponentError(billday::invalidMessage());
        auto customer = CreateObject<ICustomer>(kCustomerComponent);
        if (CustomerID == -1) {
            CustomerID =
                customer->AddCustomer(TXT_CUSTOMERNAME->text(), TXT_YOMIGANA->text(),
                                      TXT_ZIP->text(), TXT_ADDRESS->toPlainText(),
                                      TXT_TELEPHONE->text(), TXT_FAX->text(), TXT_MEMO->text());
            m_seen->saved(customer->GetCustomer(CustomerID).version);
        } else if (TXT_CUSTOMERNAME->isEnabled()) {
            // Only over the version the user saw: a newer one is settled by
            // m_seen, field by field.
            m_seen->saved(customer->UpdateCustomer(
                CustomerID, TXT_CUSTOMERNAME->text(), TXT_YOMIGANA->text(), TXT_ZIP->text(),
                TXT_ADDRESS->toPlainText(), TXT_TELEPHONE->text(), TXT_FAX->text(),
                TXT_MEMO->text(), m_seen->version()));
        }
        // After an add, CustomerID already names the new record: if the
        // closing day fails for another reason, OK again updates it rather
        // than adding a second customer.
        if (TXT_BILLDAY->isEnabled())
            m_seen->saved(customer->SetBillDay(CustomerID, TXT_BILLDAY->text(), m_seen->version()));
    });
    if (saved)
        accept();
}

} // namespace velmora
