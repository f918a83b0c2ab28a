#pragma once

// Client side of the benchmark: channels with a TCP connection each, and Listen streams on a few
// completion queues so that a thousand of them need no thread each.

#include "documents.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvina::bench {

namespace v1 = ::quorvina::v1;

// Call first in main(), before any gRPC use: a synchronous client with no call under way reads
// its connection only when gRPC's backup poller runs (every 5 s by default), so it misses the
// server's keep-alive pings (2 s to answer) and finds its channel closed at its next call.
void answerPingsWhileIdle();

// A channel with its own TCP connection (gRPC would otherwise share one between channels of
// equal arguments), connected before it is returned. Null when it does not connect in time.
std::shared_ptr<grpc::Channel> connect(const std::string &address);

// The access token that every call carries from now on ("authorization: Bearer <token>").
void setAccessToken(std::string token);

// Sets what every call to the server carries: its deadline and the access token (`token`
// when given, for calls of another user than the one setAccessToken() named).
void prepare(
    grpc::ClientContext &context, std::chrono::milliseconds timeout, const std::string &token = {});

// One Listen stream with one target, as the user of `token` (default: setAccessToken()'s).
// `onEvent` runs on one of the process's completion-queue threads for every response, with the
// time it arrived.
class ListenClient final {
public:
    using OnEvent
        = std::function<void(const v1::ListenResponse &, std::chrono::steady_clock::time_point)>;
    ListenClient(v1::Documents::Stub &stub, const v1::AddTarget &target, OnEvent onEvent,
        const std::string &token = {});
    ~ListenClient(); // cancels and waits for the stream to end
    ListenClient(const ListenClient &) = delete;
    ListenClient &operator=(const ListenClient &) = delete;

    // False once the stream has ended.
    bool open() const { return !done_.load(); }
    grpc::Status status();

    // Runs the completion of `tag`, one of a stream's operations.
    static void dispatch(void *tag, bool ok);

private:
    enum class Op { Start, Write, Read, Finish };
    struct Tag {
        ListenClient *client;
        Op op;
    };
    void completed(Op op, bool ok);
    void finishIfIdle();

    grpc::ClientContext context_;
    v1::ListenRequest request_;
    v1::ListenResponse response_;
    OnEvent onEvent_;
    std::unique_ptr<grpc::ClientAsyncReaderWriter<v1::ListenRequest, v1::ListenResponse>> call_;
    Tag start_ {this, Op::Start}, write_ {this, Op::Write}, read_ {this, Op::Read},
        finish_ {this, Op::Finish};
    // Touched only on the stream's queue thread once started.
    bool writing_ = false, reading_ = false, finishing_ = false;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<bool> done_ {false};
    grpc::Status finished_; // gRPC's to write until the Finish completes
    grpc::Status status_;
};

// The integer field `name` of the first added or modified document of a change, or -1.
std::int64_t changedInteger(const v1::ListenResponse &response, const std::string &name);

} // namespace quorvina::bench
