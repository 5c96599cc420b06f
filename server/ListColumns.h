#pragma once

// The lists as they are shown, printed and written to files: each
// one's designed columns, in their order, and the title of its report. The
// list windows and the admin tool's export read them from here.

#include "GridFormat.h"

#include <QList>
#include <QString>

namespace velmora::lists {

QList<GridColumnDef> customerColumns();
QList<GridColumnDef> productColumns();
QList<GridColumnDef> stockColumns();
// The slips' STATENAME and the invoices' SALES and TAX are the windows' own,
// made from the server's columns as the rows come in.
QList<GridColumnDef> slipColumns();
QList<GridColumnDef> billColumns();

// The order each list opens in.
inline const QString kCustomerSort = QStringLiteral("ID");
inline const QString kProductSort = QStringLiteral("ID");
inline const QString kStockSort = QStringLiteral("ID DESC");
inline const QString kSlipSort = QStringLiteral("ID DESC");
inline const QString kBillSort = QStringLiteral("ID DESC");

inline const QString kCustomerTitle = QStringLiteral("登録顧客一覧");
inline const QString kProductTitle = QStringLiteral("登録製品一覧");
inline const QString kStockTitle = QStringLiteral("入出庫情報一覧");
inline const QString kSlipTitle = QStringLiteral("売上伝票一覧");
inline const QString kBillTitle = QStringLiteral("請求書一覧");

} // namespace velmora::lists
