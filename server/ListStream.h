#pragma once

// A list read on a thread of its own, its rows handed to the window's thread
// in chunks as they come: the first screenful shows while the rest is still
// on the line, and the window stays usable meanwhile. Few rows first, then
// more at a time; the reading thread never gets more than a chunk ahead of
// the window, so that what is held beside the list stays small.

#include "ComponentError.h"
#include "RowSet.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace velmora {

// Where the list read running on this thread hands its rows over; elsewhere
// there is none and a read keeps its rows until it returns them.
class ListSink {
public:
    virtual ~ListSink() = default;
    // The sink of the read on this thread, when it streams and nothing of
    // it has claimed the sink yet: a list call reads its own rows first, and
    // only those go in chunks.
    static ListSink* claim();
    // Whether the list read on this thread is no longer wanted, for a wait
    // that would otherwise hold its thread (a server slow to send the first
    // row); false where no list is read.
    static bool cancelledHere();
    // How many rows the next chunk holds.
    virtual int chunkRows() = 0;
    // Takes a chunk (a set of the list's columns). Throws Cancelled when the
    // list is no longer wanted: the read then stops where it is.
    virtual void take(std::unique_ptr<RowSet> chunk) = 0;
    // Throws Cancelled when the list is no longer wanted; cheap.
    virtual void check() = 0;
    virtual bool isCancelled() const = 0;

    class Cancelled : public ComponentError {
    public:
        Cancelled() : ComponentError(QStringLiteral("一覧の読み込みを取りやめました")) {}
    };

protected:
    bool m_claimed = false;
    static void setCurrent(ListSink* sink);
};

class ListStream : public QObject {
    Q_OBJECT
public:
    // What the reading thread needs of the components: a connection of its
    // own, made on the window's thread before the read starts (where a
    // password may be asked) and entered on the reading thread for the
    // read's length. The components register how; without it (components
    // made up by a test) the read simply runs on its thread.
    class Context {
    public:
        virtual ~Context() = default;
        virtual void enter() {}
        virtual void leave() {}
    };
    using ContextMaker = std::function<std::unique_ptr<Context>()>;
    static void setContextMaker(ContextMaker make);
    static bool available();

    using Read = std::function<std::unique_ptr<RowSet>()>;
    // Starts `read` on a thread of its own at once. Throws ComponentError
    // when its context cannot be made (no connection).
    explicit ListStream(Read read, QObject* parent = nullptr);
    // Cancels what is still coming and waits for the thread to end.
    ~ListStream() override;

    // The rows come so far; null until the first chunk is in.
    const std::shared_ptr<RowSet>& rows() const { return m_rows; }
    int received() const { return m_rows ? m_rows->RecordCount() : 0; }
    bool isRunning() const { return !m_ended; }
    bool isFinished() const { return m_ended && !m_cancelled && m_failure.isEmpty(); }
    const QString& failure() const { return m_failure; }
    // Stops the read: nothing more arrives, neither finished nor failed.
    void cancel();

Q_SIGNALS:
    // A chunk came in: rows() holds `rows` rows now. The first one also
    // makes rows() (its columns, maybe no row).
    void arrived(int rows);
    // Every row is in.
    void finished();
    // The read failed part way: what came is not the list.
    void failed(const QString& description);

private:
    struct State;
    void takeChunks();
    void end();

    std::shared_ptr<State> m_state;
    std::unique_ptr<Context> m_context;
    std::shared_ptr<RowSet> m_rows;
    QString m_failure;
    bool m_ended = false;
    bool m_cancelled = false;
};

} // namespace velmora
