#include "FormEditSlip.h"

#include "ComponentError.h"
#include "ComponentRegistry.h"
#include "Design.h"
#include "Guarded.h"
#include "MessageBox.h"
#include "Rights.h"
#include "SalesPrinting.h"

#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

namespace velmora {

namespace {
const QString kEditTitle = QStringLiteral("売上伝票の編集エラー");
const QString kUpdateTitle = QStringLiteral("売上伝票の更新エラー");
const QString kSetupTitle = QStringLiteral("売上伝票編集の環境設定エラー");

QString dayText(const QDateTime& date)
{
    return date.isValid() ? date.date().toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

QString yen(qint64 amount)
{
    return QLocale(QLocale::Japanese).toString(amount);
}

// A whole number as typed (digit grouping allowed), or nothing.
std::optional<qint64> whole(const QString& text)
{
    QString t = text.trimmed();
    t.remove(u',');
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString stateName(const SlipRecord& slip)
{
    QString name = slip.state == SlipRecord::Invoiced    ? QStringLiteral("請求済")
                   : slip.state == SlipRecord::Delivered ? QStringLiteral("出荷済")
                                                         : QStringLiteral("未出荷");
    if (!slip.counterSlipId.isNull())
        name = QStringLiteral("赤伝・") + name;
    return name;
}

qint32 s_keptId = -1;
} // namespace

FormEditSlip* FormEditSlip::instance()
{
    static QPointer<FormEditSlip> dialog;
    return reusedEditor(dialog, &FormEditSlip::SlipID, s_keptId, [] { return new FormEditSlip(); });
}

FormEditSlip::~FormEditSlip()
{
    s_keptId = SlipID;
}

FormEditSlip::FormEditSlip()
    : EditorDialog(QStringLiteral("FormEditSlip"), QStringLiteral("売上伝票－［編集］"),
                   Frame::Sizable, 10800, 7800)
{
    addLabel(QStringLiteral("伝票番号"), 120, 240);
    TXT_ID = addTextBox(QStringLiteral("TXT_ID"), 1320, 120, 1455, 375);
    addLabel(QStringLiteral("状態"), 3000, 240, 700);
    TXT_STATE = addTextBox(QStringLiteral("TXT_STATE"), 3720, 120, 1455, 375);
    addLabel(QStringLiteral("顧客"), 120, 720);
    COMBO_CUSTOMER = new QComboBox(this);
    COMBO_CUSTOMER->setObjectName(QStringLiteral("COMBO_CUSTOMER"));
    design::place(COMBO_CUSTOMER, 1320, 600, 5415, 300);
    addLabel(QStringLiteral("売上日"), 120, 1200);
    TXT_SLIPDATE = addTextBox(QStringLiteral("TXT_SLIPDATE"), 1320, 1080, 1455, 375);
    addLabel(QStringLiteral("納品予定日"), 3000, 1200);
    TXT_DELIVERYDATE = addTextBox(QStringLiteral("TXT_DELIVERYDATE"), 4320, 1080, 1455, 375);
    addLabel(QStringLiteral("摘要"), 120, 1680);
    TXT_MEMO = addTextBox(QStringLiteral("TXT_MEMO"), 1320, 1560, 9360, 375);

    GRID_LINES = new QTableWidget(0, ColCount, this);
    GRID_LINES->setObjectName(QStringLiteral("GRID_LINES"));
    GRID_LINES->setHorizontalHeaderLabels({QStringLiteral("製品"), QStringLiteral("数量"),
                                           QStringLiteral("単価"), QStringLiteral("税率"),
                                           QStringLiteral("金額"), QStringLiteral("摘要")});
    GRID_LINES->setSelectionBehavior(QAbstractItemView::SelectRows);
    GRID_LINES->horizontalHeader()->setStretchLastSection(true);
    design::place(GRID_LINES, 120, 2040, 10560, 3360);
    BTN_ADDLINE =
        addButton(QStringLiteral("BTN_ADDLINE"), QStringLiteral("行の追加"), 120, 5460, 1455, 375);
    BTN_REMOVELINE = addButton(QStringLiteral("BTN_REMOVELINE"), QStringLiteral("行の削除"), 1680,
                               5460, 1455, 375);
    // What the question before discarding compares of the lines.
    TXT_LINES = new QLineEdit(this);
    TXT_LINES->setObjectName(QStringLiteral("TXT_LINES"));
    TXT_LINES->setFocusPolicy(Qt::NoFocus);
    TXT_LINES->hide();

    addLabel(QStringLiteral("10%対象"), 3360, 5520, 1000);
    TXT_SALES10 = addTextBox(QStringLiteral("TXT_SALES10"), 4380, 5460, 1455, 375);
    addLabel(QStringLiteral("消費税"), 6000, 5520, 800);
    TXT_TAX10 = addTextBox(QStringLiteral("TXT_TAX10"), 6840, 5460, 1455, 375);
    addLabel(QStringLiteral("8%対象※"), 3360, 6000, 1000);
    TXT_SALES8 = addTextBox(QStringLiteral("TXT_SALES8"), 4380, 5940, 1455, 375);
    addLabel(QStringLiteral("消費税"), 6000, 6000, 800);
    TXT_TAX8 = addTextBox(QStringLiteral("TXT_TAX8"), 6840, 5940, 1455, 375);
    addLabel(QStringLiteral("合計"), 8460, 6000, 700);
    TXT_TOTAL = addTextBox(QStringLiteral("TXT_TOTAL"), 9180, 5940, 1500, 375);
    for (QLineEdit* box : {TXT_SALES10, TXT_TAX10, TXT_SALES8, TXT_TAX8, TXT_TOTAL})
        box->setAlignment(Qt::AlignRight);

    BTN_PRINT = addButton(QStringLiteral("BTN_PRINT"), QStringLiteral("納品書印刷..."), 120, 7080,
                          1695, 495);
    BTN_OK = addButton(QStringLiteral("BTN_OK"), QStringLiteral("&OK"), 6480, 7080, 1935, 495);
    BTN_CANCEL = addButton(QStringLiteral("BTN_CANCEL"), QStringLiteral("キャンセル"), 8640, 7080,
                           1935, 495);

    setTabOrder({TXT_ID, TXT_STATE, COMBO_CUSTOMER, TXT_SLIPDATE, TXT_DELIVERYDATE, TXT_MEMO,
                 GRID_LINES, BTN_ADDLINE, BTN_REMOVELINE, TXT_SALES10, TXT_TAX10, TXT_SALES8,
                 TXT_TAX8, TXT_TOTAL, BTN_OK, BTN_CANCEL, BTN_PRINT, TXT_LINES});
    BTN_OK->setDefault(true);
    connect(BTN_OK, &QPushButton::clicked, this, &FormEditSlip::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &FormEditSlip::cancelEdit);
    connect(BTN_ADDLINE, &QPushButton::clicked, this,
            [this] { addLine(0, QString(), QString(), 0, QString()); });
    connect(BTN_REMOVELINE, &QPushButton::clicked, this, &FormEditSlip::BTN_REMOVELINE_Click);
    connect(BTN_PRINT, &QPushButton::clicked, this, [this] {
        if (SlipID > 0)
            salesprinting::slips()(this, {SlipID});
    });
    connect(GRID_LINES, &QTableWidget::itemChanged, this, [this] { recompute(); });
    askBeforeDiscarding();

    for (QLineEdit* box :
         {TXT_ID, TXT_STATE, TXT_SALES10, TXT_TAX10, TXT_SALES8, TXT_TAX8, TXT_TOTAL})
        box->setEnabled(false);
    m_rights = editor::readRights(this, kSetupTitle);

    const auto editable = [this] { return m_editable; };
    auto line = [&](const QString& column, const QString& label, QLineEdit* box) {
        return SeenRecord::Field{column,
                                 label,
                                 [box] { return box->text(); },
                                 [box](const QString& text) { box->setText(text); },
                                 {},
                                 editable};
    };
    // The lines are one field to the merge, told by the total they come to:
    // taking the other user's takes all their lines.
    m_seen = std::make_unique<SeenRecord>(
        QStringLiteral("この伝票"),
        QList<SeenRecord::Field>{
            {QStringLiteral("CUSTOMERID"),
             QStringLiteral("顧客"),
             [this] {
                 return COMBO_CUSTOMER->currentIndex() < 0
                            ? QString()
                            : QString::number(COMBO_CUSTOMER->currentData().toInt());
             },
             [this](const QString& id) {
                 COMBO_CUSTOMER->setCurrentIndex(COMBO_CUSTOMER->findData(id.toInt()));
             },
             {},
             editable},
            line(QStringLiteral("MEMO"), QStringLiteral("摘要"), TXT_MEMO),
            {QStringLiteral("TOTAL"),
             QStringLiteral("明細"),
             [this] {
                 return whole(TXT_TOTAL->text()).has_value()
                            ? QString::number(*whole(TXT_TOTAL->text()))
                            : QString();
             },
             [this](const QString&) { takeStoredLines(); },
             {},
             editable},
        });
    m_seen->watch(
        this,
        [this] {
            const SlipRecord r = CreateObject<ISales>(kSalesComponent)->GetSlip(SlipID);
            return SeenRecord::Stored{r.version, r.lastUser, r.lastDate};
        },
        [this](const QString& text) { showNotice(text); });
}

void FormEditSlip::take(const SlipEditing& editing)
{
    m_products.clear();
    m_productOrder.clear();
    for (const SlipProduct& p : editing.products) {
        m_products.insert(p.id, {p.name, p.price, p.taxRate});
        m_productOrder << p.id;
    }
    // The office's rounding makes the sums of lines not saved yet.
    m_rounding = tax::Rounding(editing.rounding);
    m_customers = editing.customers;
}

void FormEditSlip::fillCustomers(qint32 customerId)
{
    COMBO_CUSTOMER->clear();
    for (const auto& [customer, name] : m_customers)
        COMBO_CUSTOMER->addItem(QStringLiteral("%1 %2").arg(customer).arg(name), customer);
    COMBO_CUSTOMER->setCurrentIndex(COMBO_CUSTOMER->findData(customerId));
}

void FormEditSlip::clearLines()
{
    GRID_LINES->setRowCount(0);
}

void FormEditSlip::addLine(qint32 productId, const QString& quantity, const QString& price,
                           qint32 taxRate, const QString& memo)
{
    const bool was = m_filling;
    m_filling = true;
    const int row = GRID_LINES->rowCount();
    GRID_LINES->insertRow(row);
    auto* product = new QComboBox(GRID_LINES);
    product->setObjectName(QStringLiteral("COMBO_PRODUCT"));
    for (const qint32 id : std::as_const(m_productOrder))
        product->addItem(m_products.value(id).name, id);
    // A stored line may name a product deleted since: it stays shown.
    if (productId > 0 && !m_products.contains(productId))
        product->addItem(QStringLiteral("製品番号 %1").arg(productId), productId);
    product->setCurrentIndex(product->findData(productId));
    GRID_LINES->setCellWidget(row, ColProduct, product);
    auto* rate = new QComboBox(GRID_LINES);
    rate->setObjectName(QStringLiteral("COMBO_RATE"));
    rate->addItem(QStringLiteral("10%"), tax::kStandardRate);
    rate->addItem(QStringLiteral("8%※"), tax::kReducedRate);
    GRID_LINES->setCellWidget(row, ColRate, rate);
    const auto item = [&](int column, const QString& text, bool editable) {
        auto* cell = new QTableWidgetItem(text);
        if (column != ColMemo && column != ColProduct)
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!editable)
            cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        GRID_LINES->setItem(row, column, cell);
    };
    item(ColQuantity, quantity, m_editable);
    item(ColPrice, price, m_editable);
    item(ColAmount, QString(), false);
    item(ColMemo, memo, m_editable);
    if (productId > 0 && price.isEmpty())
        GRID_LINES->item(row, ColPrice)
            ->setText(QString::number(m_products.value(productId).price));
    const qint32 shownRate =
        taxRate > 0 ? taxRate : (productId > 0 ? m_products.value(productId).taxRate : 10);
    rate->setCurrentIndex(rate->findData(shownRate));
    product->setEnabled(m_editable);
    rate->setEnabled(m_editable);
    connect(product, &QComboBox::currentIndexChanged, this, [this, product] {
        for (int r = 0; r < GRID_LINES->rowCount(); ++r)
            if (GRID_LINES->cellWidget(r, ColProduct) == product)
                productChosen(r);
    });
    connect(rate, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
    m_filling = was;
    recompute();
}

void FormEditSlip::productChosen(int row)
{
    if (m_filling)
        return;
    auto* product = qobject_cast<QComboBox*>(GRID_LINES->cellWidget(row, ColProduct));
    auto* rate = qobject_cast<QComboBox*>(GRID_LINES->cellWidget(row, ColRate));
    const qint32 id = product->currentData().toInt();
    if (!m_products.contains(id))
        return;
    // A product chosen brings its price and rate; either may be changed after.
    m_filling = true;
    GRID_LINES->item(row, ColPrice)->setText(QString::number(m_products.value(id).price));
    rate->setCurrentIndex(rate->findData(m_products.value(id).taxRate));
    m_filling = false;
    recompute();
}

void FormEditSlip::BTN_REMOVELINE_Click()
{
    const int row = GRID_LINES->currentRow();
    if (row < 0)
        return;
    GRID_LINES->removeRow(row);
    recompute();
}

void FormEditSlip::recompute()
{
    if (m_filling)
        return;
    m_filling = true;
    tax::Summer summer;
    bool known = true;
    QStringList lines;
    for (int r = 0; r < GRID_LINES->rowCount(); ++r) {
        auto* product = qobject_cast<QComboBox*>(GRID_LINES->cellWidget(r, ColProduct));
        auto* rate = qobject_cast<QComboBox*>(GRID_LINES->cellWidget(r, ColRate));
        const QString quantity = GRID_LINES->item(r, ColQuantity)->text();
        const QString price = GRID_LINES->item(r, ColPrice)->text();
        const std::optional<qint64> q = whole(quantity);
        const std::optional<qint64> p = whole(price);
        std::optional<qint64> amount;
        if (q && p)
            amount = tax::lineAmount(*q, *p);
        GRID_LINES->item(r, ColAmount)->setText(amount ? yen(*amount) : QString());
        if (!amount || !summer.add(rate->currentData().toInt(), *amount))
            known = false;
        lines << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(product->currentData().toInt())
                     .arg(quantity, price)
                     .arg(rate->currentData().toInt())
                     .arg(GRID_LINES->item(r, ColMemo)->text());
    }
    TXT_LINES->setText(lines.join(u'\n'));
    const std::optional<tax::Totals> totals = summer.totals(m_rounding);
    if (known && totals) {
        showTotals(*totals);
    } else {
        // Sums of lines that cannot be read would say nothing true.
        for (QLineEdit* box : {TXT_SALES10, TXT_TAX10, TXT_SALES8, TXT_TAX8, TXT_TOTAL})
            box->clear();
    }
    m_filling = false;
}

void FormEditSlip::showTotals(const tax::Totals& totals)
{
    TXT_SALES10->setText(yen(totals.sales10));
    TXT_TAX10->setText(yen(totals.tax10));
    TXT_SALES8->setText(yen(totals.sales8));
    TXT_TAX8->setText(yen(totals.tax8));
    TXT_TOTAL->setText(yen(totals.total()));
}

SlipInput FormEditSlip::input() const
{
    SlipInput in;
    in.customerId = COMBO_CUSTOMER->currentIndex() < 0 ? 0 : COMBO_CUSTOMER->currentData().toInt();
    in.slipDate = TXT_SLIPDATE->text();
    in.deliveryDate = TXT_DELIVERYDATE->text();
    in.memo = TXT_MEMO->text();
    for (int r = 0; r < GRID_LINES->rowCount(); ++r) {
        auto* product = qobject_cast<QComboBox*>(GRID_LINES->cellWidget(r, ColProduct));
        auto* rate = qobject_cast<QComboBox*>(GRID_LINES->cellWidget(r, ColRate));
        SlipLineInput line;
        line.productId = product->currentIndex() < 0 ? 0 : product->currentData().toInt();
        line.quantity = GRID_LINES->item(r, ColQuantity)->text();
        line.unitPrice = GRID_LINES->item(r, ColPrice)->text();
        line.taxRate = rate->currentData().toInt();
        line.memo = GRID_LINES->item(r, ColMemo)->text();
        in.lines << line;
    }
    return in;
}

void FormEditSlip::setEditable(bool editable)
{
    m_editable = editable && (m_rights & Rights::ChangeSlip) != 0;
    for (QWidget* control : std::initializer_list<QWidget*>{
             COMBO_CUSTOMER, TXT_SLIPDATE, TXT_DELIVERYDATE, TXT_MEMO, BTN_ADDLINE, BTN_REMOVELINE})
        control->setEnabled(m_editable);
    GRID_LINES->setEditTriggers(m_editable ? QAbstractItemView::AllEditTriggers
                                           : QAbstractItemView::NoEditTriggers);
    BTN_OK->setEnabled(true);
}

void FormEditSlip::fill(const SlipRecord& slip)
{
    fillCustomers(slip.customerId);
    TXT_ID->setText(QString::number(slip.id));
    TXT_STATE->setText(stateName(slip));
    TXT_SLIPDATE->setText(dayText(slip.slipDate));
    TXT_DELIVERYDATE->setText(dayText(slip.deliveryDate));
    TXT_MEMO->setText(slip.memo);
    // A slip delivered or invoiced is changed only by its counter-slip.
    setEditable(slip.state == SlipRecord::Entered && !slip.deleted);
    clearLines();
    m_filling = true;
    for (const SlipLineRecord& l : slip.lines)
        addLine(l.productId, QString::number(l.quantity), QString::number(l.unitPrice), l.taxRate,
                l.memo);
    m_filling = false;
    recompute();
    // What the server computed is what the slip shows.
    showTotals({slip.sales10, slip.tax10, slip.sales8, slip.tax8});
}

void FormEditSlip::takeStoredLines()
{
    guarded(this, kEditTitle, [&] {
        const SlipRecord r = CreateObject<ISales>(kSalesComponent)->GetSlip(SlipID);
        clearLines();
        m_filling = true;
        for (const SlipLineRecord& l : r.lines)
            addLine(l.productId, QString::number(l.quantity), QString::number(l.unitPrice),
                    l.taxRate, l.memo);
        m_filling = false;
        recompute();
    });
}

void FormEditSlip::NewSlip()
{
    SlipID = -1;
    m_seen->forget();
    BTN_PRINT->hide();
    TXT_ID->clear();
    TXT_STATE->setText(QStringLiteral("未出荷"));
    TXT_MEMO->clear();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    TXT_SLIPDATE->setText(today);
    TXT_DELIVERYDATE->setText(today);
    clearLines();
    setEditable(true);
    guarded(this, kEditTitle, [&] {
        take(CreateObject<ISales>(kSalesComponent)->GetSlipEditing(std::nullopt));
        fillCustomers(-1);
    });
    addLine(0, QString(), QString(), 0, QString());
}

void FormEditSlip::EditSlip(qint32 id)
{
    SlipID = id;
    m_seen->forget();
    BTN_PRINT->show();
    guarded(this, kEditTitle, [&] {
        const SlipEditing editing = CreateObject<ISales>(kSalesComponent)->GetSlipEditing(SlipID);
        take(editing);
        const SlipRecord& r = *editing.slip;
        fill(r);
        m_seen->seen(r.version);
    });
}

void FormEditSlip::BTN_OK_Click()
{
    if (!m_editable) {
        accept();
        return;
    }
    qint32 saved = -1;
    const bool done = m_seen->save(this, kUpdateTitle, [&] {
        auto sales = CreateObject<ISales>(kSalesComponent);
        const SlipInput in = input();
        if (SlipID == -1) {
            saved = sales->AddSlip(in);
        } else {
            m_seen->saved(sales->UpdateSlip(SlipID, in, m_seen->version()));
            saved = SlipID;
        }
    });
    if (!done)
        return;
    SlipID = saved;
    accept();
}

} // namespace velmora
