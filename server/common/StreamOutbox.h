#pragma once

// The outgoing side of one server stream: an ordered, bounded queue of events drained one write
// at a time (gRPC allows one outstanding write per stream). Enqueuing never calls into gRPC, so
// it is safe under a caller's lock; flush() starts the writes and must be called without any
// lock held.

#include "server/rpc/Calls.h"

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/byte_buffer.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvina::server {

struct OutboxLimits {
    size_t maxEvents = 10000;
    size_t maxBytes = SIZE_MAX;
};

// `Wire` is what the stream carries: the events themselves, or bytes (grpc::ByteBuffer) for a
// stream whose requests the service parses itself; each event then writes itself
// (`toWire(size, &wire)`, `size` its ByteSizeLong() when queued) as its write starts.
template <typename Request, typename Event, typename Wire = Event> class StreamOutbox {
public:
    using Reactor = rpc::ServerBidiReactor<Request, Wire>;

    // `overflowMessage` and `brokenMessage` are the texts of the RESOURCE_EXHAUSTED and
    // CANCELLED endings.
    StreamOutbox(Reactor *reactor, OutboxLimits limits, std::string overflowMessage,
        std::string brokenMessage)
        : reactor_(reactor), limits_(limits), overflowMessage_(std::move(overflowMessage)),
          brokenMessage_(std::move(brokenMessage))
    { }

    // Queues an event; on overflow the stream is ended with RESOURCE_EXHAUSTED at the next
    // flush. Events for a stream that is ending are dropped.
    void enqueue(Event event)
    {
        std::lock_guard lock(mutex_);
        if (finishWanted_ || finished_)
            return;
        const size_t before = queue_.size();
        queue_.push_back({std::make_unique<Event>(std::move(event)), 0, true});
        admitLocked(before);
    }

    // Queues the consecutive messages of one event, which count as that one event against the
    // limits.
    void enqueueParts(std::vector<Event> parts)
    {
        std::lock_guard lock(mutex_);
        if (finishWanted_ || finished_ || parts.empty())
            return;
        const size_t before = queue_.size();
        for (size_t i = 0; i < parts.size(); ++i)
            queue_.push_back(
                {std::make_unique<Event>(std::move(parts[i])), 0, i + 1 == parts.size()});
        admitLocked(before);
    }

    // Drops the queued, unsent messages for which `unwanted` holds.
    template <typename Predicate> void dropUnsent(Predicate unwanted)
    {
        std::lock_guard lock(mutex_);
        // Erasing inside a deque may shift its front, which a write in flight reads unlocked:
        // the kept ones move up and the tail goes.
        const auto kept = std::remove_if(
            queue_.begin() + (writing_ ? 1 : 0), queue_.end(), [&](const Queued &queued) {
                if (!unwanted(*queued.event))
                    return false;
                forgetLocked(queued);
                return true;
            });
        queue_.erase(kept, queue_.end());
    }

    // Starts the next write, or the pending Finish.
    void flush()
    {
        const Event *next = nullptr;
        size_t nextBytes = 0;
        bool finish = false;
        grpc::Status status;
        Reactor *reactor;
        {
            std::lock_guard lock(mutex_);
            reactor = reactor_;
            if (!reactor || finished_ || writing_)
                return;
            if (finishWanted_) {
                finished_ = true;
                finish = true;
                status = finishStatus_;
            } else if (!queue_.empty()) {
                writing_ = true;
                next = queue_.front().event.get();
                nextBytes = queue_.front().bytes;
            }
        }
        // Outside the lock: gRPC may run reactions inline.
        if (finish)
            reactor->Finish(status);
        else if (next)
            startWrite(reactor, *next, nextBytes);
    }

    // Ends the stream with `status` (dropping unsent events) and flushes.
    void close(const grpc::Status &status)
    {
        {
            std::lock_guard lock(mutex_);
            alive_.store(false, std::memory_order_release);
            if (finishWanted_ || finished_)
                return;
            endLocked(status);
        }
        flush();
    }

    bool alive() const { return alive_.load(std::memory_order_acquire); }

    // Reactor side.
    void writeDone(bool ok)
    {
        std::unique_ptr<Event> written; // let go of outside the lock
        {
            std::lock_guard lock(mutex_);
            writing_ = false;
            if (!queue_.empty()) {
                forgetLocked(queue_.front());
                written = std::move(queue_.front().event);
                queue_.pop_front();
            }
            if (!ok && !finishWanted_ && !finished_) {
                // The stream is broken (the client went away); no later write can succeed.
                alive_.store(false, std::memory_order_release);
                finishWanted_ = true;
                finishStatus_ = grpc::Status(grpc::StatusCode::CANCELLED, brokenMessage_);
                queue_.clear();
                queuedBytes_ = 0;
                queuedEvents_ = 0;
            }
        }
        flush();
    }

    void detach()
    {
        std::lock_guard lock(mutex_);
        alive_.store(false, std::memory_order_release);
        reactor_ = nullptr;
        queue_.clear();
        queuedBytes_ = 0;
        queuedEvents_ = 0;
    }

private:
    struct Queued {
        std::unique_ptr<Event> event; // never moves: a write reads it unlocked
        size_t bytes; // its size when queued, which its cached sizes still hold
        bool endsEvent; // the last (or only) message of its event
    };

    // With mutex_ held: sizes the messages of one event just queued from index `first` on (in
    // place, so that their cached sizes stay for the write) and keeps them, or on overflow ends
    // the stream. It is cut off when an event comes while the queue already holds the limit;
    // one event larger than the limit still goes out after what is ahead of it.
    void admitLocked(size_t first)
    {
        const bool overflow
            = first > 0 && (queuedEvents_ >= limits_.maxEvents || queuedBytes_ >= limits_.maxBytes);
        if (overflow) {
            // A client that reads this slowly cannot catch up; it must start a new stream.
            alive_.store(false, std::memory_order_release);
            endLocked(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, overflowMessage_));
            return;
        }
        for (size_t i = first; i < queue_.size(); ++i) {
            Queued &queued = queue_[i];
            queued.bytes = queued.event->ByteSizeLong();
            queuedBytes_ += queued.bytes;
            queuedEvents_ += queued.endsEvent ? 1 : 0;
        }
    }
    void forgetLocked(const Queued &queued)
    {
        queuedBytes_ -= std::min(queuedBytes_, queued.bytes);
        if (queued.endsEvent && queuedEvents_ > 0)
            --queuedEvents_;
    }

    // Only the one write in flight touches wire_.
    void startWrite(Reactor *reactor, const Event &event, size_t size)
    {
        if constexpr (std::is_same_v<Wire, Event>) {
            reactor->StartWrite(&event);
        } else {
            event.toWire(size, &wire_); // the previous event's bytes are written by now
            reactor->StartWrite(&wire_);
        }
    }

    // With mutex_ held: the Finish is wanted; the event being written stays until its writeDone.
    void endLocked(const grpc::Status &status)
    {
        finishWanted_ = true;
        finishStatus_ = status;
        queue_.erase(writing_ ? queue_.begin() + 1 : queue_.begin(), queue_.end());
        queuedBytes_ = 0;
        queuedEvents_ = 0;
    }

    std::mutex mutex_;
    Reactor *reactor_;
    const OutboxLimits limits_;
    const std::string overflowMessage_;
    const std::string brokenMessage_;
    std::deque<Queued> queue_;
    size_t queuedBytes_ = 0;
    size_t queuedEvents_ = 0; // complete events in queue_
    bool writing_ = false; // queue_.front() is being written
    Wire wire_; // its bytes, when the stream carries bytes
    bool finishWanted_ = false;
    bool finished_ = false;
    grpc::Status finishStatus_;
    std::atomic<bool> alive_ {true};
};

} // namespace quorvina::server
