/*
 * Client-side gRPC plumbing for the benchmark. Listen streams are asynchronous bidirectional calls
 * spread in turn over two completion queues. Each queue is drained by one detached thread that
 * routes every completed tag back to its ListenClient. Each client then runs a small state
 * machine: start, one write of its target, repeated reads, and a final Finish. Synchronous calls
 * get their deadline and bearer token from prepare().
 */
#include "bench/Clients.h"

#include <pthread.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace quorvina::bench {

namespace {

// The process's queues for Listen streams, each drained by its own thread, for as long as the
// process runs (streams of static lifetime may still complete at exit).
class Queues {
public:
    static Queues &instance()
    {
        static Queues *queues = new Queues(2);
        return *queues;
    }
    // Hands out queues in turn from an atomic counter, so streams created on several threads still
    // spread evenly.
    grpc::CompletionQueue *next() { return queues_[next_++ % queues_.size()].get(); }

private:
    explicit Queues(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            queues_.push_back(std::make_unique<grpc::CompletionQueue>());
            std::thread([queue = queues_.back().get()] {
                pthread_setname_np(pthread_self(), "bench-listen");
                void *tag;
                bool ok;
                while (queue->Next(&tag, &ok))
                    ListenClient::dispatch(tag, ok);
            }).detach();
        }
    }
    std::vector<std::unique_ptr<grpc::CompletionQueue>> queues_;
    std::atomic<size_t> next_ {0};
};

std::string &bearer()
{
    static std::string value;
    return value;
}

} // namespace

void setAccessToken(std::string token)
{
    bearer() = "Bearer " + token;
}

void answerPingsWhileIdle()
{
    // A setting of the caller's own stands.
    setenv("GRPC_CLIENT_CHANNEL_BACKUP_POLL_INTERVAL_MS", "500", 0);
}

std::shared_ptr<grpc::Channel> connect(const std::string &address)
{
    grpc::ChannelArguments arguments;
    // -1 lifts the receive limit, so a large first snapshot is not refused. Sends are capped at 64
    // MiB.
    arguments.SetMaxReceiveMessageSize(-1);
    arguments.SetMaxSendMessageSize(64 << 20);
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto channel
        = grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments);
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10)))
        return nullptr;
    return channel;
}

void prepare(
    grpc::ClientContext &context, std::chrono::milliseconds timeout, const std::string &token)
{
    context.set_deadline(std::chrono::system_clock::now() + timeout);
    // An explicit token wins over the stored bearer. With neither, the call carries no
    // authorization header.
    if (!token.empty())
        context.AddMetadata("authorization", "Bearer " + token);
    else if (!bearer().empty())
        context.AddMetadata("authorization", bearer());
}

ListenClient::ListenClient(v1::Documents::Stub &stub, const v1::AddTarget &target, OnEvent onEvent,
    const std::string &token)
    : onEvent_(std::move(onEvent))
{
    *request_.mutable_add_target() = target;
    // The 24-hour deadline keeps the stream from timing out during any run shorter than a day.
    prepare(context_, std::chrono::hours(24), token);
    call_ = stub.PrepareAsyncListen(&context_, Queues::instance().next());
    // The target request is written only once this start completes, in completed().
    call_->StartCall(&start_);
}

ListenClient::~ListenClient()
{
    // Cancelling makes every pending operation complete with ok false, which leads to Finish and
    // done_. The wait depends on the queue thread doing that, so the destructor must not run on
    // that thread.
    context_.TryCancel();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return done_.load(); });
}

void ListenClient::dispatch(void *tag, bool ok)
{
    auto *const t = static_cast<Tag *>(tag);
    t->client->completed(t->op, ok);
}

void ListenClient::completed(Op op, bool ok)
{
    switch (op) {
    case Op::Start:
        if (ok) {
            // On a bidirectional stream one write and one read may be in flight together. The
            // flags record which ones are still pending.
            writing_ = reading_ = true;
            call_->Write(request_, &write_);
            call_->Read(&response_, &read_);
            return;
        }
        // A failed start has nothing in flight, so it goes straight to Finish.
        break;
    case Op::Write:
        writing_ = false;
        break;
    case Op::Read:
        reading_ = false;
        if (!ok)
            break;
        // The handler runs before the next Read is queued, so one stream's responses are handled
        // one at a time, in order.
        onEvent_(response_, std::chrono::steady_clock::now());
        // Clear() keeps every parsed document's memory for reuse; a thousand streams that each
        // read a long history once would keep gigabytes.
        if (response_.has_change() && response_.change().changes_size() > 64)
            v1::ListenResponse().Swap(&response_);
        reading_ = true;
        call_->Read(&response_, &read_);
        return;
    case Op::Finish: {
        std::lock_guard lock(mutex_);
        // Copied under mutex_, so status() never reads finished_ while gRPC may still be writing
        // it.
        status_ = finished_;
        done_.store(true);
        ended_.notify_all();
        return;
    }
    }
    finishIfIdle();
}

// The stream's status is asked for once nothing else of it is in flight.
void ListenClient::finishIfIdle()
{
    // Finish is asked for only once, and only after both the write and the read have completed.
    // Later completions return here without effect.
    if (writing_ || reading_ || finishing_)
        return;
    finishing_ = true;
    call_->Finish(&finished_, &finish_);
}

grpc::Status ListenClient::status()
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::int64_t changedInteger(const v1::ListenResponse &response, const std::string &name)
{
    if (!response.has_change())
        return -1;
    for (const auto &change : response.change().changes()) {
        // Removed documents are skipped. A document without an integer under name does not end the
        // search, and a stored -1 reads the same as none.
        if (change.kind() != v1::DocumentChange::ADDED
            && change.kind() != v1::DocumentChange::MODIFIED)
            continue;
        const auto &fields = change.document().fields().fields();
        if (const auto it = fields.find(name); it != fields.end() && it->second.has_integer_value())
            return it->second.integer_value();
    }
    return -1;
}

} // namespace quorvina::bench
