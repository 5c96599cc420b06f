#include "ListStream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora {

namespace {

thread_local ListSink* t_sink = nullptr;

ListStream::ContextMaker& contextMaker()
{
    static ListStream::ContextMaker make;
    return make;
}

// The first chunk is a screenful, each later one four times the one before,
// up to a size whose hand-over the window does not feel.
constexpr int kFirstChunk = 50;
constexpr int kLargestChunk = 2048;
// Chunks the reading thread may be ahead of the window: one, so that what
// is held beside the list stays at about a chunk while the next is read.
constexpr size_t kAhead = 1;

} // namespace

ListSink* ListSink::claim()
{
    ListSink* sink = t_sink;
    if (!sink || sink->m_claimed)
        return nullptr;
    sink->m_claimed = true;
    return sink;
}

bool ListSink::cancelledHere()
{
    return t_sink && t_sink->isCancelled();
}

void ListSink::setCurrent(ListSink* sink)
{
    t_sink = sink;
}

void ListStream::setContextMaker(ContextMaker make)
{
    contextMaker() = std::move(make);
}

bool ListStream::available()
{
    return bool(contextMaker());
}

struct ListStream::State : ListSink {
    std::mutex mutex;
    std::condition_variable room;
    std::deque<std::unique_ptr<RowSet>> chunks;
    std::atomic<bool> cancelled{false};
    bool done = false;
    QString failure;
    QThread* target = nullptr; // the window's thread
    QObject* stream = nullptr;
    int nextChunk = kFirstChunk;
    int rowsSinceCheck = 0;
    std::thread thread;

    int chunkRows() override
    {
        const int rows = nextChunk;
        nextChunk = std::min(nextChunk * 4, kLargestChunk);
        return rows;
    }
    void check() override
    {
        if (cancelled.load())
            throw Cancelled();
    }
    bool isCancelled() const override { return cancelled.load(); }
    void take(std::unique_ptr<RowSet> chunk) override
    {
        check();
        chunk->moveToThread(target); // it lives on with the window's list
        {
            std::unique_lock lock(mutex);
            room.wait(lock, [&] { return chunks.size() < kAhead || cancelled.load(); });
            check();
            chunks.push_back(std::move(chunk));
        }
        tell();
    }
    void tell()
    {
        QMetaObject::invokeMethod(
            stream, [stream = static_cast<ListStream*>(stream)] { stream->takeChunks(); },
            Qt::QueuedConnection);
    }
    void run(const Read& read, Context* context)
    {
        setCurrent(this);
        if (context)
            context->enter();
        QString failed;
        std::unique_ptr<RowSet> rest;
        try {
            rest = read();
            if (!rest)
                failed = QStringLiteral("一覧を受け取れませんでした");
        } catch (const Cancelled&) {
        } catch (const ComponentError& error) {
            failed = error.description();
        } catch (const std::exception& error) {
            failed = QString::fromLocal8Bit(error.what());
        }
        if (context)
            context->leave();
        setCurrent(nullptr);
        if (rest)
            rest->moveToThread(target);
        {
            std::lock_guard lock(mutex);
            if (rest && failed.isEmpty())
                chunks.push_back(std::move(rest));
            failure = failed;
            done = true;
        }
        tell();
    }
};

ListStream::ListStream(Read read, QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    if (contextMaker())
        m_context = contextMaker()();
    m_state->target = thread();
    m_state->stream = this;
    m_state->thread = std::thread([state = m_state.get(), read = std::move(read),
                                   context = m_context.get()] { state->run(read, context); });
}

ListStream::~ListStream()
{
    cancel();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

void ListStream::cancel()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->cancelled.store(true);
    }
    m_state->room.notify_all();
    if (!m_ended)
        m_cancelled = true;
    m_ended = true;
}

void ListStream::takeChunks()
{
    if (m_ended)
        return;
    std::deque<std::unique_ptr<RowSet>> chunks;
    bool done = false;
    {
        std::lock_guard lock(m_state->mutex);
        chunks.swap(m_state->chunks);
        done = m_state->done;
        m_failure = m_state->failure;
    }
    m_state->room.notify_all();
    if (!m_failure.isEmpty()) {
        end();
        Q_EMIT failed(m_failure);
        return;
    }
    bool grew = false;
    for (std::unique_ptr<RowSet>& chunk : chunks) {
        if (!m_rows) {
            m_rows = std::shared_ptr<RowSet>(chunk.release());
        } else {
            m_rows->appendRows(*chunk);
        }
        chunk.reset();
        grew = true;
    }
    if (grew && !done)
        Q_EMIT arrived(received());
    if (done) {
        end();
        Q_EMIT finished();
    }
}

void ListStream::end()
{
    m_ended = true;
    if (m_state->thread.joinable())
        m_state->thread.join();
    m_context.reset();
}

} // namespace velmora
