#include "FormEditProduct.h"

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
const QString kEditTitle = QStringLiteral("製品の編集エラー");
const QString kUpdateTitle = QStringLiteral("製品の更新エラー");
const QString kSetupTitle = QStringLiteral("製品編集の環境設定エラー");
const QString kZero = QStringLiteral("0");

// Rights that may change a product.
constexpr qint32 kEditMask = Rights::ChangeStock;
} // namespace

namespace {
// The ID outlives the dialog that the close box destroyed: a caller may read
// it from the next instance.
qint32 s_keptId = -1;
} // namespace

FormEditProduct* FormEditProduct::instance()
{
    static QPointer<FormEditProduct> dialog;
    return reusedEditor(dialog, &FormEditProduct::PRODUCTID, s_keptId,
                        [] { return new FormEditProduct(); });
}

FormEditProduct::~FormEditProduct()
{
    s_keptId = PRODUCTID;
}

FormEditProduct::FormEditProduct()
    : EditorDialog(QStringLiteral("FormEditProduct"), QStringLiteral("製品情報－［編集］"),
                   Frame::Fixed, 7290, 4935)
{
    addLabel(QStringLiteral("製品番号"), 120, 240);
    TXT_ID = addTextBox(QStringLiteral("TXT_ID"), 1680, 120, 1935, 375);
    addLabel(QStringLiteral("よみがな"), 120, 720);
    TXT_YOMIGANA = addTextBox(QStringLiteral("TXT_YOMIGANA"), 1680, 600, 1935, 375);
    addLabel(QStringLiteral("製品名"), 3840, 720, 735);
    TXT_PRODUCTNAME = addTextBox(QStringLiteral("TXT_PRODUCTNAME"), 4920, 600, 2175, 375);
    addLabel(QStringLiteral("価格"), 120, 1200, 1455);
    TXT_PRICE = addTextBox(QStringLiteral("TXT_PRICE"), 1680, 1080, 1935, 375);
    addLabel(QStringLiteral("摘要"), 120, 1680);
    TXT_MEMO = addTextBox(QStringLiteral("TXT_MEMO"), 1680, 1560, 5415, 375);
    addLabel(QStringLiteral("在庫数"), 120, 2520);
    TXT_STOCK = addTextBox(QStringLiteral("TXT_STOCK"), 1680, 2400, 1935, 375);
    addLabel(QStringLiteral("予約数"), 3840, 2520);
    TXT_BACKORDER = addTextBox(QStringLiteral("TXT_BACKORDER"), 5160, 2400, 1935, 375);
    addLabel(QStringLiteral("作成者"), 120, 3000);
    TXT_MADEUSER = addTextBox(QStringLiteral("TXT_MADEUSER"), 1680, 2880, 1935, 375);
    addLabel(QStringLiteral("作成日時"), 3840, 3000);
    TXT_MADEDATE = addTextBox(QStringLiteral("TXT_MADEDATE"), 5160, 2880, 1935, 375);
    addLabel(QStringLiteral("最終更新者"), 120, 3480);
    TXT_LASTUSER = addTextBox(QStringLiteral("TXT_LASTUSER"), 1680, 3360, 1935, 375);
    addLabel(QStringLiteral("最終更新日"), 3840, 3480);
    TXT_LASTDATE = addTextBox(QStringLiteral("TXT_LASTDATE"), 5160, 3360, 1935, 375);
    BTN_OK = addButton(QStringLiteral("BTN_OK"), QStringLiteral("&OK"), 1530, 4200, 1935, 495);
    BTN_CANCEL = addButton(QStringLiteral("BTN_CANCEL"), QStringLiteral("キャンセル"), 3810, 4200,
                           1935, 495);

    for (QLineEdit* box : {TXT_PRICE, TXT_STOCK, TXT_BACKORDER})
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The record's changes, for a record that is stored.
    BTN_HISTORY =
        addButton(QStringLiteral("BTN_HISTORY"), QStringLiteral("履歴"), 120, 4200, 1215, 495);
    connect(BTN_HISTORY, &QPushButton::clicked, this, [this] {
        FormHistory::of(this)->ShowHistory(QStringLiteral("PRODUCT"), PRODUCTID, kEditTitle);
    });

    setTabOrder({TXT_ID, TXT_YOMIGANA, TXT_PRODUCTNAME, TXT_PRICE, TXT_MEMO, TXT_STOCK,
                 TXT_BACKORDER, TXT_MADEUSER, TXT_MADEDATE, TXT_LASTUSER, TXT_LASTDATE, BTN_OK,
                 BTN_CANCEL, BTN_HISTORY});
    BTN_OK->setDefault(true);
    connect(BTN_OK, &QPushButton::clicked, this, &FormEditProduct::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &FormEditProduct::cancelEdit);
    askBeforeDiscarding();

    for (QLineEdit* box : {TXT_ID, TXT_PRICE, TXT_STOCK, TXT_BACKORDER, TXT_MADEUSER, TXT_MADEDATE,
                           TXT_LASTUSER, TXT_LASTDATE})
        box->setEnabled(false);

    m_rights = editor::readRights(this, kSetupTitle);
    const bool e = (m_rights & kEditMask) != 0;
    for (QLineEdit* box : {TXT_YOMIGANA, TXT_PRODUCTNAME, TXT_PRICE, TXT_MEMO})
        box->setEnabled(e);

    auto line = [this](const QString& column, const QString& label, QLineEdit* box,
                       const QString& nullText = {}) {
        return SeenRecord::Field{column,
                                 label,
                                 [box] { return box->text(); },
                                 [box](const QString& text) { box->setText(text); },
                                 nullText,
                                 [this] { return TXT_PRODUCTNAME->isEnabled(); }};
    };
    m_seen = std::make_unique<SeenRecord>(
        QStringLiteral("この製品"),
        QList<SeenRecord::Field>{
            line(QStringLiteral("PRODUCTNAME"), QStringLiteral("製品名"), TXT_PRODUCTNAME),
            line(QStringLiteral("YOMIGANA"), QStringLiteral("よみがな"), TXT_YOMIGANA),
            line(QStringLiteral("PRICE"), QStringLiteral("価格"), TXT_PRICE, kZero),
            line(QStringLiteral("MEMO"), QStringLiteral("摘要"), TXT_MEMO),
        });
    m_seen->watch(
        this,
        [this] {
            const ProductRecord r =
                CreateObject<IProduct>(kProductComponent)->GetProduct(PRODUCTID);
            return SeenRecord::Stored{r.version, r.lastUser.toString(), r.lastDate.toDateTime()};
        },
        [this](const QString& text) { showNotice(text); });
    m_seen->onStamps([this](const QString& who, const QDateTime& when) {
        TXT_LASTUSER->setText(who);
        TXT_LASTDATE->setText(editor::boxText(when));
    });
}

