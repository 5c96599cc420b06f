#include "ChangeBell.h"

#include "ServerHooks.h"

namespace velmora {

ChangeBell::ChangeBell(QObject* parent, std::function<int()> socket)
    : QObject(parent), m_socket(std::move(socket))
{
    if (!m_socket)
        m_socket = [] { return ServerHooks::changeSocket(); };
    rearm();
}

int ChangeBell::socket() const
{
    return m_notifier ? int(m_notifier->socket()) : -1;
}

void ChangeBell::rearm()
{
    // Never while a call is under way: its own answer is what the socket
    // holds then, and the session may be in the middle of being made again.
    if (ServerHooks::waiting())
        return;
    const int now = m_socket();
    if (m_notifier && m_notifier->socket() != now)
        delete m_notifier;
    if (now < 0)
        return;
    if (!m_notifier) {
        m_notifier = new QSocketNotifier(now, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            m_notifier->setEnabled(false);
            emit rang();
        });
    }
    m_notifier->setEnabled(true);
}

} // namespace velmora
