#include "server/listen/Delivery.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace quorvina::server {

Delivery::Delivery(size_t threads)
{
    if (threads == 0)
        threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    for (size_t i = 0; i < threads; ++i) {
        auto shard = std::make_unique<Shard>();
        Shard &raw = *shard;
        shards_.push_back(std::move(shard));
        raw.thread = std::thread([&raw] { run(raw); });
    }
}

Delivery::~Delivery()
{
    for (auto &shard : shards_) {
        {
            std::lock_guard lock(shard->mutex);
            shard->stopping = true;
        }
        shard->ready.notify_one();
    }
    for (auto &shard : shards_)
        shard->thread.join();
}

size_t Delivery::shardOf(const Sink *sink) const
{
    // Mixed: allocations are aligned, so the low bits of an address say little.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(sink);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) % shards_.size();
}

void Delivery::flush(const std::vector<std::shared_ptr<Sink>> &sinks)
{
    std::vector<std::vector<std::shared_ptr<Sink>>> split(shards_.size());
    for (const auto &sink : sinks)
        split[shardOf(sink.get())].push_back(sink);
    for (size_t i = 0; i < shards_.size(); ++i) {
        if (split[i].empty())
            continue;
        Shard &shard = *shards_[i];
        bool wake;
        {
            std::lock_guard lock(shard.mutex);
            wake = shard.queue.empty();
            shard.queue.insert(shard.queue.end(), std::make_move_iterator(split[i].begin()),
                std::make_move_iterator(split[i].end()));
        }
        if (wake)
            shard.ready.notify_one();
    }
}

void Delivery::run(Shard &shard)
{
    pthread_setname_np(pthread_self(), "quorvina-fanout"); // 15 bytes at most
    std::vector<std::shared_ptr<Sink>> batch;
    while (true) {
        {
            std::unique_lock lock(shard.mutex);
            shard.ready.wait(lock, [&] { return shard.stopping || !shard.queue.empty(); });
            if (shard.stopping)
                return;
            batch.swap(shard.queue);
        }
        for (const auto &sink : batch)
            sink->flush();
        batch.clear();
    }
}

} // namespace quorvina::server
