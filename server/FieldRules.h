#pragma once

// The limits of the stored values that both the components and the shared
// server's own checks hold to: the components refuse with a message, the
// server's constraints (generated from these) refuse whatever reaches it by
// another way. One statement, as the rights matrix is.

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <utility>

namespace velmora::FieldRules {

// Characters (code points) of a name, a reading, a ZIP code, an address, a
// telephone or fax number: far beyond what the editors' boxes show, short
// enough that no one fills the office's disk through them.
inline constexpr int kTextLength = 255;
// Characters of a memo: 64 K, a long note, not a document store.
inline constexpr int kMemoLength = 65535;

// Dates the client can read and write back: four-digit years.
inline constexpr int kEarliestYear = 1;
inline constexpr int kLatestYear = 9999;

// STOCK and BACKORDER, like every number the client reads, are 32-bit.
inline constexpr qint64 kSumMin = -2147483648LL;
inline constexpr qint64 kSumMax = 2147483647LL;

// Whether `text` holds at least one character a reader can see: what a name
// must have.
bool hasVisibleText(QStringView text);
// The code points hasVisibleText() does not count, as closed ranges in
// order: the server's own check of names is made from these.
QList<std::pair<char32_t, char32_t>> invisibleRanges();

// The refusals the components and the server state in the same words.
QString sumOutOfRange(const QString& productId, bool backOrder);
QString confirmedNotDeleted();

} // namespace velmora::FieldRules
