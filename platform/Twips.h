#pragma once

// Designed places and sizes are in twips (1/1440 inch); margins are typed in
// millimetres.

namespace velmora::twips {

inline constexpr int kPerInch = 1440;

// Pixels for `twips` at `dpi` logical dots per inch (15 twips a pixel at 96).
int toPixels(int twips, double dpi);
int fromPixels(int pixels, double dpi);
// Exact twips for a length in millimetres; callers round as they need.
double fromMillimetres(double millimetres);
double toMillimetres(double twips);

} // namespace velmora::twips
