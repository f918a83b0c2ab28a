#pragma once

// The server's calls on gRPC's completion-queue API, behind reactors of the callback API's
// shape (StartRead / StartWrite / Finish; OnReadDone / OnWriteDone / OnCancel / OnDone), so the
// services read as they would on the callback API without its threads and costs.
//
// Each call object takes its own completions. All of one call's completions arrive on its
// queue's one thread (CallQueues), so its reactions never run concurrently; its operations may
// start on any thread, also inside a reaction and before the handler has returned its reactor.
// A call may be announced on one queue and bound to another, drained by a thread of its user's
// (see QueueSlot::callQueue): its handler then runs on that thread too.
// OnCancel comes once when the call was cancelled (client gone, deadline, server shutdown);
// OnDone comes once, after Finish has completed and no operation of the call is left in gRPC.

#include <grpcpp/alarm.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/server_context.h>
#include <grpcpp/support/async_stream.h>
#include <grpcpp/support/async_unary_call.h>
#include <grpcpp/support/status.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvina::server::rpc {

// What a completion queue event points at.
class Tag {
public:
    virtual void proceed(bool ok) = 0;

protected:
    ~Tag() = default;
};

// Where calls are requested: the queue that announces them and the one their operations
// complete on; whether calls may still be requested and taken there, and how many taken calls
// have not come to their OnDone yet (no operation may start on a queue that is shut down, so it
// waits for them).
struct QueueSlot {
    grpc::ServerCompletionQueue *queue = nullptr;
    // `queue`, or one drained by a thread that also starts the calls' writes: their write
    // completions then stay off the threads that answer unary calls.
    grpc::CompletionQueue *callQueue = nullptr;
    std::mutex mutex;
    std::condition_variable idle;
    bool open = true;
    int live = 0;

    bool take()
    {
        std::lock_guard lock(mutex);
        if (!open)
            return false;
        ++live;
        return true;
    }
    void ended()
    {
        std::lock_guard lock(mutex);
        if (--live == 0)
            idle.notify_all();
    }
};

// A method's acceptor: keeps calls of the method requested on each queue.
class Method {
public:
    virtual ~Method() = default;
    // Whether its calls are bound to the stream queues (CallQueues::addStreamQueues).
    bool onStreamQueues = false;
    // Requests one more call on the queue, unless the queue is closing.
    void request(QueueSlot &slot)
    {
        std::lock_guard lock(slot.mutex);
        if (slot.open)
            requestOn(slot);
    }

private:
    // With the slot's lock held: a new call, requested on the slot's queue.
    virtual void requestOn(QueueSlot &slot) = 0;
};

namespace detail {

// What a reactor's operations go to once its call is bound.
template <typename Request, typename Response> class BidiOps {
public:
    virtual void read(Request *request) = 0;
    virtual void write(const Response *response) = 0;
    virtual void finish(const grpc::Status &status) = 0;

protected:
    ~BidiOps() = default;
};

class UnaryOps {
public:
    virtual void finish(const grpc::Status &status) = 0;

protected:
    ~UnaryOps() = default;
};

// The life of one call: requested, taken, its operations, OnDone. Subclasses start the
// handler and react to reads and writes.
class CallState {
public:
    enum class Op { Requested, Read, Write, Finish, Done, Start };
    static constexpr int kOps = 6;

    virtual ~CallState() = default;
    CallState(const CallState &) = delete;
    CallState &operator=(const CallState &) = delete;

    // Asks for the done notice; then the subclass requests the call with requestedTag().
    CallState(Method &method, QueueSlot &slot) : slot_(slot), method_(method)
    {
        context_.AsyncNotifyWhenDone(&tags_[int(Op::Done)]);
    }

    void *requestedTag() { return &tags_[int(Op::Requested)]; }
    grpc::ServerContext *context() { return &context_; }

protected:
    void *tag(Op op) { return &tags_[int(op)]; }
    // Before each operation goes into gRPC.
    void started()
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }

    virtual void run() = 0; // the handler, once the call is taken
    virtual void readDone(bool) { }
    virtual void writeDone(bool) { }
    virtual void cancelled() = 0;
    virtual void done() = 0; // OnDone

    grpc::ServerContext context_;
    QueueSlot &slot_;

private:
    struct OpTag final : Tag {
        CallState *call = nullptr;
        Op op = Op::Requested;
        void proceed(bool ok) override { call->proceed(op, ok); }
    };
    struct Tags {
        OpTag tags[kOps];
        explicit Tags(CallState *call)
        {
            for (int i = 0; i < kOps; ++i) {
                tags[i].call = call;
                tags[i].op = Op(i);
            }
        }
        OpTag &operator[](int i) { return tags[i]; }
    };

