#include "FormEditStock.h"

#include "ComponentError.h"
#include "ComponentRegistry.h"
#include "Design.h"
#include "FormHistory.h"
#include "Guarded.h"
#include "MessageBox.h"
#include "Rights.h"
#include "SeenRecord.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace velmora {

namespace {
const QString kEditTitle = QStringLiteral("入庫情報の編集エラー");
const QString kUpdateTitle = QStringLiteral("入庫情報の更新エラー");
const QString kSetupTitle = QStringLiteral("入庫情報編集の環境設定エラー");

// Rights that may change a stock movement.
constexpr qint32 kEditMask = Rights::ChangeStock;

qint32 toId(const QVariant& value, const QString& what)
{
    bool ok = false;
    const qint32 id = value.isNull() ? 0 : value.toInt(&ok);
    if (!ok)
        throw ComponentError(QStringLiteral("%1を読み取れません").arg(what));
    return id;
}
} // namespace

namespace {
// The ID outlives the dialog that the close box destroyed: a caller may read
// it from the next instance.
qint32 s_keptId = -1;
} // namespace

FormEditStock* FormEditStock::instance()
{
    static QPointer<FormEditStock> dialog;
    return reusedEditor(dialog, &FormEditStock::StockID, s_keptId,
                        [] { return new FormEditStock(); });
}

FormEditStock::~FormEditStock()
{
    s_keptId = StockID;
}

FormEditStock::FormEditStock()
    : EditorDialog(QStringLiteral("FormEditStock"), QStringLiteral("入庫情報－［編集］"),
                   Frame::Sizable, 7230, 4425)
{
    addLabel(QStringLiteral("入出庫番号"), 120, 240);
    TXT_ID = addTextBox(QStringLiteral("TXT_ID"), 1680, 120, 1935, 375);
    addLabel(QStringLiteral("製品名"), 120, 720);
    COMBO_PRODUCT = new QComboBox(this);
    COMBO_PRODUCT->setObjectName(QStringLiteral("COMBO_PRODUCT"));
    COMBO_PRODUCT->setEditable(false);
    design::place(COMBO_PRODUCT, 1680, 600, 5415, 300);
    addLabel(QStringLiteral("施行予定日"), 120, 1200);
    TXT_WILLDATE = addTextBox(QStringLiteral("TXT_WILLDATE"), 1680, 1080, 1935, 375);
    addLabel(QStringLiteral("数量"), 120, 1680);
    TXT_NUMBER = addTextBox(QStringLiteral("TXT_NUMBER"), 1680, 1560, 1935, 375);
    addLabel(QStringLiteral("摘要"), 120, 2160);
    TXT_MEMO = addTextBox(QStringLiteral("TXT_MEMO"), 1680, 2040, 5415, 375);
    addLabel(QStringLiteral("作成者"), 120, 2640);
    TXT_MADEUSER = addTextBox(QStringLiteral("TXT_MADEUSER"), 1680, 2520, 1935, 375);
    addLabel(QStringLiteral("作成日時"), 3840, 2640);
    TXT_MADEDATE = addTextBox(QStringLiteral("TXT_MADEDATE"), 5160, 2520, 1935, 375);
    addLabel(QStringLiteral("最終更新者"), 120, 3120);
    TXT_LASTUSER = addTextBox(QStringLiteral("TXT_LASTUSER"), 1680, 3000, 1935, 375);
    addLabel(QStringLiteral("最終更新日"), 3840, 3120);
    TXT_LASTDATE = addTextBox(QStringLiteral("TXT_LASTDATE"), 5160, 3000, 1935, 375);
    BTN_OK = addButton(QStringLiteral("BTN_OK"), QStringLiteral("&OK"), 1530, 3720, 1935, 495);
    BTN_CANCEL = addButton(QStringLiteral("BTN_CANCEL"), QStringLiteral("キャンセル"), 3810, 3720,
                           1935, 495);

    // The record's changes, for a record that is stored.
    BTN_HISTORY =
        addButton(QStringLiteral("BTN_HISTORY"), QStringLiteral("履歴"), 120, 3720, 1215, 495);
    connect(BTN_HISTORY, &QPushButton::clicked, this, [this] {
        FormHistory::of(this)->ShowHistory(QStringLiteral("STOCK"), StockID, kEditTitle);
    });

    setTabOrder({TXT_ID, COMBO_PRODUCT, TXT_WILLDATE, TXT_NUMBER, TXT_MEMO, TXT_MADEUSER,
                 TXT_MADEDATE, TXT_LASTUSER, TXT_LASTDATE, BTN_OK, BTN_CANCEL, BTN_HISTORY});
    BTN_OK->setDefault(true);
    connect(BTN_OK, &QPushButton::clicked, this, &FormEditStock::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &FormEditStock::cancelEdit);
    askBeforeDiscarding();

    for (QLineEdit* box : {TXT_ID, TXT_MADEUSER, TXT_MADEDATE, TXT_LASTUSER, TXT_LASTDATE})
        box->setEnabled(false);

    m_rights = editor::readRights(this, kSetupTitle);
    const bool e = (m_rights & kEditMask) != 0;
    for (QWidget* control :
         std::initializer_list<QWidget*>{COMBO_PRODUCT, TXT_WILLDATE, TXT_NUMBER, TXT_MEMO})
        control->setEnabled(e);

    const auto editable = [this] { return TXT_WILLDATE->isEnabled(); };
    auto line = [&](const QString& column, const QString& label, QLineEdit* box) {
        return SeenRecord::Field{column,
                                 label,
                                 [box] { return box->text(); },
                                 [box](const QString& text) { box->setText(text); },
                                 {},
                                 editable};
    };
    m_seen = std::make_unique<SeenRecord>(
        QStringLiteral("この入出庫データ"),
        QList<SeenRecord::Field>{
            {QStringLiteral("PRODUCTID"),
             QStringLiteral("製品名"),
             [this] {
                 return COMBO_PRODUCT->currentIndex() < 0
                            ? QString()
                            : QString::number(COMBO_PRODUCT->currentData().toInt());
             },
             [this](const QString& id) {
                 COMBO_PRODUCT->setCurrentIndex(COMBO_PRODUCT->findData(id.toInt()));
             },
             {},
             editable},
            line(QStringLiteral("DATE"), QStringLiteral("施行予定日"), TXT_WILLDATE),
            line(QStringLiteral("NUMBER"), QStringLiteral("数量"), TXT_NUMBER),
            line(QStringLiteral("MEMO"), QStringLiteral("摘要"), TXT_MEMO),
        });
    m_seen->watch(
        this,
        [this] {
            const StockRecord r = CreateObject<IProduct>(kProductComponent)->GetStock(StockID);
            return SeenRecord::Stored{r.version, r.lastUser.toString(), r.lastDate.toDateTime()};
        },
        [this](const QString& text) { showNotice(text); });
    m_seen->onStamps([this](const QString& who, const QDateTime& when) {
        TXT_LASTUSER->setText(who);
        TXT_LASTDATE->setText(editor::boxText(when));
    });
}

