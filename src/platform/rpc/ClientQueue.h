#pragma once

#include <grpcpp/completion_queue.h>

#include <thread>

namespace quorvina::rpc {

// One completion of ours: the queue's thread calls proceed() with the event's success bit.
class Tag {
public:
    virtual void proceed(bool ok) = 0;

protected:
    ~Tag() = default;
};

// The completion queue of a client's calls and the one thread that drains it. The thread
// blocks in Next() without a deadline, so an idle client never wakes up. Every call on the
// queue must have ended before shutdown(): its owner cancels them and waits.
class ClientQueue {
public:
    ClientQueue();
    ~ClientQueue();
    ClientQueue(const ClientQueue &) = delete;
    ClientQueue &operator=(const ClientQueue &) = delete;

    grpc::CompletionQueue *cq() { return &queue_; }
    // Shuts the queue down, drains it and joins the thread. Not from the queue's thread.
    void shutdown();

private:
    void run();

    grpc::CompletionQueue queue_;
    std::thread thread_;
};

} // namespace quorvina::rpc
