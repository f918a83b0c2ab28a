#pragma once

#include "platform/cloud/detail/Core.h"
#include "presence.grpc.pb.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvina::presence::detail {

namespace v1 = ::quorvina::v1;

// The one Presence stream of a client: writes queued requests in order and hands every event,
// and the end of the stream, to the database's thread. It counts as one of the database's
// operations, so the database's shutdown cancels it and waits for its end.
class PresenceStream final : public cloud::detail::Operations::Call,
                             public rpc::ClientBidiReactor<v1::PresenceRequest, v1::PresenceEvent> {
public:
    // Both run on the database's thread, and not at all once the database has closed.
    using EventHandler = std::function<void(const v1::PresenceEvent &event)>;
    using DoneHandler = std::function<void(const grpc::Status &status)>;

    // Null when the database is closed.
    static std::shared_ptr<PresenceStream> open(cloud::detail::Core &core,
        const std::string &accessToken, EventHandler onEvent, DoneHandler onDone);
    PresenceStream(cloud::detail::Core &core, EventHandler onEvent, DoneHandler onDone);

    void send(v1::PresenceRequest request);
    void cancel() { context.TryCancel(); }

private:
    void OnReadDone(bool ok) override;
    void OnWriteDone(bool ok) override;
    void OnDone(const grpc::Status &status) override;
    void releaseHoldIfIdle(std::unique_lock<std::mutex> &lock);

    cloud::detail::Core *const core_;
    const EventHandler onEvent_;
    const DoneHandler onDone_;
    std::unique_ptr<v1::Presence::Stub> stub_;
    v1::PresenceEvent event_;

    std::mutex mutex_;
    std::deque<v1::PresenceRequest> queue_; // front is being written while writing_
    bool writing_ = false;
    bool writesFailed_ = false;
    bool readsEnded_ = false;
    int startsInProgress_ = 0; // StartWrite calls from outside a reaction
    bool holdReleased_ = false;
};

} // namespace quorvina::presence::detail