void FormEditStock::FillProductCombo(qint32 productId)
{
    guarded(this, kEditTitle, [&] {
        auto product = CreateObject<IProduct>(kProductComponent);
        std::unique_ptr<RowSet> list = product->GetProductList();
        COMBO_PRODUCT->clear();
        int select = -1;
        // The combo selects the first item it is given. Should a row fail to
        // read, the items added so far stand with none selected, so that OK
        // cannot save against a product nobody chose.
        struct SelectNoneUnlessDone {
            QComboBox* combo;
            bool done = false;
            ~SelectNoneUnlessDone()
            {
                if (!done)
                    combo->setCurrentIndex(-1);
            }
        } guard{COMBO_PRODUCT};
        if (list->RecordCount() > 0) {
            list->MoveFirst();
            while (!list->IsEOF()) {
                const QVariant deleted = list->Fields(QStringLiteral("DELETEDFLAG")).Value();
                if (!deleted.isNull() && !deleted.toBool()) {
                    const qint32 id = toId(list->Fields(QStringLiteral("ID")).Value(),
                                           QStringLiteral("製品番号"));
                    COMBO_PRODUCT->addItem(
                        list->Fields(QStringLiteral("PRODUCTNAME")).Value().toString(), id);
                    if (id == productId)
                        select = COMBO_PRODUCT->count() - 1;
                }
                list->MoveNext();
            }
        }
        COMBO_PRODUCT->setCurrentIndex(select);
        guard.done = true;
    });
}

void FormEditStock::NewStock()
{
    BTN_HISTORY->hide();
    FillProductCombo(-1);
    for (QLineEdit* box : {TXT_ID, TXT_WILLDATE, TXT_NUMBER, TXT_MEMO, TXT_MADEUSER, TXT_MADEDATE,
                           TXT_LASTUSER, TXT_LASTDATE})
        box->clear();
    StockID = -1;
    m_seen->forget();
}

void FormEditStock::EditStock(qint32 id)
{
    BTN_HISTORY->show();
    StockID = id;
    m_seen->forget();
    guarded(this, kEditTitle, [&] {
        auto product = CreateObject<IProduct>(kProductComponent);
        TXT_ID->setText(QString::number(StockID));
        // The values and their version in one read.
        const StockRecord r = product->GetStock(StockID);
        FillProductCombo(toId(r.productId, QStringLiteral("製品番号")));
        TXT_WILLDATE->setText(editor::boxText(r.date));
        TXT_NUMBER->setText(editor::boxText(r.number));
        TXT_MEMO->setText(editor::boxText(r.memo));
        TXT_MADEUSER->setText(editor::stampText(r.madeUser, QStringLiteral("作成者")));
        TXT_MADEDATE->setText(editor::stampText(r.madeDate, QStringLiteral("作成日時")));
        TXT_LASTUSER->setText(editor::stampText(r.lastUser, QStringLiteral("最終更新者")));
        TXT_LASTDATE->setText(editor::stampText(r.lastDate, QStringLiteral("最終更新日")));
        m_seen->seen(r.version);
    });
}

void FormEditStock::BTN_OK_Click()
{
    if (COMBO_PRODUCT->currentIndex() < 0) {
        MessageBox::error(this, QStringLiteral("製品が選択されていません"), kEditTitle);
        return;
    }
    const bool saved = m_seen->save(this, kUpdateTitle, [&] {
        // Read each round: a merge may take the other user's product.
        const qint32 productId = COMBO_PRODUCT->currentData().toInt();
        auto product = CreateObject<IProduct>(kProductComponent);
        if (StockID == -1) {
            StockID = product->AddStock(TXT_WILLDATE->text(), productId, TXT_NUMBER->text(),
                                        TXT_MEMO->text());
        } else if (TXT_WILLDATE->isEnabled()) {
            m_seen->saved(product->UpdateStock(StockID, TXT_WILLDATE->text(), productId,
                                               TXT_NUMBER->text(), TXT_MEMO->text(),
                                               m_seen->version()));
        }
    });
    if (saved)
        accept();
}

} // namespace velmora
