/*
 * Builds the server's completion queues with one slot each, plus optional stream slots that
 * announce calls on those queues but complete them on queues the caller drains. start() keeps
 * kRequestedPerQueue calls of every method requested per slot and runs one thread per own queue.
 * shutdown() closes the slots, waits for taken calls to end, then shuts the queues down and joins
 * the threads.
 */
#include "server/rpc/CallQueues.h"

#include <pthread.h>

#include <algorithm>

namespace quorvina::server::rpc {

CallQueues::CallQueues(grpc::ServerBuilder &builder, size_t count)
{
    // A count of 0 still yields one queue.
    for (size_t i = 0; i < std::max<size_t>(count, 1); ++i) {
        queues_.push_back(builder.AddCompletionQueue());
        auto slot = std::make_unique<QueueSlot>();
        slot->queue = queues_.back().get();
        slot->callQueue = slot->queue;
        slots_.push_back(std::move(slot));
    }
}

void CallQueues::addStreamQueues(const std::vector<grpc::CompletionQueue *> &queues)
{
    for (grpc::CompletionQueue *queue : queues) {
        auto slot = std::make_unique<QueueSlot>();
        // Announcing queues are assigned round robin: with two own queues, three stream queues are
        // announced on queues 0, 1, 0.
        slot->queue = queues_[streamSlots_.size() % queues_.size()].get();
        slot->callQueue = queue;
        streamSlots_.push_back(std::move(slot));
    }
}

CallQueues::~CallQueues()
{
    shutdown();
}

void CallQueues::start()
{
    for (auto &method : methods_)
        for (auto &slot : method->onStreamQueues && !streamSlots_.empty() ? streamSlots_ : slots_)
            for (int i = 0; i < kRequestedPerQueue; ++i)
                method->request(*slot);
    for (auto &slot : slots_)
        threads_.emplace_back([queue = slot->queue] {
            pthread_setname_np(pthread_self(), "quorvina-rpc");
            drain(*queue);
        });
}

void CallQueues::drain(grpc::ServerCompletionQueue &queue)
{
    void *tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok))
        static_cast<Tag *>(tag)->proceed(ok);
}

void CallQueues::shutdown()
{
    if (shutDown_)
        return;
    // Runs only once; the destructor calls it again.
    shutDown_ = true;
    // From now on no call is requested or taken; the server has cancelled those taken, which
    // end as their reactors finish them.
    for (auto *slots : {&slots_, &streamSlots_})
        for (auto &slot : *slots) {
            std::lock_guard lock(slot->mutex);
            slot->open = false;
        }
    for (auto *slots : {&slots_, &streamSlots_})
        for (auto &slot : *slots) {
            std::unique_lock lock(slot->mutex);
            // Closing every slot first stops new requests and takes; the wait keeps the queues
            // open until each live call has ended, since no operation may start on a shut queue.
            slot->idle.wait(lock, [&] { return slot->live == 0; });
        }
    for (auto &queue : queues_)
        queue->Shutdown();
    if (threads_.empty()) {
        // Never started: whatever was requested comes back here.
        for (auto &queue : queues_)
            drain(*queue);
    }
    for (auto &thread : threads_)
        thread.join();
    threads_.clear();
}

} // namespace quorvina::server::rpc
