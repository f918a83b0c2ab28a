#include "bench/Clients.h"

namespace quorvina::bench {

namespace {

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

std::shared_ptr<grpc::Channel> connect(const std::string &address)
{
    grpc::ChannelArguments arguments;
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
    prepare(context_, std::chrono::hours(24), token);
    stub.async()->Listen(&context_, this);
    StartWrite(&request_);
    StartRead(&response_);
    StartCall();
}

ListenClient::~ListenClient()
{
    context_.TryCancel();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return done_.load(); });
}

void ListenClient::OnWriteDone(bool) { }

void ListenClient::OnReadDone(bool ok)
{
    if (!ok)
        return;
    onEvent_(response_, std::chrono::steady_clock::now());
    // Clear() keeps every parsed document's memory for reuse; a thousand streams that each
    // read a long history once would keep gigabytes.
    if (response_.has_change() && response_.change().changes_size() > 64)
        v1::ListenResponse().Swap(&response_);
    StartRead(&response_);
}

void ListenClient::OnDone(const grpc::Status &status)
{
    std::lock_guard lock(mutex_);
    status_ = status;
    done_.store(true);
    ended_.notify_all();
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
