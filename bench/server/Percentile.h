#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::bench {

// The nearest-rank percentile `p` (0 to 1) of `values`, which it sorts; 0
// for none.
inline qint64 percentile(std::vector<qint64>& values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

} // namespace velmora::bench
