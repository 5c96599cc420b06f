#include "Twips.h"

#include <cmath>

namespace velmora::twips {

int toPixels(int twips, double dpi)
{
    return int(std::lround(double(twips) * dpi / kPerInch));
}

int fromPixels(int pixels, double dpi)
{
    if (dpi <= 0)
        return 0;
    return int(std::lround(double(pixels) * kPerInch / dpi));
}

double fromMillimetres(double millimetres)
{
    return millimetres * kPerInch / 25.4;
}

double toMillimetres(double twips)
{
    return twips * 25.4 / kPerInch;
}

} // namespace velmora::twips
