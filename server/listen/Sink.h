#pragma once

// The outgoing side of one Listen stream: an ordered, bounded queue of events drained one write
// at a time (gRPC allows one outstanding write per stream). Enqueuing never calls into gRPC, so
// it is safe under the registry's lock; flush() starts the writes and must be called without
// any lock held.

#include "documents.pb.h"

#include <grpcpp/support/server_callback.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

namespace quorvina::server {

namespace v1 = ::quorvina::v1;

using ListenStreamReactor = grpc::ServerBidiReactor<v1::ListenRequest, v1::ListenResponse>;

struct SinkLimits {
    size_t maxEvents = 10000;
    size_t maxBytes = 64u << 20;
};

class Sink {
public:
    Sink(ListenStreamReactor *reactor, SinkLimits limits) : reactor_(reactor), limits_(limits) { }

    // Queues an event; on overflow the stream is ended with RESOURCE_EXHAUSTED at the next
    // flush. Events for a stream that is ending are dropped.
    void enqueue(v1::ListenResponse event);
    // Drops queued, unsent events of a removed target.
    void dropTarget(int targetId);
    // Starts the next write, or the pending Finish.
    void flush();
    // Ends the stream with `status` (dropping unsent events) and flushes.
    void close(const grpc::Status &status);

    bool alive() const { return alive_.load(std::memory_order_acquire); }

    // Reactor side.
    void writeDone(bool ok);
    void detach();

private:
    std::mutex mutex_;
    ListenStreamReactor *reactor_;
    SinkLimits limits_;
    std::deque<v1::ListenResponse> queue_;
    size_t queuedBytes_ = 0;
    bool writing_ = false; // queue_.front() is being written
    bool finishWanted_ = false;
    bool finished_ = false;
    grpc::Status finishStatus_;
    std::atomic<bool> alive_ {true};
};

} // namespace quorvina::server
