#pragma once

// One client's Presence stream for the tests: requests with their acknowledgements, and the
// values its observers receive, read on a thread of its own.

#include "presence.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvina::testing {

namespace v1 = ::quorvina::v1;

inline v1::PresenceRequest presenceSet(const std::string &path, const v1::Value &value)
{
    v1::PresenceRequest r;
    r.mutable_set()->set_path(path);
    *r.mutable_set()->mutable_value() = value;
    return r;
}
inline v1::PresenceRequest presenceOnDisconnect(const std::string &path, const v1::Value &value)
{
    v1::PresenceRequest r;
    r.mutable_on_disconnect()->set_path(path);
    *r.mutable_on_disconnect()->mutable_value() = value;
    return r;
}
inline v1::PresenceRequest presenceCancel(const std::string &path)
{
    v1::PresenceRequest r;
    r.mutable_cancel_on_disconnect()->set_path(path);
    return r;
}
inline v1::PresenceRequest presenceObserve(int id, const std::string &path)
{
    v1::PresenceRequest r;
    r.mutable_observe()->set_observer_id(id);
    r.mutable_observe()->set_path(path);
    return r;
}
inline v1::PresenceRequest presenceUnobserve(int id)
{
    v1::PresenceRequest r;
    r.mutable_unobserve()->set_observer_id(id);
    return r;
}

class PresenceStream {
public:
    explicit PresenceStream(const std::shared_ptr<grpc::Channel> &channel)
        : stub_(v1::Presence::NewStub(channel))
    {
        stream_ = stub_->Connect(&context_);
        reader_ = std::thread([this] {
            v1::PresenceEvent event;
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
    ~PresenceStream()
    {
        context_.TryCancel();
        reader_.join();
        stream_->Finish().ok();
    }

    // True once the server's first event, `connected`, arrived.
    bool connected(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return take(
            [](const v1::PresenceEvent &e) {
                return e.event_case() == v1::PresenceEvent::kConnected;
            },
            timeout)
            .has_value();
    }
    // Sends a request and waits for its acknowledgement; returns its code (UNKNOWN for none).
    grpc::StatusCode send(v1::PresenceRequest request, std::string *message = nullptr)
    {
        const std::int64_t id = ++lastId_;
        request.set_request_id(id);
        if (!stream_->Write(request))
            return grpc::StatusCode::UNKNOWN;
        const auto ack = take(
            [id](const v1::PresenceEvent &e) { return e.has_ack() && e.ack().request_id() == id; });
        if (!ack)
            return grpc::StatusCode::UNKNOWN;
        if (message)
            *message = ack->ack().message();
        return static_cast<grpc::StatusCode>(ack->ack().code());
    }
    // The next value event of an observer.
    std::optional<v1::PresenceValue> nextValue(
        int observerId, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto event = take(
            [observerId](const v1::PresenceEvent &e) {
                return e.has_value() && e.value().observer_id() == observerId;
            },
            timeout);
        if (!event)
            return std::nullopt;
        return event->value();
    }
    void closeWrites() { stream_->WritesDone(); }
    void cancel() { context_.TryCancel(); }

private:
    std::optional<v1::PresenceEvent> take(
        const std::function<bool(const v1::PresenceEvent &)> &wanted,
        std::chrono::milliseconds timeout = std::chrono::seconds(10))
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

    std::unique_ptr<v1::Presence::Stub> stub_;
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReaderWriter<v1::PresenceRequest, v1::PresenceEvent>> stream_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<v1::PresenceEvent> events_;
    bool ended_ = false;
    std::int64_t lastId_ = 0;
};

} // namespace quorvina::testing
