#pragma once

// Starts the writes of Listen streams on a few threads of its own, so that a commit's fan-out
// neither holds up the next commit's replies nor waits behind one thread. A stream always goes
// to the same thread; its outbox keeps its order anyway (one write at a time, the next one from
// the write done).

#include "server/listen/Sink.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvina::server {

class Delivery {
public:
    // 0: a few, by the machine's cores.
    explicit Delivery(size_t threads = 0);
    ~Delivery();
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

    // Flushes each sink on its thread.
    void flush(const std::vector<std::shared_ptr<Sink>> &sinks);

private:
    struct Shard {
        std::mutex mutex;
        std::condition_variable ready;
        std::vector<std::shared_ptr<Sink>> queue;
        bool stopping = false;
        std::thread thread;
    };
    static void run(Shard &shard);
    size_t shardOf(const Sink *sink) const;

    std::vector<std::unique_ptr<Shard>> shards_;
};

} // namespace quorvina::server
