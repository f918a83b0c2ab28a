#pragma once

// One bidirectional stream of a test client: requests written directly, the server's events read
// on a thread of its own and waited for.

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvina::testing {

template <typename Request, typename Event> class EventStream {
public:
    // `open` starts the call on the context it is given (a stub's Listen or Connect).
    template <typename Open> explicit EventStream(Open open)
    {
        stream_ = open(&context_);
        reader_ = std::thread([this] {
            Event event;
            while (stream_->Read(&event)) {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
                arrived_.notify_all();
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
            arrived_.notify_all();
        });
    }
    ~EventStream()
    {
        context_.TryCancel();
        reader_.join();
        if (!finished_)
            stream_->Finish().ok();
    }
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;

    bool write(const Request &request) { return stream_->Write(request); }
    void closeWrites() { stream_->WritesDone(); }
    void cancel() { context_.TryCancel(); }

    // The next event, or nothing within `timeout`.
    std::optional<Event> next(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return !events_.empty() || ended_; }))
            return std::nullopt;
        if (events_.empty())
            return std::nullopt;
        auto event = std::move(events_.front());
        events_.pop_front();
        return event;
    }
    // The first event, arrived or arriving within `timeout`, for which `wanted` holds; the
    // others stay queued.
    std::optional<Event> take(
        const std::function<bool(const Event &)> &wanted, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            for (auto it = events_.begin(); it != events_.end(); ++it) {
                if (wanted(*it)) {
                    auto event = std::move(*it);
                    events_.erase(it);
                    return event;
                }
            }
            if (ended_ || arrived_.wait_until(lock, deadline) == std::cv_status::timeout)
                return std::nullopt;
        }
    }
    bool waitEnded(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return ended_; });
    }
    // Waits (up to ten seconds) for the server to end the stream, then its status; CANCELLED
    // when the server kept it open.
    grpc::Status finish()
    {
        if (!waitEnded(std::chrono::seconds(10)))
            context_.TryCancel();
        finished_ = true;
        return stream_->Finish();
    }

private:
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReaderWriter<Request, Event>> stream_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> events_;
    bool ended_ = false;
    bool finished_ = false;
};

} // namespace quorvina::testing
