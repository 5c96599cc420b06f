/*
 * Holds the single shared settings object, built with its defaults on first call.
 */
#include "PrintSettings.h"

namespace velmora::report {

PrintSettings& PrintSettings::current()
{
    static PrintSettings settings;
    return settings;
}

} // namespace velmora::report
