#include "StatusNotice.h"

#include <utility>

namespace velmora {

StatusNotice& StatusNotice::instance()
{
    static StatusNotice notice;
    return notice;
}

void StatusNotice::post(const QString& text)
{
    StatusNotice& notice = instance();
    notice.m_posted.append(text);
    // Only the latest matter; a long session keeps no history here.
    while (notice.m_posted.size() > 20)
        notice.m_posted.removeFirst();
    Q_EMIT notice.posted(text);
}

void StatusNotice::progress(const QString& text)
{
    StatusNotice& notice = instance();
    if (notice.m_progress == text)
        return;
    notice.m_progress = text;
    Q_EMIT notice.progressed(text);
}

QStringList StatusNotice::takePosted()
{
    return std::exchange(instance().m_posted, {});
}

} // namespace velmora
