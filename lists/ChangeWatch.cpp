/*
 * Compares a freshly read change mark with the remembered one; looking does not move the
 * remembered mark, so a change is reported again until moveTo() accepts it.
 */
#include "ChangeWatch.h"

#include "ComponentRegistry.h"

namespace velmora {

ChangeWatch::ChangeWatch(std::function<ChangeMark()> read) : m_read(std::move(read))
{
    if (!m_read)
        m_read = [] { return CreateObject<IUtility>(kUtilityComponent)->GetChangeMark(); };
}

bool ChangeWatch::start()
{
    try {
        m_mark = m_read();
        m_known = true;
    } catch (const ComponentError&) {
        m_known = false;
    }
    return m_known;
}

void ChangeWatch::moveTo(const ChangeMark& mark)
{
    m_mark = mark;
    m_known = true;
}

std::optional<ChangeMark> ChangeWatch::look() const
{
    const ChangeMark now = m_read();
    // While no mark is known, whatever is read counts as moved.
    if (m_known && now == m_mark)
        return std::nullopt;
    return now;
}

} // namespace velmora
