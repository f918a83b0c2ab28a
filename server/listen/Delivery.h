#pragma once

// Starts the writes of Listen streams on a few threads of its own, so that a commit's fan-out
// neither holds up the next commit's replies nor waits behind one thread. Each thread drains a
// completion queue of its own, to which its streams' calls are bound (CallQueues): their
// handlers, reads and write completions run there too, so the write completions of a fan-out
// never queue up ahead of other calls' replies (a new target's first read then holds up that
// thread's other streams instead). A stream always goes to the same thread; its
// outbox keeps its order anyway (one write at a time, the next one from the write done).

#include "server/listen/Sink.h"

#include <grpcpp/alarm.h>
#include <grpcpp/completion_queue.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvina::server {

class Delivery {
public:
    // 0: a few, by the machine's cores.
    explicit Delivery(size_t threads = 0);
    // After every call bound to the queues has ended.
    ~Delivery();
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

    // Flushes each sink on its thread.
    void flush(const std::vector<std::shared_ptr<Sink>> &sinks);

    // For CallQueues::addStreamQueues.
    std::vector<grpc::CompletionQueue *> queues() const;
    // Keeps the sink on the thread this runs on when it is one of ours (a stream's handler runs
    // where its completions arrive).
    void adopt(Sink &sink) const;

private:
    // Only Next() on it, which polls nothing: the network is read by the server's own queues.
    class Queue final : public grpc::CompletionQueue {
    public:
        Queue()
            : CompletionQueue(grpc_completion_queue_attributes {
                GRPC_CQ_CURRENT_VERSION, GRPC_CQ_NEXT, GRPC_CQ_NON_POLLING, nullptr})
        { }
    };
    struct Shard {
        Queue queue;
        std::mutex mutex;
        std::vector<std::shared_ptr<Sink>> pending;
        grpc::Alarm wake; // set, under the lock, when `pending` gets its first sink
        bool woken = false;
        std::thread thread;
    };
    static void run(Shard &shard, int index);
    size_t shardOf(const Sink &sink) const;

    std::vector<std::unique_ptr<Shard>> shards_;
};

} // namespace quorvina::server
