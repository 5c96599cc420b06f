#pragma once

// Where the slip and invoice windows hand their printing on: the delivery
// slips (納品書) of some slips and the summary invoices (合計請求書) of some
// invoices. The printing side sets these; until it does, each says that the
// printing is not available here.

#include <QList>
#include <functional>

class QWidget;

namespace velmora::salesprinting {

using Print = std::function<void(QWidget* parent, const QList<qint32>& ids)>;

// The slips' delivery slips, by slip ID.
Print& slips();
// The invoices, by invoice ID.
Print& bills();

} // namespace velmora::salesprinting
