#include "FormChkStock.h"

#include "ComponentRegistry.h"
#include "Conversions.h"
#include "Design.h"
#include "Guarded.h"
#include "MessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace velmora {

namespace {
const QString kCheckTitle = QStringLiteral("在庫の調査");
} // namespace

FormChkStock* FormChkStock::instance()
{
    static QPointer<FormChkStock> dialog;
    if (!dialog || dialog->isDiscarded())
        dialog = new FormChkStock();
    return dialog;
}

FormChkStock::FormChkStock()
    : EditorDialog(QStringLiteral("FormChkStock"), QStringLiteral("在庫の確認"), Frame::Fixed, 3420,
                   4275)
{
    LABEL_PRODUCT = new QLabel(this);
    LABEL_PRODUCT->setObjectName(QStringLiteral("LABEL_PRODUCT"));
    LABEL_PRODUCT->setWordWrap(true);
    LABEL_PRODUCT->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    design::place(LABEL_PRODUCT, 120, 120, 3135, 375);
    TXT_NUM = addTextBox(QStringLiteral("TXT_NUM"), 0, 720, 1335, 375);
    TXT_NUM->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2 = new QLabel(QStringLiteral("個の出荷ができる日付"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    design::place(Label2, 1440, 840, 1935, 255);
    BTN_CALC = addButton(QStringLiteral("BTN_CALC"), QStringLiteral("計算"), 2040, 1200, 1215, 375);
    TXT_DATE = addMultiLineBox(QStringLiteral("TXT_DATE"), 0, 1680, 3255, 1695);
    BTN_CLOSE =
        addButton(QStringLiteral("BTN_CLOSE"), QStringLiteral("閉じる"), 2040, 3600, 1335, 495);

    setTabOrder({TXT_NUM, BTN_CALC, TXT_DATE, BTN_CLOSE});
    // Enter and Escape both close: the close button is default and cancel.
    BTN_CLOSE->setDefault(true);
    connect(BTN_CLOSE, &QPushButton::clicked, this, &QDialog::accept);
    connect(BTN_CALC, &QPushButton::clicked, this, &FormChkStock::BTN_CALC_Click);
}

void FormChkStock::ShowWindow(qint32 productId, const QString& productName)
{
    LABEL_PRODUCT->setText(productName);
    PRODUCTID = productId;
    TXT_NUM->setText(QStringLiteral("0"));
    TXT_DATE->clear();
    exec();
}

void FormChkStock::BTN_CALC_Click()
{
    // A number outside 32 bits reads as a number but cannot be sent: it is
    // refused like any other invalid quantity.
    const std::optional<qint32> quantity = conv::readInt32(TXT_NUM->text());
    if (!quantity) {
        MessageBox::error(this, QStringLiteral("入力された数量が不正です"), kApplicationTitle);
        return;
    }
    QVariant result;
    if (!guarded(this, kCheckTitle, [&] {
            auto product = CreateObject<IProduct>(kProductComponent);
            result = product->CheckStock(PRODUCTID, *quantity);
        }))
        return;
    if (result.isNull())
        TXT_DATE->setPlainText(QStringLiteral("入庫予定にそれだけの数量の予定はありません"));
    else
        TXT_DATE->setPlainText(conv::shortDate(result.toDateTime()) +
                               QStringLiteral("に指定された数量が揃います"));
}

} // namespace velmora
