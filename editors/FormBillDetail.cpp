/*
 * Reads one bill from the sales component and lays it out as a form of labels above a table of
 * slips. The read comes before any window is built, so a failed one leaves the caller with the
 * error report alone. The dialog lives on the stack of the static call and owns its widgets, which
 * go with it when the modal loop ends.
 */
#include "FormBillDetail.h"

#include "ComponentRegistry.h"
#include "Guarded.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {
// The Japanese locale groups the digits by thousands: 1234567 becomes ¥1,234,567.
QString yen(qint64 amount)
{
    return QStringLiteral("¥") + QLocale(QLocale::Japanese).toString(amount);
}

// Drops the time of day; an invalid date gives an empty text.
QString day(const QDateTime& date)
{
    return date.date().toString(QStringLiteral("yyyy/MM/dd"));
}
} // namespace

FormBillDetail::FormBillDetail(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormBillDetail"));
}

void FormBillDetail::show(QWidget* parent, qint32 billId)
{
    BillRecord bill;
    // The lambda fills the local record by reference, so it may be used only once guarded has
    // returned true.
    if (!guarded(parent, QStringLiteral("請求書情報"),
                 [&] { bill = CreateObject<ISales>(kSalesComponent)->GetBill(billId); }))
        return;
    FormBillDetail dialog(parent);
    dialog.setWindowTitle(QStringLiteral("請求書－［%1］").arg(bill.id));
    auto* layout = new QVBoxLayout(&dialog);
    auto* summary = new QFormLayout;
    const auto row = [&](const char* name, const QString& label, const QString& text) {
        auto* value = new QLabel(text, &dialog);
        value->setObjectName(QString::fromLatin1(name));
        summary->addRow(label, value);
    };
    row("LBL_CUSTOMER", QStringLiteral("顧客"),
        QStringLiteral("%1 %2").arg(bill.customerId).arg(bill.customerName));
    row("LBL_CLOSINGDATE", QStringLiteral("締め日"), day(bill.closingDate));
    row("LBL_PREVIOUS", QStringLiteral("前回御請求額"), yen(bill.previous));
    row("LBL_PAID", QStringLiteral("御入金額"), yen(bill.paid));
    row("LBL_CARRIED", QStringLiteral("繰越金額"), yen(bill.carried));
    row("LBL_SALES10", QStringLiteral("今回御買上額（10%）"), yen(bill.sales10));
    row("LBL_TAX10", QStringLiteral("消費税額（10%）"), yen(bill.tax10));
    row("LBL_SALES8", QStringLiteral("今回御買上額（8%）"), yen(bill.sales8));
    row("LBL_TAX8", QStringLiteral("消費税額（8%）"), yen(bill.tax8));
    row("LBL_DUE", QStringLiteral("今回御請求額"), yen(bill.due));
    row("LBL_PAIDSINCE", QStringLiteral("入金済"), yen(bill.paidSince));
    layout->addLayout(summary);

    // The row count is fixed here, so setItem below finds its rows ready. The 5 must match both
    // the header labels and the cells built for each slip.
    auto* slips = new QTableWidget(int(bill.slips.size()), 5, &dialog);
    slips->setObjectName(QStringLiteral("GRID_SLIPS"));
    slips->setHorizontalHeaderLabels({QStringLiteral("伝票番号"), QStringLiteral("売上日"),
                                      QStringLiteral("御買上額"), QStringLiteral("消費税"),
                                      QStringLiteral("合計")});
    slips->setEditTriggers(QAbstractItemView::NoEditTriggers);
    slips->verticalHeader()->hide();
    for (int r = 0; r < bill.slips.size(); ++r) {
        const SlipRecord& s = bill.slips.at(r);
        // Both tax rates share one column: sales of 1000 at 10% and 500 at 8% show as ¥1,500. The
        // total is the record's own figure, not a sum made here.
        const QStringList cells{QString::number(s.id), day(s.slipDate), yen(s.sales10 + s.sales8),
                                yen(s.tax10 + s.tax8), yen(s.total)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // Column 1 holds the date and keeps the default alignment; the number and the amounts
            // line up on the right.
            if (c != 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            slips->setItem(r, c, item);
        }
    }
    // Widths are measured from the cells, so this has to follow the filling loop.
    slips->resizeColumnsToContents();
    layout->addWidget(slips);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("BTN_CLOSE"));
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(560, 520);
    dialog.exec();
}

} // namespace velmora
