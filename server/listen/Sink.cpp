#include "server/listen/Sink.h"

namespace quorvina::server {

namespace {

int targetOf(const v1::ListenResponse &event)
{
    return event.has_change() ? event.change().target_id() : event.error().target_id();
}

} // namespace

void Sink::enqueue(v1::ListenResponse event)
{
    std::lock_guard lock(mutex_);
    if (finishWanted_ || finished_)
        return;
    const size_t bytes = event.ByteSizeLong();
    const bool overflow = !queue_.empty()
        && (queue_.size() >= limits_.maxEvents || queuedBytes_ + bytes > limits_.maxBytes);
    if (overflow) {
        // A client that reads this slowly cannot catch up; it must listen again.
        alive_.store(false, std::memory_order_release);
        finishWanted_ = true;
        finishStatus_ = grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
            "listen stream fell too far behind; listen again");
        queue_.erase(writing_ ? queue_.begin() + 1 : queue_.begin(), queue_.end());
        queuedBytes_ = 0;
        return;
    }
    queuedBytes_ += bytes;
    queue_.push_back(std::move(event));
}

void Sink::dropTarget(int targetId)
{
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin() + (writing_ ? 1 : 0); it != queue_.end();) {
        if (targetOf(*it) == targetId) {
            queuedBytes_ -= std::min(queuedBytes_, it->ByteSizeLong());
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
}

void Sink::flush()
{
    const v1::ListenResponse *next = nullptr;
    bool finish = false;
    grpc::Status status;
    ListenStreamReactor *reactor;
    {
        std::lock_guard lock(mutex_);
        reactor = reactor_;
        if (!reactor || finished_ || writing_)
            return;
        if (finishWanted_) {
            finished_ = true;
            finish = true;
            status = finishStatus_;
        } else if (!queue_.empty()) {
            writing_ = true;
            next = &queue_.front();
        }
    }
    // Outside the lock: gRPC may run reactions inline.
    if (finish)
        reactor->Finish(status);
    else if (next)
        reactor->StartWrite(next);
}

void Sink::close(const grpc::Status &status)
{
    {
        std::lock_guard lock(mutex_);
        alive_.store(false, std::memory_order_release);
        if (finishWanted_ || finished_)
            return;
        finishWanted_ = true;
        finishStatus_ = status;
        queue_.erase(writing_ ? queue_.begin() + 1 : queue_.begin(), queue_.end());
        queuedBytes_ = 0;
    }
    flush();
}

void Sink::writeDone(bool ok)
{
    {
        std::lock_guard lock(mutex_);
        writing_ = false;
        if (!queue_.empty()) {
            queuedBytes_ -= std::min(queuedBytes_, queue_.front().ByteSizeLong());
            queue_.pop_front();
        }
        if (!ok && !finishWanted_ && !finished_) {
            // The stream is broken (the client went away); no later write can succeed.
            alive_.store(false, std::memory_order_release);
            finishWanted_ = true;
            finishStatus_ = grpc::Status(grpc::StatusCode::CANCELLED, "listen stream broken");
            queue_.clear();
            queuedBytes_ = 0;
        }
    }
    flush();
}

void Sink::detach()
{
    std::lock_guard lock(mutex_);
    alive_.store(false, std::memory_order_release);
    reactor_ = nullptr;
    queue_.clear();
    queuedBytes_ = 0;
}

} // namespace quorvina::server
