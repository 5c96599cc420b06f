#pragma once

#include "RowSet.h"

#include <unordered_map>
#include <vector>

namespace velmora {

// MoveFirst on a set without rows, and a frozen set read from its first row.
inline const QString kNoRowsToMoveTo = QStringLiteral("レコードがないため先頭に移動できません");

// What a row set keeps once it has been patched. Rows loaded in ascending
// ID order (every list is) are found by a binary search over them; rows
// added by patches, and every row of a set not so loaded, by a map.
struct RowSet::Patches {
    int idColumn = -1;
    int baseCount = 0;       // rows there before the first patch
    bool baseSorted = false; // those rows ascend by ID
    std::unordered_map<qint64, int> byId;
    std::vector<bool> dead;     // by natural index: replaced or removed
    std::vector<int> successor; // by natural index: the row that replaced it, or -1
    int deadCount = 0;
};

} // namespace velmora
