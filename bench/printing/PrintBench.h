#pragma once

// What the print benches share: the list they lay out and the program's setup
// for laying out pages.

#include <memory>

namespace velmora {
class DataGrid;
}

namespace velmora::bench {

// A customer list as the list window shows it, `rows` long.
std::unique_ptr<DataGrid> makeCustomerList(int rows);

// Fonts as the office machines substitute them, no printer installed, and
// no message waiting for a click should a layout fail. Once, after the
// application exists.
void preparePrinting();

} // namespace velmora::bench
