#pragma once

// The server's completion queues and their threads ("quorvina-rpc"), one thread per queue, each
// blocking in Next() with no deadline (no wake-ups while idle). Every method has calls
// requested on every queue, so new calls spread over them; a streaming method may instead have
// its calls bound to queues that others drain (addStreamQueues), announced on these.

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

    // A unary method of a generated async service: `requestCall` is its RequestX, and
    // `owner->*handler` starts each call.
    template <typename Service, typename Base, typename Request, typename Response, typename Owner>
    void addUnary(Service *service,
        void (Base::*requestCall)(grpc::ServerContext *, Request *,
            grpc::ServerAsyncResponseWriter<Response> *, grpc::CompletionQueue *,
            grpc::ServerCompletionQueue *, void *),
        Owner *owner,
        ServerUnaryReactor *(Owner::*handler)(grpc::ServerContext *, const Request *, Response *))
    {
        Base *base = service;
        methods_.push_back(std::make_unique<UnaryMethod<Request, Response>>(
            [base, requestCall](grpc::ServerContext *context, Request *request,
                grpc::ServerAsyncResponseWriter<Response> *writer, grpc::CompletionQueue *callQueue,
                grpc::ServerCompletionQueue *queue, void *tag) {
                (base->*requestCall)(context, request, writer, callQueue, queue, tag);
            },
            [owner, handler](grpc::ServerContext *context, const Request *request,
                Response *response) { return (owner->*handler)(context, request, response); }));
    }
    enum class Bound { Here, StreamQueues };
    // A bidirectional streaming method, likewise; with Bound::StreamQueues its calls go to the
    // stream queues when there are any.
    template <typename Service, typename Base, typename Request, typename Response, typename Owner>
    void addBidi(Service *service,
        void (Base::*requestCall)(grpc::ServerContext *,
            grpc::ServerAsyncReaderWriter<Response, Request> *, grpc::CompletionQueue *,
            grpc::ServerCompletionQueue *, void *),
        Owner *owner,
        ServerBidiReactor<Request, Response> *(Owner::*handler)(grpc::ServerContext *),
        Bound bound = Bound::Here)
    {
        Base *base = service;
        methods_.push_back(std::make_unique<BidiMethod<Request, Response>>(
            [base, requestCall](grpc::ServerContext *context,
                grpc::ServerAsyncReaderWriter<Response, Request> *stream,
                grpc::CompletionQueue *callQueue, grpc::ServerCompletionQueue *queue,
                void *tag) { (base->*requestCall)(context, stream, callQueue, queue, tag); },
            [owner, handler](grpc::ServerContext *context) { return (owner->*handler)(context); }));
        methods_.back()->onStreamQueues = bound == Bound::StreamQueues;
    }

    // Queues of the caller's, each drained by a thread of its own that hands every tag to
    // Tag::proceed, and which stay open until shutdown() has returned. Before start().
    void addStreamQueues(const std::vector<grpc::CompletionQueue *> &queues);

    // After the server has started: requests the calls and starts the threads.
    void start();
    // After grpc::Server::Shutdown() has returned: no call is requested or taken any more;
    // once every taken call has come to its OnDone the queues shut down, are drained (calls
    // never taken come back and are freed) and their threads joined.
    void shutdown();

private:
    // Calls of each method waiting on each queue; another is requested as one is taken.
    static constexpr int kRequestedPerQueue = 2;

    static void drain(grpc::ServerCompletionQueue &queue);

    std::vector<std::unique_ptr<grpc::ServerCompletionQueue>> queues_;
    std::vector<std::unique_ptr<QueueSlot>> slots_; // one per queue of queues_
    std::vector<std::unique_ptr<QueueSlot>> streamSlots_;
    std::vector<std::unique_ptr<Method>> methods_;
    std::vector<std::thread> threads_;
    bool shutDown_ = false;
};

} // namespace quorvina::server::rpc
