#pragma once

// The server's completion queues and their threads ("quorvina-rpc"), one thread per queue, each
// blocking in Next() with no deadline (no wake-ups while idle). Every method has calls
// requested on every queue, so new calls spread over them.

#include "server/rpc/Calls.h"

#include <grpcpp/server_builder.h>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace quorvina::server::rpc {

class CallQueues {
public:
    // Adds `count` queues (at least one) to the builder; methods are added before start().
    CallQueues(grpc::ServerBuilder &builder, size_t count);
    ~CallQueues(); // shutdown()

    CallQueues(const CallQueues &) = delete;
    CallQueues &operator=(const CallQueues &) = delete;

    template <typename Request, typename Response>
    void addUnary(typename UnaryMethod<Request, Response>::Requester requester,
        typename UnaryMethod<Request, Response>::Handler handler)
    {
        methods_.push_back(std::make_unique<UnaryMethod<Request, Response>>(
            std::move(requester), std::move(handler)));
    }
    template <typename Request, typename Response>
    void addBidi(typename BidiMethod<Request, Response>::Requester requester,
        typename BidiMethod<Request, Response>::Handler handler)
    {
        methods_.push_back(std::make_unique<BidiMethod<Request, Response>>(
            std::move(requester), std::move(handler)));
    }

    // After the server has started: requests the calls and starts the threads.
    void start();
    // After grpc::Server::Shutdown() has returned: no call is requested or taken any more;
    // once every taken call has come to its OnDone the queues shut down, are drained (calls
    // never taken come back and are freed) and their threads joined.
    void shutdown();

    size_t size() const { return slots_.size(); }

private:
    // Calls of each method waiting on each queue; another is requested as one is taken.
    static constexpr int kRequestedPerQueue = 2;

    static void drain(grpc::ServerCompletionQueue &queue);

    std::vector<std::unique_ptr<QueueSlot>> slots_;
    std::vector<std::unique_ptr<Method>> methods_;
    std::vector<std::thread> threads_;
    bool shutDown_ = false;
};

} // namespace quorvina::server::rpc
