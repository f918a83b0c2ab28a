/*
 * Serves the presence stream. Each Connect call, once authenticated, becomes a ConnectReactor that
 * reads requests one at a time, applies them to the shared PresenceStore and answers each with an
 * ack. Writes and observations are checked for path shape, rule permission and value size before
 * they reach the store. The service keeps every open outbox so closeAll can end them at shutdown.
 * A session watch marks the stream ended, and requests run under the same lock. OnDone removes the
 * stream from the store and the service, then deletes the reactor.
 */
#include "server/presence/PresenceService.h"

#include "server/auth/Crypto.h"
#include "server/documents/Paths.h"
#include "server/documents/Writes.h"
#include "server/rules/Access.h"

#include <set>

namespace quorvina::server {

namespace {

using grpc::Status;
using grpc::StatusCode;

// Per-stream caps on queued events, observers and on-disconnect paths, and per-request caps on
// path and value size.
constexpr size_t kMaxQueuedEvents = 10000;
constexpr size_t kMaxObservers = 1000;
constexpr size_t kMaxOnDisconnect = 64;
constexpr size_t kMaxPathBytes = 768;
constexpr size_t kMaxValueBytes = 64 * 1024;

Status invalid(std::string message)
{
    return Status(StatusCode::INVALID_ARGUMENT, std::move(message));
}

// Segments as for documents; a leading "." is the client's own (".info/connected").
Status checkPresencePath(const std::string &path)
{
    // Checked before parsing, so an oversized path is refused without being split.
    if (path.size() > kMaxPathBytes)
        return invalid("presence path is too long");
    ParsedPath parsed;
    if (auto status = parsePath(path, &parsed); !status.ok())
        return status;
    // Any segment counts, not only the first, so "rooms/.x" fails just as ".info/connected" does.
    for (const auto segment : parsed.segments)
        if (segment.front() == '.')
            return invalid(
                "presence path segments starting with \".\" are the client's own: " + path);
    return Status::OK;
}

Status checkPresenceValue(const v1::Value &value)
{
    // An unset value is refused rather than treated as a removal.
    if (value.kind_case() == v1::Value::KIND_NOT_SET)
        return invalid("presence value has no kind (null removes the path)");
    if (auto status = validatePlainValue(value, "presence value"); !status.ok())
        return status;
    if (value.ByteSizeLong() > kMaxValueBytes)
        return invalid("presence value is larger than 64 KiB");
    return Status::OK;
}

// Whether a stream may still act for its user; requests take effect under its lock, so none does
// after the stream's session or token has ended.
struct Standing {
    std::mutex mutex;
    bool ended = false;
};

class ConnectReactor final : public PresenceReactor {
public:
    ConnectReactor(PresenceService &service, PresenceStore &store, auth::StreamSessions &sessions,
        rules::Caller caller, const auth::AccessClaims &claims)
        : service_(service), store_(store), sessions_(sessions), caller_(std::move(caller)),
          outbox_(std::make_shared<PresenceOutbox>(this, kMaxQueuedEvents)),
          standing_(std::make_shared<Standing>()), stream_(auth::randomToken(12))
    {
        // Registered first, so closeAll reaches this stream from the start.
        service_.streamStarted(outbox_);
        // The callback captures the outbox and standing by shared pointer, not this. It sets ended
        // under the lock, so a request already running finishes first and later ones are refused.
        watch_ = sessions_.watch(
            claims, [outbox = outbox_, standing = standing_](const Status &status) {
                {
                    std::lock_guard lock(standing->mutex);
                    standing->ended = true;
                }
                outbox->close(status);
            });
        // A zero watch means the session had already ended. The stream is then closed before its
        // connected event or any read.
        if (watch_ == 0) {
            standing_->ended = true;
            outbox_->close(auth::StreamSessions::sessionEnded());
            return;
        }
        v1::PresenceEvent connected;
        connected.set_connected(true);
        outbox_->enqueue(std::move(connected));
        outbox_->flush();
        StartRead(&request_);
    }

    void OnReadDone(bool ok) override
    {
        // A failed read closes the outbox with OK; OnDone then tells the store this stream has
        // disconnected.
        if (!ok) {
            // The client hung up (or the call broke): that is its disconnection.
            outbox_->close(Status::OK);
            return;
        }
        Status status;
        {
            std::lock_guard lock(standing_->mutex);
            // The ended check and the handling share one lock, so the watch cannot end the stream
            // halfway through a request.
            status = standing_->ended
                ? Status(StatusCode::UNAUTHENTICATED, "the stream's session or token has ended")
                : handle(request_);
        }
        v1::PresenceEvent ack;
        ack.mutable_ack()->set_request_id(request_.request_id());
        ack.mutable_ack()->set_code(static_cast<int>(status.error_code()));
        ack.mutable_ack()->set_message(status.error_message());
        outbox_->enqueue(std::move(ack));
        outbox_->flush();
        // A refused token renewal ends the stream after its ack is queued, so the client learns
        // why.
        if (request_.request_case() == v1::PresenceRequest::kAccessToken && !status.ok())
            outbox_->close(status);
        // The next read reuses request_, so it is started only after the ack has been built from
        // it, and only while the outbox is open.
        if (outbox_->alive())
            StartRead(&request_);
    }