    void proceed(Op op, bool ok)
    {
        switch (op) {
        case Op::Requested:
            if (!ok) {
                // Never started (the server is shutting down): no done notice follows.
                delete this;
                return;
            }
            if (!slot_.take()) {
                // Taken as the queues close: the server has cancelled it, and it goes once its
                // done notice is in (which a call bound to another queue may have had already).
                bool over;
                {
                    std::lock_guard lock(mutex_);
                    finished_ = true;
                    over = doneSeen_ && pending_ == 0;
                }
                if (over)
                    delete this;
                return;
            }
            // The next call of the method is waited for at once.
            method_.request(slot_);
            if (slot_.callQueue != slot_.queue) {
                // The handler runs where the call's completions arrive; until then the hand-over
                // counts as an operation in flight.
                {
                    std::lock_guard lock(mutex_);
                    taken_ = true;
                    ++pending_;
                }
                handOver_.emplace();
                handOver_->Set(slot_.callQueue, gpr_now(GPR_CLOCK_MONOTONIC), tag(Op::Start));
                return;
            }
            {
                std::lock_guard lock(mutex_);
                taken_ = true;
            }
            start();
            return;
        case Op::Start:
            start();
            break;
        case Op::Read:
            readDone(ok);
            break;
        case Op::Write:
            writeDone(ok);
            break;
        case Op::Finish:
            break;
        case Op::Done:
            // A handed-over call's done notice may come before its handler has run.
            if (started_ && context_.IsCancelled())
                cancelled();
            break;
        }
        bool over = false;
        bool taken = false;
        {
            std::lock_guard lock(mutex_);
            if (op == Op::Done)
                doneSeen_ = true;
            else
                --pending_;
            if (op == Op::Finish)
                finished_ = true;
            over = doneSeen_ && finished_ && pending_ == 0;
            taken = taken_;
        }
        if (over) {
            QueueSlot &slot = slot_;
            if (taken)
                done();
            delete this;
            if (taken)
                slot.ended();
        }
    }

    // On the call's own thread.
    void start()
    {
        started_ = true;
        run();
        bool doneSeen;
        {
            std::lock_guard lock(mutex_);
            doneSeen = doneSeen_;
        }
        if (doneSeen && context_.IsCancelled())
            cancelled();
    }

    Method &method_;
    Tags tags_ {this};
    std::optional<grpc::Alarm> handOver_;
    bool started_ = false; // its handler ran; only on the call's thread
    std::mutex mutex_;
    int pending_ = 0; // our operations in gRPC
    bool finished_ = false; // Finish has completed
    bool doneSeen_ = false; // the done notice has come
    bool taken_ = false; // its handler ran
};

} // namespace detail

// A reactor's operations wait in it until the handler has returned it.
template <typename Request, typename Response> class ServerBidiReactor {
public:
    virtual ~ServerBidiReactor() = default;

    void StartRead(Request *request)
    {
        whenBound([&](auto *ops) { ops->read(request); }, [&] { backlog_.read = request; });
    }
    void StartWrite(const Response *response)
    {
        whenBound([&](auto *ops) { ops->write(response); }, [&] { backlog_.write = response; });
    }
    void Finish(grpc::Status status)
    {
        whenBound(
            [&](auto *ops) { ops->finish(status); }, [&] { backlog_.finish = std::move(status); });
    }

    virtual void OnReadDone(bool /*ok*/) { }
    virtual void OnWriteDone(bool /*ok*/) { }
    virtual void OnCancel() { }
    virtual void OnDone() = 0;

private:
    template <typename, typename> friend class BidiMethod;

    // Runs `op` on the bound call, or has `keep` put it in the backlog (under the lock) for
    // bind() to run.
    template <typename Op, typename Keep> void whenBound(Op op, Keep keep)
    {
        auto *ops = ops_.load(std::memory_order_acquire);
        if (!ops) {
            std::lock_guard lock(mutex_);
            ops = ops_.load(std::memory_order_acquire);
            if (!ops) {
                keep();
                return;
            }
        }
        op(ops);
    }
    // The handler has returned this reactor: what it started goes out now.
    void bind(detail::BidiOps<Request, Response> *ops)
    {
        Backlog backlog;
        {
            std::lock_guard lock(mutex_);
            ops_.store(ops, std::memory_order_release);
            backlog = std::move(backlog_);
        }
        if (backlog.read)
            ops->read(backlog.read);
        if (backlog.write)
            ops->write(backlog.write);
        if (backlog.finish)
            ops->finish(*backlog.finish);
    }

    struct Backlog {
        Request *read = nullptr;
        const Response *write = nullptr;
        std::optional<grpc::Status> finish;
    };
    std::atomic<detail::BidiOps<Request, Response> *> ops_ {nullptr};
    std::mutex mutex_;
    Backlog backlog_;
};

class ServerUnaryReactor {
public:
    virtual ~ServerUnaryReactor() = default;

