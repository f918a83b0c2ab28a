#include "platform/rpc/ClientQueue.h"

#include <pthread.h>

namespace quorvina::rpc {

ClientQueue::ClientQueue() : thread_([this] { run(); }) { }

ClientQueue::~ClientQueue()
{
    shutdown();
}

void ClientQueue::shutdown()
{
    if (!thread_.joinable())
        return;
    queue_.Shutdown();
    thread_.join();
}

void ClientQueue::run()
{
    pthread_setname_np(pthread_self(), "quorvina-rpc-c");
    void *tag = nullptr;
    bool ok = false;
    // Next() returns false only once the queue is shut down and drained.
    while (queue_.Next(&tag, &ok))
        static_cast<Tag *>(tag)->proceed(ok);
}

} // namespace quorvina::rpc
