#pragma once

// A small relay between libpq and the test cluster on a Unix socket of its
// own, which can cut a session at a chosen moment of the wire protocol: just
// before a message reaches the server, after the server received it but
// before its answer reaches the client, or right after the answer. Only a
// relay can lose the answer to a COMMIT the server has done. It can also
// be away for a while, like a server that is down, or take a session and
// never answer it, like a server behind a network that drops everything, or
// hang as a whole, like a server whose machine stopped: every session and
// every new connection taken, nothing said.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora::test {

class CutProxy {
public:
    enum class Cut {
        None,
        BeforeSent,   // the message never reaches the server
        BeforeAnswer, // the server gets it and answers; the answer is dropped
        AfterAnswer,  // the answer goes through, then the session ends
        Hang,         // the server gets it, then the whole server hangs
    };

    // Relays to the server listening at `serverSocketFolder` (port 5432).
    explicit CutProxy(const QString& serverSocketFolder)
        : m_target(serverSocketFolder.toUtf8() + "/.s.PGSQL.5432"),
          m_path(m_dir.path().toUtf8() + "/.s.PGSQL.5432")
    {
        const QByteArray& path = m_path;
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = addressOf(path);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0)
            qFatal("CutProxy: cannot listen at %s", path.constData());
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~CutProxy()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        for (std::thread& relay : m_relays)
            relay.join();
        for (const int client : m_held)
            ::close(client);
    }

    // The folder to give libpq as its host.
    QString folder() const { return m_dir.path(); }

    // Cuts the next `times` session messages whose bytes contain `needle`,
    // as `cut` says; with `refuseAfter`, refuses new sessions from the first
    // cut on (until setRefusing(false)).
    void arm(Cut cut, const QByteArray& needle, int times = 1, bool refuseAfter = false)
    {
        std::lock_guard lock(m_mutex);
        m_cut = cut;
        m_needle = needle;
        m_left = times;
        m_refuseAfter = refuseAfter;
        m_fired = false;
    }
    bool fired() const
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }
    // While refusing, nothing listens where the client looks (the socket
    // is moved aside), as when the server is down.
    void setRefusing(bool refusing)
    {
        std::lock_guard lock(m_mutex);
        refuse(refusing);
    }
    // While hung, nothing goes either way on any session, and new ones are
    // taken and never answered; the bytes wait in the system's buffers.
    void setHung(bool hung) { m_hung = hung; }
    int sessions() const { return m_sessions; }
    // The next `count` sessions are taken and never answered.
    void holdSilently(int count) { m_holdLeft = count; }
    int heldSilently() const { return m_heldCount; }

private:
    static sockaddr_un addressOf(const QByteArray& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        return address;
    }

    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0 || m_stopping) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            if (m_hung || m_holdLeft > 0) {
                if (!m_hung)
                    --m_holdLeft;
                m_held.push_back(client);
                ++m_heldCount;
                continue;
            }
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = addressOf(m_target);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            ++m_sessions;
            m_relays.emplace_back([this, client, server] { relay(client, server); });
        }
    }

    // Whole messages from `buffer`: the first from a client has no type byte.
    static std::vector<QByteArray> messages(QByteArray& buffer, bool& untypedFirst)
    {
        std::vector<QByteArray> out;
        for (;;) {
            const int header = untypedFirst ? 4 : 5;
            if (buffer.size() < header)
                break;
            const uchar* p = reinterpret_cast<const uchar*>(buffer.constData()) + header - 4;
            const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            const qsizetype total = length + header - 4;
            if (buffer.size() < total)
                break;
            out.push_back(buffer.left(total));
            buffer.remove(0, total);
            untypedFirst = false;
        }
        return out;
    }

    static bool sendAll(int fd, const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    void relay(int client, int server)
    {
        QByteArray fromClient, fromServer;
        bool startup = true, serverStartup = false;
        // Set once the armed message went to the server: the answer's fate.
        Cut pending = Cut::None;
        bool open = true;
        while (open && !m_stopping) {
            if (m_hung) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0)
                continue;
            char chunk[65536];
            if (fds[0].revents) {
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                fromClient.append(chunk, n);
                bool hangAfter = false;
                for (const QByteArray& message : messages(fromClient, startup)) {
                    const Cut cut = matches(message);
                    if (cut == Cut::BeforeSent) {
                        open = false;
                        break;
                    }
                    if (!sendAll(server, message)) {
                        open = false;
                        break;
                    }
                    // The rest of what came with it goes too (an
                    // extended query's Sync): the server has it all.
                    if (cut == Cut::Hang)
                        hangAfter = true;
                    else if (cut != Cut::None)
                        pending = cut;
                }
                if (hangAfter) {
                    m_hung = true;
                    continue;
                }
            }
            if (open && fds[1].revents) {
                const ssize_t n = ::recv(server, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                fromServer.append(chunk, n);
                for (const QByteArray& message : messages(fromServer, serverStartup)) {
                    if (pending != Cut::BeforeAnswer && !sendAll(client, message)) {
                        open = false;
                        break;
                    }
                    // ReadyForQuery ends the answer.
                    if (pending != Cut::None && message.startsWith('Z')) {
                        open = false;
                        break;
                    }
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    void refuse(bool refusing)
    {
        if (refusing == m_refusing)
            return;
        const QByteArray aside = m_path + ".away";
        if (refusing)
            ::rename(m_path.constData(), aside.constData());
        else
            ::rename(aside.constData(), m_path.constData());
        m_refusing = refusing;
    }

    Cut matches(const QByteArray& message)
    {
        std::lock_guard lock(m_mutex);
        if (m_left <= 0 || m_cut == Cut::None || !message.contains(m_needle))
            return Cut::None;
        --m_left;
        m_fired = true;
        if (m_refuseAfter)
            refuse(true);
        return m_cut;
    }

    QTemporaryDir m_dir;
    QByteArray m_target;
    QByteArray m_path;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_hung{false};
    bool m_refusing = false;
    std::atomic<int> m_sessions{0};
    std::atomic<int> m_holdLeft{0};
    std::atomic<int> m_heldCount{0};
    std::vector<int> m_held; // the sessions taken and never answered
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
    mutable std::mutex m_mutex;
    Cut m_cut = Cut::None;
    QByteArray m_needle;
    int m_left = 0;
    bool m_refuseAfter = false;
    bool m_fired = false;
};

} // namespace velmora::test
