#pragma once

// What a list grid shows now, taken as a snapshot: its visible columns in
// the order they stand, at the widths they have, and its rows in their order.

#include "ListSnapshot.h"

namespace velmora {

class DataGrid;

ListSnapshot gridSnapshot(const DataGrid& grid, const QString& title);

} // namespace velmora
