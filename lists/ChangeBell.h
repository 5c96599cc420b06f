#pragma once

// Wakes an open list as soon as the server's notice of someone's change
// arrives on the session's socket, rather than at the list's next look. It
// only rings: the list then looks as it always does (which reads what the
// socket holds), and the looks on a timer stay, for a notice the server
// could not send and for a file, which has no socket to wait on.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <functional>

namespace velmora {

class ChangeBell : public QObject {
    Q_OBJECT
public:
    // `socket` says which socket to wait on now (-1: none); by default
    // ServerHooks::changeSocket().
    explicit ChangeBell(QObject* parent = nullptr, std::function<int()> socket = {});

    // Waits for the next notice: after a look, or once the session may have
    // been made again (the socket is asked anew). Until then a rung bell
    // stays quiet, so that a list that cannot look now is not woken again
    // and again.
    void rearm();
    // The socket waited on; -1 when none.
    int socket() const;

Q_SIGNALS:
    void rang();

private:
    std::function<int()> m_socket;
    QPointer<QSocketNotifier> m_notifier;
};

} // namespace velmora