void FormEditProduct::NewProduct()
{
    BTN_HISTORY->hide();
    for (QLineEdit* box : {TXT_ID, TXT_YOMIGANA, TXT_PRODUCTNAME})
        box->clear();
    for (QLineEdit* box : {TXT_PRICE, TXT_STOCK, TXT_BACKORDER})
        box->setText(kZero);
    for (QLineEdit* box : {TXT_MEMO, TXT_MADEUSER, TXT_MADEDATE, TXT_LASTUSER, TXT_LASTDATE})
        box->clear();
    PRODUCTID = -1;
    m_seen->forget();
}

void FormEditProduct::EditProduct(qint32 id)
{
    BTN_HISTORY->show();
    PRODUCTID = id;
    m_seen->forget();
    guarded(this, kEditTitle, [&] {
        auto product = CreateObject<IProduct>(kProductComponent);
        TXT_ID->setText(QString::number(PRODUCTID));
        // The values and their version in one read.
        const ProductRecord r = product->GetProduct(PRODUCTID);
        TXT_PRODUCTNAME->setText(editor::boxText(r.productName));
        TXT_YOMIGANA->setText(editor::boxText(r.yomigana));
        TXT_PRICE->setText(editor::boxText(r.price, kZero));
        TXT_STOCK->setText(editor::boxText(r.stock, kZero));
        TXT_BACKORDER->setText(editor::boxText(r.backOrder, kZero));
        TXT_MEMO->setText(editor::boxText(r.memo));
        TXT_MADEUSER->setText(editor::stampText(r.madeUser, QStringLiteral("作成者")));
        TXT_MADEDATE->setText(editor::stampText(r.madeDate, QStringLiteral("作成日時")));
        TXT_LASTUSER->setText(editor::stampText(r.lastUser, QStringLiteral("最終更新者")));
        TXT_LASTDATE->setText(editor::stampText(r.lastDate, QStringLiteral("最終更新日")));
        m_seen->seen(r.version);
    });
}

void FormEditProduct::BTN_OK_Click()
{
    const bool saved = m_seen->save(this, kUpdateTitle, [&] {
        auto product = CreateObject<IProduct>(kProductComponent);
        if (PRODUCTID == -1) {
            PRODUCTID = product->AddProduct(TXT_PRODUCTNAME->text(), TXT_YOMIGANA->text(),
                                            TXT_PRICE->text(), TXT_MEMO->text());
        } else if (TXT_PRODUCTNAME->isEnabled()) {
            m_seen->saved(product->UpdateProduct(PRODUCTID, TXT_PRODUCTNAME->text(),
                                                 TXT_YOMIGANA->text(), TXT_PRICE->text(),
                                                 TXT_MEMO->text(), m_seen->version()));
        }
    });
    if (saved)
        accept();
}

} // namespace velmora
