#include "Clock.h"

#include "Conversions.h"

namespace velmora {

namespace {
std::function<QDateTime()>& override()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

QDateTime currentDateTime()
{
    if (override())
        return override()();
    const QDateTime local = QDateTime::currentDateTime();
    const QTime t = local.time();
    return conv::makeDateTime(local.date(), QTime(t.hour(), t.minute(), t.second()));
}

void setClockForTesting(std::function<QDateTime()> clock)
{
    override() = std::move(clock);
}

} // namespace velmora