    void OnWriteDone(bool ok) override { outbox_->writeDone(ok); }
    void OnCancel() override
    {
        outbox_->close(Status(StatusCode::CANCELLED, "presence stream cancelled"));
    }
    void OnDone() override
    {
        // Stops the watch, then detaches the outbox and removes the stream's observers and its
        // registration from the store and service, before the reactor deletes itself.
        sessions_.unwatch(watch_);
        outbox_->detach();
        store_.dropObservers(outbox_.get());
        store_.disconnected(stream_);
        service_.streamDone(outbox_.get());
        delete this;
    }

private:
    Status handle(const v1::PresenceRequest &request)
    {
        switch (request.request_case()) {
        case v1::PresenceRequest::kSet: {
            const auto &set = request.set();
            if (auto status = checkWrite(set.path(), set.value()); !status.ok())
                return status;
            return store_.set(set.path(), set.value());
        }
        case v1::PresenceRequest::kOnDisconnect: {
            const auto &registration = request.on_disconnect();
            if (auto status = checkWrite(registration.path(), registration.value()); !status.ok())
                return status;
            // Replacing the value of a path already registered does not count against the cap; a
            // new path beyond 64 is refused.
            if (!onDisconnect_.count(registration.path())
                && onDisconnect_.size() >= kMaxOnDisconnect)
                return Status(
                    StatusCode::RESOURCE_EXHAUSTED, "too many on-disconnect values on this stream");
            // The path is recorded only after the store accepts it, which keeps onDisconnect_ in
            // step with the store.
            if (auto status
                = store_.registerOnDisconnect(stream_, registration.path(), registration.value());
                !status.ok())
                return status;
            onDisconnect_.insert(registration.path());
            return Status::OK;
        }
        case v1::PresenceRequest::kCancelOnDisconnect: {
            const std::string &path = request.cancel_on_disconnect().path();
            if (auto status = checkPresencePath(path); !status.ok())
                return status;
            if (auto status = store_.cancelOnDisconnect(stream_, path); !status.ok())
                return status;
            onDisconnect_.erase(path);
            return Status::OK;
        }
        case v1::PresenceRequest::kObserve: {
            const auto &observe = request.observe();
            if (auto status = checkPresencePath(observe.path()); !status.ok())
                return status;
            if (auto status = rules::checkPresenceRead(caller_, observe.path()); !status.ok())
                return status;
            // Observer ids are unique per stream; a duplicate is refused before the cap is
            // checked.
            if (observers_.count(observe.observer_id()))
                return Status(StatusCode::ALREADY_EXISTS,
                    "observer id " + std::to_string(observe.observer_id())
                        + " is already in use on this stream");
            if (observers_.size() >= kMaxObservers)
                return Status(StatusCode::RESOURCE_EXHAUSTED, "too many observers on this stream");
            observers_.insert(observe.observer_id());
            store_.observe(outbox_, observe.observer_id(), observe.path());
            return Status::OK;
        }
        case v1::PresenceRequest::kUnobserve:
            // An unknown id is not an error.
            observers_.erase(request.unobserve().observer_id());
            store_.unobserve(outbox_.get(), request.unobserve().observer_id());
            return Status::OK;
        case v1::PresenceRequest::kAccessToken:
            // A refusal here also closes the stream, in OnReadDone.
            return sessions_.renew(watch_, request.access_token());
        default:
            return invalid("presence request with no operation");
        }
    }

    Status checkWrite(const std::string &path, const v1::Value &value)
    {
        if (auto status = checkPresencePath(path); !status.ok())
            return status;
        if (auto status = rules::checkPresenceWrite(caller_, path); !status.ok())
            return status;
        return checkPresenceValue(value);
    }

    PresenceService &service_;
    PresenceStore &store_;
    auth::StreamSessions &sessions_;
    const rules::Caller caller_;
    std::shared_ptr<PresenceOutbox> outbox_;
    const std::shared_ptr<Standing> standing_;
    std::uint64_t watch_ = 0;
    const std::string stream_;
    v1::PresenceRequest request_;
    // Touched only by the read side, one read at a time.
    std::set<std::string> onDisconnect_;
    std::set<int> observers_;
};

class RefusedConnect final : public PresenceReactor {
public:
    // Finishes at once with the refusal; the call never reads or writes.
    explicit RefusedConnect(const Status &status) { Finish(status); }
    void OnDone() override { delete this; }
};

} // namespace

void PresenceService::closeAll(const Status &status)
{
    std::vector<std::shared_ptr<PresenceOutbox>> open;
    {
        std::lock_guard lock(mutex_);
        // Once this is cleared, Connect refuses new calls. The outboxes are then closed outside
        // the lock, through shared copies that stay valid even if streamDone erases them
        // meanwhile.
        accepting_ = false;
        for (const auto &[_, outbox] : streams_)
            open.push_back(outbox);
    }
    for (const auto &outbox : open)
        outbox->close(status);
}

void PresenceService::serve(grpc::ServerBuilder &builder, rpc::CallQueues &queues)
{
    builder.RegisterService(&service_);
    queues.addBidi(
        &service_, &v1::Presence::AsyncService::RequestConnect, this, &PresenceService::Connect);
}

PresenceReactor *PresenceService::Connect(grpc::ServerContext *context)
{
    {
        std::lock_guard lock(mutex_);
        if (!accepting_)
            return new RefusedConnect(
                Status(StatusCode::UNAVAILABLE, "the server is shutting down"));
    }
    rules::Caller caller;
    auth::AccessClaims claims;
    if (auto status = authenticator_.authenticate(*context, &caller, &claims); !status.ok())
        return new RefusedConnect(status);
    return new ConnectReactor(*this, store_, sessions_, std::move(caller), claims);
}

void PresenceService::streamStarted(const std::shared_ptr<PresenceOutbox> &outbox)
{
    std::lock_guard lock(mutex_);
    // Keyed by the raw pointer that streamDone later erases.
    streams_[outbox.get()] = outbox;
}

void PresenceService::streamDone(const PresenceOutbox *outbox)
{
    std::lock_guard lock(mutex_);
    streams_.erase(outbox);
}

} // namespace quorvina::server
