#pragma once

// The one source of "now" for the server tier's stamps and for today's date,
// so that tests can pin it.

#include <QDateTime>
#include <functional>

namespace velmora {

// Now as a wall-clock value (see Conversions.h), whole seconds.
QDateTime currentDateTime();

// Replaces the clock; an empty function restores the system clock.
void setClockForTesting(std::function<QDateTime()> clock);

} // namespace velmora
