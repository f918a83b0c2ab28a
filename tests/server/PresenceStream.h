/*
 * Wraps one Presence Connect call in an EventStream so a test can send requests and wait for the
 * events that answer them. Free builders each fill one kind of PresenceRequest and leave
 * request_id for send() to assign. send() stamps each request with a new id and takes the ack
 * carrying that id from the queue, while connected() and nextValue() take events by kind or by
 * observer id. Events that no call has taken stay queued for later calls.
 */
#pragma once

// One client's Presence stream for the tests: requests with their acknowledgements, and the
// values its observers receive, read on a thread of its own.

#include "EventStream.h"
#include "presence.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvina::testing {

namespace v1 = ::quorvina::v1;

// Like the builders below, this leaves request_id at zero, since send() overwrites it.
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
inline v1::PresenceRequest presenceRenew(const std::string &accessToken)
{
    v1::PresenceRequest r;
    r.set_access_token(accessToken);
    return r;
}

class PresenceStream {
public:
    // stub_ is declared before stream_, so it is built first; the lambda runs inside EventStream's
    // constructor and calls stub_->Connect at once, so reversing the member order would use an
    // unbuilt stub.
    explicit PresenceStream(const std::shared_ptr<grpc::Channel> &channel)
        : stub_(v1::Presence::NewStub(channel)),
          stream_([this](grpc::ClientContext *context) { return stub_->Connect(context); })
    { }

    // True once the server's first event, `connected`, arrived.
    bool connected(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // Takes the first connected event wherever it sits in the queue, leaving any others in
        // place.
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
        // Ids start at 1 and grow with each call, so each ack can match only its own request.
        const std::int64_t id = ++lastId_;
        request.set_request_id(id);
        if (!stream_.write(request))
            return grpc::StatusCode::UNKNOWN;
        // The ack is awaited with the default ten-second timeout. A failed write or a missing ack
        // both give UNKNOWN, which cannot be told apart from an ack that carries UNKNOWN itself.
        const auto ack = take(
            [id](const v1::PresenceEvent &e) { return e.has_ack() && e.ack().request_id() == id; });
        if (!ack)
            return grpc::StatusCode::UNKNOWN;
        if (message)
            *message = ack->ack().message();
        // The ack's numeric code is cast directly, so 0 reads as OK.
        return static_cast<grpc::StatusCode>(ack->ack().code());
    }
    // The next value event of an observer.
    std::optional<v1::PresenceValue> nextValue(
        int observerId, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // Values for other observers stay queued for their own calls.
        const auto event = take(
            [observerId](const v1::PresenceEvent &e) {
                return e.has_value() && e.value().observer_id() == observerId;
            },
            timeout);
        if (!event)
            return std::nullopt;
        return event->value();
    }
    void closeWrites() { stream_.closeWrites(); }
    void cancel() { stream_.cancel(); }
    // Waits (up to ten seconds) for the server to end the stream, then its status.
    grpc::Status finishStatus() { return stream_.finish(); }

private:
    // Forwards to the stream with a ten-second default, scanning every queued event before
    // waiting.
    std::optional<v1::PresenceEvent> take(
        const std::function<bool(const v1::PresenceEvent &)> &wanted,
        std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return stream_.take(wanted, timeout);
    }

    std::unique_ptr<v1::Presence::Stub> stub_;
    EventStream<v1::PresenceRequest, v1::PresenceEvent> stream_;
    // The last request id handed out; 0 until the first send().
    std::int64_t lastId_ = 0;
};

} // namespace quorvina::testing
