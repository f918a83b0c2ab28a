#pragma once

// The outgoing side of one server stream: an ordered, bounded queue of events drained one write
// at a time (gRPC allows one outstanding write per stream). Enqueuing never calls into gRPC, so
// it is safe under a caller's lock; flush() starts the writes and must be called without any
// lock held.

#include <grpc/slice.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>
#include <grpcpp/support/slice.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace quorvina::server {

struct OutboxLimits {
    size_t maxEvents = 10000;
    size_t maxBytes = SIZE_MAX;
};

// `Wire` is what the stream carries: the events themselves, or bytes (grpc::ByteBuffer) for a
// stream whose requests the service parses itself; events are then serialised as each write
// starts.
template <typename Request, typename Event, typename Wire = Event> class StreamOutbox {
public:
    using Reactor = grpc::ServerBidiReactor<Request, Wire>;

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
        const size_t bytes = event.ByteSizeLong();
        const bool overflow = !queue_.empty()
            && (queue_.size() >= limits_.maxEvents || queuedBytes_ + bytes > limits_.maxBytes);
        if (overflow) {
            // A client that reads this slowly cannot catch up; it must start a new stream.
            alive_.store(false, std::memory_order_release);
            endLocked(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, overflowMessage_));
            return;
        }
        queuedBytes_ += bytes;
        queue_.push_back(std::move(event));
    }

    // Drops the queued, unsent events for which `unwanted` holds.
    template <typename Predicate> void dropUnsent(Predicate unwanted)
    {
        std::lock_guard lock(mutex_);
        for (auto it = queue_.begin() + (writing_ ? 1 : 0); it != queue_.end();) {
            if (unwanted(*it)) {
                queuedBytes_ -= std::min(queuedBytes_, it->ByteSizeLong());
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Starts the next write, or the pending Finish.
    void flush()
    {
        const Event *next = nullptr;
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
                next = &queue_.front();
            }
        }
        // Outside the lock: gRPC may run reactions inline.
        if (finish)
            reactor->Finish(status);
        else if (next)
            startWrite(reactor, *next);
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
        {
            std::lock_guard lock(mutex_);
            writing_ = false;
            if (!queue_.empty()) {
                queuedBytes_ -= std::min(queuedBytes_, queue_.front().ByteSizeLong());
                queue_.pop_front();
            }
            if (!ok && !finishWanted_ && !finished_) {
                // The stream is broken (the client went away); no later write can succeed.
                alive_.store(false, std::memory_order_release);
                finishWanted_ = true;
                finishStatus_ = grpc::Status(grpc::StatusCode::CANCELLED, brokenMessage_);
                queue_.clear();
                queuedBytes_ = 0;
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
    }

private:
    // Only the one write in flight touches wire_.
    void startWrite(Reactor *reactor, const Event &event)
    {
        if constexpr (std::is_same_v<Wire, Event>) {
            reactor->StartWrite(&event);
        } else {
            // One sizing pass into one slice: gRPC's own serialiser sizes the event twice more,
            // which shows on a first result of thousands of documents.
            const size_t size = event.ByteSizeLong();
            grpc_slice bytes = grpc_slice_malloc(size);
            event.SerializeWithCachedSizesToArray(GRPC_SLICE_START_PTR(bytes));
            grpc::Slice slice(bytes, grpc::Slice::STEAL_REF);
            wire_ = Wire(&slice, 1); // the previous event's bytes are written by now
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
    }

    std::mutex mutex_;
    Reactor *reactor_;
    const OutboxLimits limits_;
    const std::string overflowMessage_;
    const std::string brokenMessage_;
    std::deque<Event> queue_;
    size_t queuedBytes_ = 0;
    bool writing_ = false; // queue_.front() is being written
    Wire wire_; // its bytes, when the stream carries bytes
    bool finishWanted_ = false;
    bool finished_ = false;
    grpc::Status finishStatus_;
    std::atomic<bool> alive_ {true};
};

} // namespace quorvina::server
