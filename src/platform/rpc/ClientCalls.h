#pragma once

#include "platform/rpc/ClientQueue.h"

#include <grpc/support/time.h>
#include <grpcpp/alarm.h>
#include <grpcpp/support/async_stream.h>
#include <grpcpp/support/async_unary_call.h>
#include <grpcpp/support/status.h>

#include <cassert>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvina::rpc {

// A unary call on a client queue: `reader` comes from the stub's PrepareAsync method; done runs
// on the queue's thread once the call has ended. The caller keeps the call's context and
// response alive until then.
template <typename Response>
void startUnary(std::unique_ptr<grpc::ClientAsyncResponseReader<Response>> reader,
    Response *response, std::function<void(grpc::Status)> done)
{
    struct Call final : Tag {
        std::unique_ptr<grpc::ClientAsyncResponseReader<Response>> reader;
        grpc::Status status;
        std::function<void(grpc::Status)> done;

        void proceed(bool) override
        {
            auto fn = std::move(done);
            grpc::Status result = std::move(status);
            // The reader lives in the call's memory, which goes with the caller's context:
            // nothing of ours remains when done runs.
            delete this;
            fn(std::move(result));
        }
    };
    auto *call = new Call;
    call->reader = std::move(reader);
    call->done = std::move(done);
    call->reader->StartCall();
    call->reader->Finish(response, &call->status, call);
}

// A bidirectional stream on a client queue, with the operations and reactions of gRPC's
// ClientBidiReactor. Operations may start on any thread, inside a reaction as well; at most one
// read and one write at a time. Reactions of one stream run one after another on the queue's
// thread. OnDone runs once, there too, after the stream's status has come, every read and write
// has had its reaction and every hold has been removed; it may delete the reactor.
template <typename Request, typename Response> class ClientBidiReactor {
public:
    using Stream = grpc::ClientAsyncReaderWriter<Request, Response>;

    virtual ~ClientBidiReactor() = default;

    // Before anything else: `stream` comes from the stub's PrepareAsync method on `queue`.
    void Bind(std::unique_ptr<Stream> stream, ClientQueue *queue)
    {
        stream_ = std::move(stream);
        queue_ = queue;
    }

    void StartCall()
    {
        std::lock_guard lock(mutex_);
        assert(stream_ && !started_);
        started_ = true;
        ++outstanding_; // the start itself: a write may follow only once it has completed
        stream_->StartCall(&startOp_);
        if (readBacklog_) {
            stream_->Read(readBacklog_, &readOp_);
            readBacklog_ = nullptr;
        }
        // The status is asked for at once; it comes when the stream has ended.
        stream_->Finish(&status_, &finishOp_);
    }

    void StartRead(Response *response)
    {
        std::lock_guard lock(mutex_);
        ++outstanding_;
        if (!started_)
            readBacklog_ = response;
        else
            stream_->Read(response, &readOp_);
    }

    void StartWrite(const Request *request)
    {
        std::lock_guard lock(mutex_);
        ++outstanding_;
        if (!startDone_)
            writeBacklog_ = request;
        else
            stream_->Write(*request, &writeOp_);
    }

    // Keeps OnDone away while operations may still start from outside the reactions.
    void AddHold()
    {
        std::lock_guard lock(mutex_);
        ++outstanding_;
    }

    void RemoveHold()
    {
        {
            std::lock_guard lock(mutex_);
            if (--outstanding_ > 0)
                return;
        }
        // Not a reaction (those count as outstanding): OnDone goes to the queue's thread.
        doneAlarm_.Set(queue_->cq(), gpr_now(GPR_CLOCK_MONOTONIC), &doneOp_);
    }

protected:
    virtual void OnReadDone(bool /*ok*/) { }
    virtual void OnWriteDone(bool /*ok*/) { }
    virtual void OnDone(const grpc::Status & /*status*/) { }

private:
    enum class Kind { Start, Read, Write, Finish, Done };
    struct Op final : Tag {
        Op(ClientBidiReactor *reactor, Kind kind) : reactor(reactor), kind(kind) { }
        void proceed(bool ok) override { reactor->completed(kind, ok); }
        ClientBidiReactor *const reactor;
        const Kind kind;
    };

    void completed(Kind kind, bool ok)
    {
        switch (kind) {
        case Kind::Start: {
            std::lock_guard lock(mutex_);
            startDone_ = true;
            if (writeBacklog_) {
                stream_->Write(*writeBacklog_, &writeOp_);
                writeBacklog_ = nullptr;
            }
            break;
        }
        case Kind::Read:
            OnReadDone(ok);
            break;
        case Kind::Write:
            OnWriteDone(ok);
            break;
        case Kind::Finish:
            break;
        case Kind::Done:
            finish();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (--outstanding_ > 0)
                return;
        }
        finish();
    }

    void finish()
    {
        // The stream lives in the call's memory, which goes with the context OnDone may free.
        stream_.reset();
        const grpc::Status status = std::move(status_);
        OnDone(status); // may delete this
    }

    std::mutex mutex_;
    std::unique_ptr<Stream> stream_;
    ClientQueue *queue_ = nullptr;
    grpc::Status status_;
    grpc::Alarm doneAlarm_;
    Op startOp_ {this, Kind::Start};
    Op readOp_ {this, Kind::Read};
    Op writeOp_ {this, Kind::Write};
    Op finishOp_ {this, Kind::Finish};
    Op doneOp_ {this, Kind::Done};
    bool started_ = false;
    bool startDone_ = false;
    Response *readBacklog_ = nullptr;
    const Request *writeBacklog_ = nullptr;
    // The status until it has come, each hold, and each operation until its reaction returns.
    int outstanding_ = 1;
};

} // namespace quorvina::rpc
