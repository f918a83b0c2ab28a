/*
 * Keeps presence data on the server in step for the signed-in user over one gRPC stream.
 * References are path handles that forward to the client. Writes are validated, queued until the
 * stream reports it is connected, then sent with request ids and completed by the matching ack.
 * Observers live in a table that is sent to the server again on each connect. Observers of
 * connectedPath() are answered locally from the connected state. A generation number makes
 * callbacks of a replaced stream harmless. The reconnector decides when a stream that ended is
 * reopened, and a change of user closes the stream and fails everything pending.
 */
#include "platform/presence/PresenceClient.h"

#include "platform/auth/AuthClient.h"
#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Codec.h"
#include "platform/cloud/detail/Core.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/cloud/Paths.h"
#include "platform/presence/PresenceStream.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

namespace quorvina::presence {

namespace {

Q_LOGGING_CATEGORY(lcPresence, "quorvina.presence")

namespace v1 = ::quorvina::v1;
using cloud::Error;
using cloud::Result;
using cloud::Value;
using Code = cloud::Error::Code;

// While the connection is up and the server ends the stream; a lost connection is gRPC's to
// restore, and the next stream waits for it.
constexpr int kFirstBackoffMs = 100;
// With the reconnector's doubling, back-offs run 100, 200, 400 ms and so on up to 25600, then stay
// at 30000 ms. Each is jittered by 0.8 to 1.2, so the first wait is 80 to 120 ms.
constexpr int kMaxBackoffMs = 30'000;

// Recursive: a marker anywhere inside nested arrays or maps counts.
bool holdsMarker(const Value &value)
{
    if (value.isMarker())
        return true;
    if (const auto list = value.toArray())
        return std::any_of(list->begin(), list->end(), holdsMarker);
    if (const auto map = value.toMap())
        return std::any_of(map->begin(), map->end(), holdsMarker);
    return false;
}

// ".info/..." belongs to the client itself.
bool isInfoPath(const QString &path)
{
    // Matches ".info" and paths below it, but not ".information".
    return path == QLatin1String(".info") || path.startsWith(QLatin1String(".info/"));
}

// Only the parse error is wanted. The segments are thrown away.
Error checkPath(const QString &path)
{
    QStringList segments;
    Error error;
    cloud::paths::parse(path, &segments, &error);
    return error;
}

// Ignores the path, which is the same for every snapshot of one observer.
bool sameSnapshot(const PresenceSnapshot &a, const PresenceSnapshot &b)
{
    return a.exists == b.exists && a.value == b.value;
}

} // namespace

// ---- PresenceReference

PresenceReference::PresenceReference(PresenceClient *client, QString path)
    : client_(client), path_(std::move(path))
{ }

// Joins with '/' without checking anything. A bad path is reported only when it is written or
// observed.
PresenceReference PresenceReference::child(const QString &relativePath) const
{
    return PresenceReference(client_, path_ + QLatin1Char('/') + relativePath);
}

namespace {
// A reference whose client has gone still answers, through the context.
void clientGone(QObject *context, const PresenceWriteCallback &done)
{
    if (!done)
        return;
    // The callback is posted, never run inside the caller's call. With a context it goes to that
    // object, and Qt drops the call if the object is destroyed first.
    QObject *receiver = context ? context : QCoreApplication::instance();
    QMetaObject::invokeMethod(
        receiver,
        [done] {
            done(Error::make(Code::Cancelled, QStringLiteral("the presence client is gone")));
        },
        Qt::QueuedConnection);
}
} // namespace

void PresenceReference::setValue(
    const Value &value, QObject *context, PresenceWriteCallback done) const
{
    if (client_)
        client_->setValue(path_, value, context, std::move(done));
    else
        clientGone(context, done);
}

void PresenceReference::onDisconnectSetValue(
    const Value &value, QObject *context, PresenceWriteCallback done) const
{
    if (client_)
        client_->onDisconnectSetValue(path_, value, context, std::move(done));
    else
        clientGone(context, done);
}

void PresenceReference::cancelOnDisconnect(QObject *context, PresenceWriteCallback done) const
{
    if (client_)
        client_->cancelOnDisconnect(path_, context, std::move(done));
    else
        clientGone(context, done);
}

auth::Registration PresenceReference::observe(QObject *context, PresenceCallback callback) const
{
    if (client_)
        return client_->observe(path_, context, std::move(callback));
    return {};
}

// ---- PresenceClient

PresenceClient::PresenceClient(
    cloud::DocumentDatabase &database, auth::AuthClient &auth, QObject *parent)
    : QObject(parent), core_(cloud::detail::Access::core(database)), auth_(&auth),
      reconnector_(
          kFirstBackoffMs, kMaxBackoffMs,
          [this] {
              // A missing core counts as a dropped connection, so a pending reconnection reopens
              // at its next check instead of waiting out the back-off.
              const auto core = core_.lock();
              return core && core->connectionUp();
          },
          [this] { ensureStream(); })
{
    connect(&auth, &auth::AuthClient::currentUserChanged, this, &PresenceClient::userChanged);
    connect(&auth, &auth::AuthClient::accessTokenChanged, this, [this](bool refreshed) {
        if (refreshed)
            renewStreamToken();
        // A stream that failed for want of a token may go again with the new one.
        ensureStream();
    });
    // Records the current user and opens a stream if a token is already there.
    userChanged();
}

PresenceClient::~PresenceClient()
{
    if (stream_)
        stream_->cancel();
    // A Registration can outlive the client. Clearing detach and active stops it from reaching
    // back into a destroyed client and drops deliveries that are already posted.
    for (auto &[id, observer] : observers_) {
        observer.handle->active = false;
        observer.handle->detach = nullptr;
    }
}

PresenceReference PresenceClient::reference(const QString &path)
{
    return PresenceReference(this, path);
}

// ---- Writes

void PresenceClient::setValue(
    const QString &path, const Value &value, QObject *context, PresenceWriteCallback done)
{
    auto request = std::make_shared<v1::PresenceRequest>();
    auto *set = request->mutable_set();
    set->set_path(cloud::detail::toUtf8(path));
    *set->mutable_value() = cloud::detail::toProto(value);
    write(path, std::move(request), context, std::move(done), true, value);
}

void PresenceClient::onDisconnectSetValue(
    const QString &path, const Value &value, QObject *context, PresenceWriteCallback done)
{
    auto request = std::make_shared<v1::PresenceRequest>();
    auto *onDisconnect = request->mutable_on_disconnect();
    onDisconnect->set_path(cloud::detail::toUtf8(path));
    *onDisconnect->mutable_value() = cloud::detail::toProto(value);
    write(path, std::move(request), context, std::move(done), true, value);
}

void PresenceClient::cancelOnDisconnect(
    const QString &path, QObject *context, PresenceWriteCallback done)
{
    auto request = std::make_shared<v1::PresenceRequest>();
    request->mutable_cancel_on_disconnect()->set_path(cloud::detail::toUtf8(path));
    // Carries no value, so the marker check is skipped.
    write(path, std::move(request), context, std::move(done), false, Value());
}

void PresenceClient::write(const QString &path, std::shared_ptr<v1::PresenceRequest> request,
    QObject *context, PresenceWriteCallback done, bool plainValue, const Value &value)
{
    // `guarded` tells a null context apart from a context that has been destroyed: with no context
    // the callback always runs, and with a destroyed one it is skipped.
    Pending pending {std::move(request), context, context != nullptr, std::move(done), 0};
    // Checks in order: path syntax, the client-kept ".info" paths, write markers, then a signed-in
    // user. The first failure completes the write without sending anything.
    Error error = checkPath(path);
    if (error.ok() && isInfoPath(path))
        error = Error::make(Code::InvalidArgument,
            QStringLiteral("\"%1\" is kept by the client and cannot be written").arg(path));
    if (error.ok() && plainValue && holdsMarker(value))
        error = Error::make(Code::InvalidArgument,
            QStringLiteral("presence values are plain values, without write markers"));
    if (error.ok() && (!auth_ || !auth_->currentUser()))
        error = Error::make(Code::Unauthenticated, QStringLiteral("nobody is signed in"));
    if (!error.ok()) {
        complete(pending, error);
        return;
    }
    send(std::move(pending));
}

// Held until the next connected event, which sends the queue in order.
void PresenceClient::send(Pending pending)
{
    if (connected_ && stream_)
        transmit(std::move(pending));
    else
        queued_.push_back(std::move(pending));
}

// Callers make sure stream_ is set. The request is copied because the Pending keeps its own, and
// inFlight_ holds the Pending until an ack with the same id arrives.
void PresenceClient::transmit(Pending pending)
{
    const qint64 id = nextRequestId_++;
    pending.request->set_request_id(id);
    v1::PresenceRequest request = *pending.request;
    inFlight_.emplace(id, std::move(pending));
    stream_->send(std::move(request));
}

// Always posted. The context is checked when the call runs, not when it is posted. A Pending with
// no callback, such as observe or unobserve, completes silently.
void PresenceClient::complete(Pending &pending, const Error &error)
{
    if (!pending.done)
        return;
    QMetaObject::invokeMethod(
        this,
        [context = pending.context, guarded = pending.guarded, done = std::move(pending.done),
            error] {
            if (!guarded || context)
                done(error);
        },
        Qt::QueuedConnection);
}

// ---- Observations

auth::Registration PresenceClient::observe(
    const QString &path, QObject *context, PresenceCallback callback)
{
    auto handle = std::make_shared<auth::ListenerHandle>();
    Observer observer {handle, path, context, context != nullptr, std::move(callback),
        path == connectedPath(), std::nullopt};
    Error error = checkPath(path);
    // Among ".info" paths only connectedPath() can be observed, because those observers are
    // answered locally.
    if (error.ok() && isInfoPath(path) && !observer.local)
        error = Error::make(
            Code::InvalidArgument, QStringLiteral("\"%1\" is not a known client path").arg(path));
    if (!error.ok()) {
        // `last` marks the handle inactive, so this error is the only thing the callback receives.
        deliver(observer, error, true);
        return auth::Registration(std::move(handle));
    }
    const int id = nextObserverId_++;
    QPointer<PresenceClient> self(this);
    handle->detach = [self, id] {
        if (self)
            self->removeObserver(id);
    };
    auto [it, inserted] = observers_.emplace(id, std::move(observer));
    Q_UNUSED(inserted);
    // A local observer gets the current state at once. A remote one is sent now if the stream is
    // connected, otherwise by the next connected event.
    if (it->second.local) {
        PresenceSnapshot snapshot {path, true, Value(connected_)};
        it->second.last = snapshot;
        deliver(it->second, snapshot, false);
    } else if (connected_ && stream_) {
        observeOnStream(id, it->second);
    }
    return auth::Registration(std::move(handle));
}

void PresenceClient::observeOnStream(int id, const Observer &observer)
{
    auto request = std::make_shared<v1::PresenceRequest>();
    auto *observe = request->mutable_observe();
    observe->set_observer_id(id);
    observe->set_path(cloud::detail::toUtf8(observer.path));
    // Has no callback. The observer id lets the ack handler end this observation if the server
    // refuses it.
    transmit(Pending {std::move(request), {}, false, {}, id});
}

void PresenceClient::removeObserver(int id)
{
    auto it = observers_.find(id);
    if (it == observers_.end())
        return;
    const bool local = it->second.local;
    observers_.erase(it);
    // When the stream is down nothing is sent: the observer has left the table, so the next
    // connect does not ask for it again.
    if (!local && connected_ && stream_) {
        auto request = std::make_shared<v1::PresenceRequest>();
        request->mutable_unobserve()->set_observer_id(id);
        transmit(Pending {std::move(request), {}, false, {}, 0});
    }
}

void PresenceClient::deliver(Observer &observer, const Result<PresenceSnapshot> &result, bool last)
{
    QMetaObject::invokeMethod(
        this,
        [handle = observer.handle, context = observer.context, guarded = observer.guarded,
            callback = observer.callback, result, last] {
            // Checked when the call runs, so a detach or a destroyed context after posting still
            // suppresses the callback. On the last delivery, active is cleared before the callback
            // runs.
            if (!handle->active || (guarded && !context))
                return;
            if (last)
                handle->active = false;
            if (callback)
                callback(result);
        },
        Qt::QueuedConnection);
}

// ---- The stream

void PresenceClient::userChanged()
{
    const auto user = auth_ ? auth_->currentUser() : std::nullopt;
    const QString uid = user ? user->uid : QString();
    // Signing out closes with Unauthenticated and switching users with Cancelled. A token change
    // for the same uid keeps the stream.
    if (uid != streamUid_) {
        // What was asked as the previous user does not carry over to the next.
        closeStream(Error::make(uid.isEmpty() ? Code::Unauthenticated : Code::Cancelled,
            uid.isEmpty() ? QStringLiteral("signed out")
                          : QStringLiteral("another user signed in")));
        streamUid_ = uid;
    }
    ensureStream();
}

void PresenceClient::ensureStream()
{
    // While a reconnection is pending, the reconnector decides when to reopen. It stops its timer
    // before calling back, so this check passes when it does.
    if (stream_ || reconnector_.isPending() || streamUid_.isEmpty() || !auth_
        || auth_->accessToken().isEmpty())
        return;
    openStream();
}

void PresenceClient::openStream()
{
    const std::shared_ptr<cloud::detail::Core> core = core_.lock();
    // Nothing is scheduled here. A later user or token change calls ensureStream() again.
    if (!core || !core->isOpen() || !core->startupError().ok())
        return;
    // Captured by both callbacks, so events and the end of any earlier stream are ignored by
    // onEvent() and onDone().
    const quint64 generation = ++generation_;
    // Kept to spot a token that has not changed, and to name the failed token when asking for a
    // refresh.
    streamToken_ = cloud::detail::toUtf8(auth_->accessToken());
    QPointer<PresenceClient> self(this);
    stream_ = detail::PresenceStream::open(
        *core, streamToken_,
        [self, generation](const v1::PresenceEvent &event) {
            if (self)
                self->onEvent(generation, event);
        },
        [self, generation](const grpc::Status &status) {
            if (self)
                self->onDone(generation, int(status.error_code()));
        });
}

void PresenceClient::renewStreamToken()
{
    if (!stream_ || !auth_)
        return;
    const std::string token = cloud::detail::toUtf8(auth_->accessToken());
    if (token.empty() || token == streamToken_)
        return;
    // The stream goes on under the fresh token, so the user never looks disconnected.
    streamToken_ = token;
    auto request = std::make_shared<v1::PresenceRequest>();
    request->set_access_token(token);
    // Travels as an ordinary request, so it is acknowledged like any other. Its ack completes
    // nothing.
    transmit(Pending {std::move(request), {}, false, {}, 0});
}

void PresenceClient::closeStream(const Error &why)
{
    // A new stream, for a new user, starts without a pending reconnection, with the first
    // back-off, and with its refresh attempt unused.
    reconnector_.cancel();
    reconnector_.succeeded();
    refreshTried_ = false;
    if (stream_) {
        stream_->cancel();
        stream_.reset();
        // The cancelled stream's own end callback carries the old generation and is ignored.
        ++generation_; // its end is of no interest any more
    }
    // Taken out and cleared first, so the members are empty before any failure is reported.
    auto inFlight = std::move(inFlight_);
    inFlight_.clear();
    for (auto &[id, pending] : inFlight)
        complete(pending, why);
    auto queued = std::move(queued_);
    queued_.clear();
    for (Pending &pending : queued)
        complete(pending, why);
    // Observers stay registered and are asked for again when a stream next connects. Local
    // observers are told about the disconnection.
    setConnected(false);
}

void PresenceClient::onEvent(quint64 generation, const v1::PresenceEvent &event)
{
    if (generation != generation_)
        return;
    switch (event.event_case()) {
    case v1::PresenceEvent::kConnected: {
        if (connected_)
            return;
        reconnector_.succeeded();
        refreshTried_ = false;
        // The server knows nothing of a new stream's observers, so every remote one is asked for
        // again before the queued writes. Local observers hear of the connection last.
        for (const auto &[id, observer] : observers_)
            if (!observer.local)
                observeOnStream(id, observer);
        auto queued = std::move(queued_);
        queued_.clear();
        for (Pending &pending : queued)
            transmit(std::move(pending));
        setConnected(true);
        return;
    }
    case v1::PresenceEvent::kAck: {
        auto it = inFlight_.find(event.ack().request_id());
        if (it == inFlight_.end())
            return;
        Pending pending = std::move(it->second);
        inFlight_.erase(it);
        const Error error = cloud::detail::fromStatus(event.ack().code(), event.ack().message());
        // observerId 0 marks a request that is not an observation. An accepted observation gets no
        // callback. A refused one gets the error as its final delivery and is dropped from the
        // table.
        if (pending.observerId != 0) {
            if (error.ok())
                return;
            auto observer = observers_.find(pending.observerId);
            if (observer == observers_.end())
                return;
            qCInfo(lcPresence, "an observation was refused (%s)",
                qUtf8Printable(Error::codeName(error.code)));
            deliver(observer->second, error, true);
            observers_.erase(observer);
            return;
        }
        complete(pending, error);
        return;
    }
    case v1::PresenceEvent::kValue: {
        auto it = observers_.find(event.value().observer_id());
        // A value can still arrive for an observer removed a moment ago. A local observer id never
        // reaches the server, so a value for it is ignored.
        if (it == observers_.end() || it->second.local)
            return;
        PresenceSnapshot snapshot;
        snapshot.path = it->second.path;
        snapshot.exists = event.value().exists();
        if (snapshot.exists)
            snapshot.value = cloud::detail::fromProto(event.value().value());
        if (it->second.last && sameSnapshot(*it->second.last, snapshot))
            return; // e.g. the value seen again after a reconnection
        it->second.last = snapshot;
        deliver(it->second, snapshot, false);
        return;
    }
    case v1::PresenceEvent::EVENT_NOT_SET:
        return;
    }
}

void PresenceClient::onDone(quint64 generation, int code)
{
    if (generation != generation_)
        return;
    stream_.reset();
    const Error lost = Error::make(Code::Unavailable,
        QStringLiteral("the connection to the server ended before the server confirmed this"));
    auto inFlight = std::move(inFlight_);
    inFlight_.clear();
    // Only writes are failed. Observations are asked for again on the next connect, and their
    // requests have no callback.
    for (auto &[id, pending] : inFlight)
        if (pending.observerId == 0)
            complete(pending, lost);
    setConnected(false);
    // Nobody is signed in, so no reconnection is made.
    if (streamUid_.isEmpty())
        return;
    const auto status = grpc::StatusCode(code);
    // refreshTried_ is cleared only by a connected event or closeStream(), so a second
    // Unauthenticated in a row takes the back-off path.
    if (status == grpc::StatusCode::UNAUTHENTICATED && !refreshTried_ && auth_) {
        // Most likely an access token that expired: one more try with a fresh one.
        refreshTried_ = true;
        QPointer<PresenceClient> self(this);
        auth_->refreshAccessToken(QString::fromStdString(streamToken_), [self](bool refreshed) {
            if (!self)
                return;
            if (refreshed)
                self->ensureStream();
            else
                self->reconnector_.schedule();
        });
        return;
    }
    reconnector_.schedule();
    // Read right after schedule(), so this is the jittered delay, unless the connection is already
    // down.
    qCInfo(lcPresence, "presence stream ended (%s), reconnecting within %d ms",
        qUtf8Printable(Error::codeName(Code(code))), reconnector_.remainingMs());
}

void PresenceClient::setConnected(bool connected)
{
    // Reports only changes, so a repeated disconnect does not send local observers a duplicate
    // false.
    if (connected_ == connected)
        return;
    connected_ = connected;
    const PresenceSnapshot snapshot {connectedPath(), true, Value(connected)};
    for (auto &[id, observer] : observers_) {
        if (!observer.local)
            continue;
        observer.last = snapshot;
        deliver(observer, snapshot, false);
    }
}

} // namespace quorvina::presence
