#include "server/rpc/CallQueues.h"

#include <pthread.h>

#include <algorithm>

namespace quorvina::server::rpc {

CallQueues::CallQueues(grpc::ServerBuilder &builder, size_t count)
{
    for (size_t i = 0; i < std::max<size_t>(count, 1); ++i) {
        auto slot = std::make_unique<QueueSlot>();
        slot->queue = builder.AddCompletionQueue();
        slots_.push_back(std::move(slot));
    }
}

CallQueues::~CallQueues()
{
    shutdown();
}

void CallQueues::start()
{
    for (auto &slot : slots_)
        for (auto &method : methods_)
            for (int i = 0; i < kRequestedPerQueue; ++i)
                method->request(*slot);
    for (auto &slot : slots_)
        threads_.emplace_back([queue = slot->queue.get()] {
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
    shutDown_ = true;
    // From now on no call is requested or taken; the server has cancelled those taken, which
    // end as their reactors finish them.
    for (auto &slot : slots_) {
        std::lock_guard lock(slot->mutex);
        slot->open = false;
    }
    for (auto &slot : slots_) {
        std::unique_lock lock(slot->mutex);
        slot->idle.wait(lock, [&] { return slot->live == 0; });
    }
    for (auto &slot : slots_)
        slot->queue->Shutdown();
    if (threads_.empty()) {
        // Never started: whatever was requested comes back here.
        for (auto &slot : slots_)
            drain(*slot->queue);
    }
    for (auto &thread : threads_)
        thread.join();
    threads_.clear();
}

} // namespace quorvina::server::rpc