    void Finish(grpc::Status status)
    {
        if (auto *ops = ops_.load(std::memory_order_acquire)) {
            ops->finish(status);
            return;
        }
        std::unique_lock lock(mutex_);
        if (!ops_) {
            backlog_ = std::move(status);
            return;
        }
        lock.unlock();
        ops_.load()->finish(status);
    }

    virtual void OnCancel() { }
    virtual void OnDone() = 0;

private:
    template <typename, typename> friend class UnaryMethod;

    void bind(detail::UnaryOps *ops)
    {
        std::optional<grpc::Status> backlog;
        {
            std::lock_guard lock(mutex_);
            ops_.store(ops, std::memory_order_release);
            backlog = std::move(backlog_);
        }
        if (backlog)
            ops->finish(*backlog);
    }

    std::atomic<detail::UnaryOps *> ops_ {nullptr};
    std::mutex mutex_;
    std::optional<grpc::Status> backlog_;
};

// A unary reactor that only finishes, for calls with nothing to do at their end.
class FinishOnlyReactor final : public ServerUnaryReactor {
public:
    void OnDone() override { delete this; }
};

// Unary calls whose request and response objects belong to the call.
template <typename Request, typename Response> class UnaryMethod final : public Method {
public:
    // Requests one call: the generated RequestX with the call's queue and the one that
    // announces it.
    using Requester = std::function<void(grpc::ServerContext *, Request *,
        grpc::ServerAsyncResponseWriter<Response> *, grpc::CompletionQueue *,
        grpc::ServerCompletionQueue *, void *)>;
    using Handler
        = std::function<ServerUnaryReactor *(grpc::ServerContext *, const Request *, Response *)>;

    UnaryMethod(Requester requester, Handler handler)
        : requester_(std::move(requester)), handler_(std::move(handler))
    { }

private:
    void requestOn(QueueSlot &slot) override
    {
        auto *call = new Call(*this, slot);
        requester_(call->context(), &call->request_, &call->responder_, slot.callQueue, slot.queue,
            call->requestedTag());
    }

    class Call final : public detail::CallState, public detail::UnaryOps {
    public:
        Call(UnaryMethod &method, QueueSlot &slot) : CallState(method, slot), method_(method) { }

        void finish(const grpc::Status &status) override
        {
            started();
            responder_.Finish(response_, status, tag(Op::Finish));
        }

        Request request_;
        Response response_;
        grpc::ServerAsyncResponseWriter<Response> responder_ {&context_};

    private:
        void run() override
        {
            reactor_ = method_.handler_(&context_, &request_, &response_);
            reactor_->bind(this);
        }
        void cancelled() override { reactor_->OnCancel(); }
        void done() override { reactor_->OnDone(); }

        UnaryMethod &method_;
        ServerUnaryReactor *reactor_ = nullptr;
    };

    const Requester requester_;
    const Handler handler_;
};

// Bidirectional streams: `Request` read, `Response` written.
template <typename Request, typename Response> class BidiMethod final : public Method {
public:
    using Requester = std::function<void(grpc::ServerContext *,
        grpc::ServerAsyncReaderWriter<Response, Request> *, grpc::CompletionQueue *,
        grpc::ServerCompletionQueue *, void *)>;
    using Handler = std::function<ServerBidiReactor<Request, Response> *(grpc::ServerContext *)>;

    BidiMethod(Requester requester, Handler handler)
        : requester_(std::move(requester)), handler_(std::move(handler))
    { }

private:
    void requestOn(QueueSlot &slot) override
    {
        auto *call = new Call(*this, slot);
        requester_(
            call->context(), &call->stream_, slot.callQueue, slot.queue, call->requestedTag());
    }

    class Call final : public detail::CallState, public detail::BidiOps<Request, Response> {
    public:
        Call(BidiMethod &method, QueueSlot &slot) : CallState(method, slot), method_(method) { }

        void read(Request *request) override
        {
            started();
            stream_.Read(request, tag(Op::Read));
        }
        void write(const Response *response) override
        {
            started();
            stream_.Write(*response, tag(Op::Write));
        }
        void finish(const grpc::Status &status) override
        {
            started();
            stream_.Finish(status, tag(Op::Finish));
        }

        grpc::ServerAsyncReaderWriter<Response, Request> stream_ {&context_};

    private:
        void run() override
        {
            reactor_ = method_.handler_(&context_);
            reactor_->bind(this);
        }
        void readDone(bool ok) override { reactor_->OnReadDone(ok); }
        void writeDone(bool ok) override { reactor_->OnWriteDone(ok); }
        void cancelled() override { reactor_->OnCancel(); }
        void done() override { reactor_->OnDone(); }

        BidiMethod &method_;
        ServerBidiReactor<Request, Response> *reactor_ = nullptr;
    };

    const Requester requester_;
    const Handler handler_;
};

} // namespace quorvina::server::rpc
