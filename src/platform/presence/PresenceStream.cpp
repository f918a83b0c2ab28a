#include "platform/presence/PresenceStream.h"

#include <grpcpp/channel.h>

namespace quorvina::presence::detail {

PresenceStream::PresenceStream(cloud::detail::Core &core, EventHandler onEvent, DoneHandler onDone)
    : core_(&core), onEvent_(std::move(onEvent)), onDone_(std::move(onDone))
{ }

std::shared_ptr<PresenceStream> PresenceStream::open(cloud::detail::Core &core,
    const std::string &accessToken, EventHandler onEvent, DoneHandler onDone)
{
    if (!core.isOpen() || !core.channel() || !core.queue())
        return nullptr;
    auto stream = std::make_shared<PresenceStream>(core, std::move(onEvent), std::move(onDone));
    if (!core.operations().begin(stream))
        return nullptr;
    // The stub, and with it the channel, lives as long as the stream.
    stream->stub_ = v1::Presence::NewStub(core.channel());
    if (!accessToken.empty())
        stream->context.AddMetadata("authorization", "Bearer " + accessToken);
    // While the connection is down the stream waits for it instead of failing at once.
    stream->context.set_wait_for_ready(true);
    stream->Bind(
        stream->stub_->PrepareAsyncConnect(&stream->context, core.queue()->cq()), core.queue());
    // Writes start from outside the reactions, so the stream needs a hold until reads end.
    stream->AddHold();
    stream->StartRead(&stream->event_);
    stream->StartCall();
    return stream;
}

void PresenceStream::send(v1::PresenceRequest request)
{
    v1::PresenceRequest *next = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (readsEnded_ || writesFailed_)
            return;
        queue_.push_back(std::move(request));
        if (writing_)
            return;
        writing_ = true;
        next = &queue_.front();
        ++startsInProgress_;
    }
    // Never under the lock: gRPC may run a reaction on this thread.
    StartWrite(next);
    std::unique_lock lock(mutex_);
    --startsInProgress_;
    releaseHoldIfIdle(lock);
}

void PresenceStream::releaseHoldIfIdle(std::unique_lock<std::mutex> &lock)
{
    if (readsEnded_ && startsInProgress_ == 0 && !holdReleased_) {
        holdReleased_ = true;
        lock.unlock();
        RemoveHold();
    }
}

void PresenceStream::OnWriteDone(bool ok)
{
    v1::PresenceRequest *next = nullptr;
    {
        std::lock_guard lock(mutex_);
        queue_.pop_front();
        if (!ok) {
            writesFailed_ = true;
            queue_.clear();
        }
        if (!queue_.empty() && !readsEnded_)
            next = &queue_.front();
        else
            writing_ = false;
    }
    if (next)
        StartWrite(next);
}

void PresenceStream::OnReadDone(bool ok)
{
    if (ok) {
        auto event = std::make_shared<v1::PresenceEvent>();
        event->Swap(&event_);
        core_->post([onEvent = onEvent_, event] { onEvent(*event); });
        StartRead(&event_);
        return;
    }
    std::unique_lock lock(mutex_);
    readsEnded_ = true;
    releaseHoldIfIdle(lock);
}

void PresenceStream::OnDone(const grpc::Status &status)
{
    cloud::detail::Core *core = core_;
    core->post([onDone = onDone_, status] { onDone(status); });
    core->operations().end(this); // may destroy this stream: nothing touches it afterwards
}

} // namespace quorvina::presence::detail
