/*
 * Runs the writes of Listen streams on a fixed set of threads, one shard each, where every shard
 * pairs a non-polling completion queue with a pending list, a mutex and a wake alarm. The
 * constructor starts one thread per shard, and each thread loops in run, handling gRPC tags bound
 * to its queue and the wake alarm. flush groups sinks by shard, appends them to that shard's
 * pending list under its mutex and sets the alarm at most once per batch; the woken thread swaps
 * the list out and flushes each sink. The destructor shuts every queue down before joining, which
 * ends each thread's Next loop.
 */
#include "server/listen/Delivery.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace quorvina::server {

namespace {
// Stays -1 off the delivery threads; ownDelivery lets adopt tell this Delivery's threads from
// another instance's.
thread_local int ownShard = -1; // on a delivery thread, its index
thread_local const Delivery *ownDelivery = nullptr;
} // namespace

Delivery::Delivery(size_t threads)
{
    if (threads == 0)
        threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    for (size_t i = 0; i < threads; ++i) {
        auto shard = std::make_unique<Shard>();
        // The reference is taken before the move: the Shard sits at a fixed heap address, so the
        // thread's reference stays valid as shards_ grows.
        Shard &raw = *shard;
        shards_.push_back(std::move(shard));
        raw.thread = std::thread([this, &raw, i] {
            ownDelivery = this;
            run(raw, static_cast<int>(i));
        });
    }
}

Delivery::~Delivery()
{
    // Every queue is shut down first, so that no join waits on a thread whose queue is still open.
    for (auto &shard : shards_)
        shard->queue.Shutdown();
    for (auto &shard : shards_)
        shard->thread.join();
}

std::vector<grpc::CompletionQueue *> Delivery::queues() const
{
    std::vector<grpc::CompletionQueue *> queues;
    for (const auto &shard : shards_)
        queues.push_back(&shard->queue);
    return queues;
}

void Delivery::adopt(Sink &sink) const
{
    // Off this Delivery's threads the sink keeps -1 and is placed by hashing its address.
    if (ownDelivery == this)
        sink.deliveryShard = ownShard;
}

size_t Delivery::shardOf(const Sink &sink) const
{
    if (sink.deliveryShard >= 0)
        return static_cast<size_t>(sink.deliveryShard);
    // Mixed: allocations are aligned, so the low bits of an address say little.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(&sink);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    // The high 32 bits of the mixed product pick the shard, so sinks whose addresses differ only
    // in high bits still spread.
    return static_cast<size_t>(h >> 32) % shards_.size();
}

void Delivery::flush(const std::vector<std::shared_ptr<Sink>> &sinks)
{
    // Sinks are split by shard first, so each shard's mutex is taken once per call.
    std::vector<std::vector<std::shared_ptr<Sink>>> split(shards_.size());
    for (const auto &sink : sinks)
        split[shardOf(*sink)].push_back(sink);
    for (size_t i = 0; i < shards_.size(); ++i) {
        if (split[i].empty())
            continue;
        Shard &shard = *shards_[i];
        std::lock_guard lock(shard.mutex);
        shard.pending.insert(shard.pending.end(), std::make_move_iterator(split[i].begin()),
            std::make_move_iterator(split[i].end()));
        // While woken is set, an alarm is already due and will pick up the sinks appended here.
        if (!shard.woken) {
            // Due at once; an alarm may not be set again before it has gone off.
            shard.woken = true;
            shard.wake.Set(&shard.queue, gpr_now(GPR_CLOCK_MONOTONIC), &shard.wake);
        }
    }
}

void Delivery::run(Shard &shard, int index)
{
    pthread_setname_np(pthread_self(), "quorvina-fanout"); // 15 bytes at most
    ownShard = index;
    std::vector<std::shared_ptr<Sink>> batch;
    void *tag = nullptr;
    bool ok = false;
    while (shard.queue.Next(&tag, &ok)) {
        if (tag != &shard.wake) {
            static_cast<rpc::Tag *>(tag)->proceed(ok);
            continue;
        }
        {
            std::lock_guard lock(shard.mutex);
            // Swapping under the lock and flushing outside it lets flush keep appending while this
            // batch is written.
            batch.swap(shard.pending);
            // Cleared together with the swap, so the next flush sets the alarm again.
            shard.woken = false;
        }
        for (const auto &sink : batch)
            sink->flush();
        batch.clear();
    }
}

} // namespace quorvina::server
