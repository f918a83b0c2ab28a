/*
 * Runs the client side of the document database: a gRPC channel to a remote server or to an
 * embedded in-process one, unary get, query and commit calls, and one listen stream shared by
 * every document and query listener. gRPC completions run on the completion queue's thread and are
 * posted to the thread that created the Core, where targets and callbacks live. Operations counts
 * every call and stream, so shutdown can cancel them and wait for none to remain. Listen responses
 * are joined from parts, merged into each target's sorted entries and delivered with change lists;
 * a generation number drops events from replaced streams.
 */
#include "platform/cloud/detail/Core.h"

#include "platform/cloud/detail/Codec.h"
#include "platform/config/Loopback.h"
#include "server/common/Values.h"
#include "server/Server.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <future>
#include <set>
#include <string_view>

Q_LOGGING_CATEGORY(lcCloud, "quorvina.cloud")

namespace quorvina::cloud::detail {

namespace {
// Our own back-off applies only while the connection is up and the server ends the stream.
constexpr int kFirstBackoffMs = 100;
// Upper limit of the stream reconnection delay, which starts at kFirstBackoffMs.
constexpr int kMaxBackoffMs = 10'000;
// gRPC's between two attempts to connect: a restarted server is found within about a second.
constexpr int kFirstConnectBackoffMs = 100;
constexpr int kMaxConnectBackoffMs = 1'000;

// Runs fn unless the context has gone; a context on another thread gets it through its own
// event loop.
void runGuarded(const QPointer<QObject> &guard, bool guarded, std::function<void()> fn)
{
    if (!guarded) {
        fn();
        return;
    }
    if (!guard)
        return;
    if (guard->thread() == QThread::currentThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, fn = std::move(fn)] {
            if (guard)
                fn();
        },
        Qt::QueuedConnection);
}

// Only these codes retry the listen stream. UNAUTHENTICATED is absent: onListenClosed handles it
// by refreshing the token, and the other codes stop every listener.
bool retriable(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::OK: // the server ended the stream, e.g. on its shutdown
    case grpc::StatusCode::CANCELLED:
    case grpc::StatusCode::UNKNOWN:
    case grpc::StatusCode::DEADLINE_EXCEEDED:
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
    case grpc::StatusCode::ABORTED:
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::UNAVAILABLE:
        return true;
    default:
        return false;
    }
}

// The host of "host:port", an IPv6 one without its brackets.
QString hostOf(const QString &address)
{
    // The host is everything before the last colon. For example, "[::1]:443" gives "[::1]", which
    // loses its brackets to become "::1". With no colon, left(-1) returns the whole address.
    QString host = address.left(address.lastIndexOf(QLatin1Char(':')));
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

// TLS with the system's roots or the named ones; plain text to a loopback server only.
std::shared_ptr<grpc::ChannelCredentials> remoteCredentials(
    const DatabaseOptions &options, QString *problem)
{
    // Without a CA file a loopback host gets plain text and any other host gets TLS with the
    // default roots.
    if (options.caFile.isEmpty()) {
        if (isLoopbackHost(hostOf(options.serverAddress)))
            return grpc::InsecureChannelCredentials();
        return grpc::SslCredentials(grpc::SslCredentialsOptions());
    }
    QFile file(options.caFile);
    // An unreadable CA file yields null plus a message in problem, which the constructor turns
    // into an InvalidArgument startup error.
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read the server's certificate authorities %1: %2")
                       .arg(options.caFile, file.errorString());
        return nullptr;
    }
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = file.readAll().toStdString();
    return grpc::SslCredentials(ssl);
}

bool sameDocument(const DocumentSnapshot &a, const DocumentSnapshot &b)
{
    // Create time is not compared. Used to skip documents that come back unchanged in an initial
    // event after a reconnection.
    return a.updateTime() == b.updateTime() && a.fields() == b.fields();
}

// What a listener keeps of a document once its snapshot is made: the path, the update time and
// the field its query orders by. Keeping all of it would hold a large result twice, and each
// part of a large event would be parsed into fresh memory while the earlier parts stay.
void keepOnlyOrderKey(v1::Document *document, const v1::OrderBy &order)
{
    // Queries order by a top-level field only.
    auto &fields = *document->mutable_fields()->mutable_fields();
    // The key is moved out before the map is cleared. A nested order field, or one the document
    // lacks, leaves the document with no fields, and it then sorts by whatever compareDocuments
    // makes of the missing key.
    std::optional<v1::Value> key;
    if (order.field().segments_size() == 1)
        if (auto it = fields.find(order.field().segments(0)); it != fields.end())
            key = std::move(it->second);
    document->clear_create_time();
    fields.clear();
    if (key)
        fields[order.field().segments(0)] = std::move(*key);
}
} // namespace

// ---- Operations

bool Operations::begin(std::shared_ptr<Call> call)
{
    // The call is keyed by its raw pointer so end(Call*) can find it. After closeAndWait has begun
    // this refuses, and the caller must not start the RPC.
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    Call *raw = call.get();
    calls_.emplace(raw, std::move(call));
    ++running_;
    return true;
}

// Counts a stream that is not kept in calls_; shutdown cancels the stream itself, and OnDone ends
// the count.
bool Operations::begin()
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    ++running_;
    return true;
}

// The owning pointer is moved out under the lock and released after it, so destroying the call,
// and its ClientContext, never runs while mutex_ is held.
void Operations::end(Call *call)
{
    std::shared_ptr<Call> last;
    {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(call);
        if (it != calls_.end()) {
            last = std::move(it->second);
            calls_.erase(it);
        }
    }
    // The call's context goes before the count does, so nothing outlives shutdown.
    last.reset();
    end();
}

// Every successful begin must be matched by exactly one end; the count reaching zero is what
// closeAndWait waits for.
void Operations::end()
{
    std::lock_guard lock(mutex_);
    if (--running_ == 0)
        idle_.notify_all();
}

// closed_ is set first, so no call can start after the snapshot of calls_ is taken. The wait also
// covers streams counted by begin(), and it returns only once the completion queue's thread has
// run end() for each of them.
void Operations::closeAndWait()
{
    std::vector<std::shared_ptr<Call>> running;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (const auto &entry : calls_)
            running.push_back(entry.second);
    }
    // Outside the lock: a cancelled call ends on the queue's thread, through end().
    for (const auto &call : running)
        call->context.TryCancel();
    running.clear();
    std::unique_lock lock(mutex_);
    // The predicate is rechecked after each wake, so a notify from an earlier drop to zero cannot
    // end the wait early.
    idle_.wait(lock, [this] { return running_ == 0; });
}

// ---- the embedded server's start

namespace {

struct StartedServer {
    std::unique_ptr<server::Server> server;
    Error error;
};

StartedServer startEmbeddedServer(const DatabaseOptions &options)
{
    // Returns either a server or an error: no data folder gives InvalidArgument before any start,
    // and a failed start gives Unavailable carrying the server's own message.
    StartedServer started;
    if (options.dataDir.isEmpty()) {
        started.error = Error::make(Error::Code::InvalidArgument,
            QStringLiteral("the embedded database needs a data folder"));
        return started;
    }
    server::ServerOptions serverOptions;
    // encodeName converts to the file system's encoding before the path is built.
    serverOptions.dataDir = std::filesystem::path(QFile::encodeName(options.dataDir).toStdString());
    // One embedded server serves documents, accounts and presence, and signs people in
    // without any outside identity provider.
    serverOptions.devIdentity = true;
    serverOptions.oauthClientId = toUtf8(options.oauthClientId);
    for (const QString &administrator : options.administrators)
        serverOptions.administrators.push_back(toUtf8(administrator));
    std::string error;
    started.server = server::Server::start(serverOptions, &error);
    if (!started.server)
        started.error = Error::make(Error::Code::Unavailable,
            QStringLiteral("the embedded database did not start: %1").arg(fromUtf8(error)));
    return started;
}

} // namespace

struct EmbeddedStart {
    std::future<StartedServer> result;
};

} // namespace quorvina::cloud::detail

namespace quorvina::cloud {

void DatabaseOptions::startEmbeddedAhead()
{
    // Only embedded mode starts early, and only once per options value. Copies of the options
    // share the same EmbeddedStart through the shared pointer.
    if (mode != Mode::Embedded || embeddedStart)
        return;
    auto start = std::make_shared<detail::EmbeddedStart>();
    // A copy without the start itself, for the thread.
    DatabaseOptions options = *this;
    // std::launch::async runs the start on its own thread at once; the Core constructor later
    // takes the future and waits on it.
    start->result = std::async(std::launch::async,
        [options = std::move(options)] { return detail::startEmbeddedServer(options); });
    embeddedStart = std::move(start);
}

} // namespace quorvina::cloud

namespace quorvina::cloud::detail {

// ---- Core

Core::Core(const DatabaseOptions &options)
    : options_(options), dispatcher_(std::make_unique<QObject>()),
      reconnector_(std::make_unique<Reconnector>(
          kFirstBackoffMs, kMaxBackoffMs, [this] { return connectionUp(); },
          [this] {
              // The reconnector reopens the stream only while the database is open, no stream
              // exists and some listener remains.
              if (open_ && !stream_ && !targets_.empty())
                  openStream();
          }))
{
    if (options.mode == DatabaseOptions::Mode::Embedded) {
        // A start begun ahead is taken over once; a second database from the same options
        // starts its own (and finds the data folder taken).
        std::future<StartedServer> ahead;
        // result.valid() turns false once the future is moved out, so only the first Core built
        // from these options uses the early start.
        if (options.embeddedStart && options.embeddedStart->result.valid())
            ahead = std::move(options.embeddedStart->result);
        // get() blocks until a start begun ahead has finished, so constructing the Core may wait
        // for it.
        StartedServer started = ahead.valid() ? ahead.get() : startEmbeddedServer(options);
        server_ = std::move(started.server);
        if (server_) {
            channel_ = server_->inProcessChannel();
            developmentIssuer_ = fromUtf8(server_->devIdentityIssuer());
        } else {
            startupError_ = started.error;
        }
    } else {
        QString problem;
        std::shared_ptr<grpc::ChannelCredentials> credentials;
        // Each failure here leaves channel_ null and sets startupError_; every operation checks
        // startupError_ before using the stub.
        if (options.serverAddress.isEmpty()) {
            startupError_ = Error::make(
                Error::Code::InvalidArgument, QStringLiteral("no database server address"));
        } else if (!(credentials = remoteCredentials(options, &problem))) {
            startupError_ = Error::make(Error::Code::InvalidArgument, problem);
        } else {
            grpc::ChannelArguments args;
            // Notice a dead connection under a quiet listener, and come back quickly after a
            // server restart rather than after gRPC's default second or more.
            args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 30'000);
            args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10'000);
            // Keepalive pings go out only while a call is active, which for a listener means the
            // open listen stream.
            args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
            args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kFirstConnectBackoffMs);
            // The minimum back-off stays at gRPC's default: it doubles as the connect time-out,
            // and a handshake on a busy machine can take longer than our first back-off.
            args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxConnectBackoffMs);
            channel_ = grpc::CreateCustomChannel(toUtf8(options.serverAddress), credentials, args);
        }
    }
    // Without a channel there is no stub and no queue, so nothing may reach unary or openStream;
    // the startupError_ checks keep them out.
    if (channel_) {
        stub_ = v1::Documents::NewStub(channel_);
        queue_ = std::make_unique<rpc::ClientQueue>();
    }
}

Core::~Core()
{
    shutdown();
}

void Core::shutdown()
{
    // open_ makes shutdown run once, whether from an explicit call or from the destructor.
    if (!open_)
        return;
    // Cleared first: post, deliverLater, refreshToken and the reconnector's action all check
    // open_, so nothing new is scheduled from here on.
    open_ = false;
    reconnector_->cancel();
    // Cancelling the stream lets its OnDone end its count, which closeAndWait is about to wait
    // for.
    if (stream_)
        stream_->cancel();
    operations_.closeAndWait();
    // Every call has ended: nothing is left on the queue but its own shutdown.
    if (queue_)
        queue_->shutdown();
    stream_.reset();
    // The listeners' callbacks may own things that want the database gone first; the
    // listeners themselves are gone for good.
    auto targets = std::move(targets_);
    targets_.clear();
    // Deactivated tokens make invokeListener drop any delivery already queued for these listeners.
    for (auto &entry : targets)
        entry.second.token->active = false;
    targets.clear();
    stub_.reset();
    channel_.reset();
    server_.reset();
    reconnector_.reset();
    // Drops whatever is still queued. Qt allows this from inside one of its own events.
    dispatcher_.reset();
}

int Core::listenersAwaitingFirstEvent() const
{
    // A target turns synced on its first delivered event, so this counts listeners that have not
    // yet received one.
    return static_cast<int>(std::count_if(targets_.cbegin(), targets_.cend(),
        [](const auto &entry) { return !entry.second.synced; }));
}

// fn runs on the dispatcher's thread only if the Core still exists and is open when the event
// runs; otherwise it is dropped.
void Core::post(std::function<void()> fn)
{
    std::weak_ptr<Core> weak = weak_from_this();
    QMetaObject::invokeMethod(
        dispatcher_.get(),
        [weak, fn = std::move(fn)] {
            // A strong reference for the duration: the callback may destroy the database.
            const std::shared_ptr<Core> core = weak.lock();
            if (core && core->open_)
                fn();
        },
        Qt::QueuedConnection);
}

void Core::deliverLater(
    const std::shared_ptr<Core> &core, QObject *context, std::function<void()> fn)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    auto run = [guard, guarded, fn = std::move(fn)] { runGuarded(guard, guarded, fn); };
    // While the database is open, delivery goes through post, so shutdown cancels it. Otherwise it
    // is queued on the context, or on the application object when there is no context; with
    // neither, nothing is delivered.
    if (core && core->open_) {
        core->post(std::move(run));
        return;
    }
    QObject *receiver = context ? context : QCoreApplication::instance();
    if (receiver)
        QMetaObject::invokeMethod(receiver, std::move(run), Qt::QueuedConnection);
}

std::string Core::prepareContext(grpc::ClientContext &context, bool withDeadline)
{
    // Only unary calls get a deadline; the listen stream passes false, since it stays open
    // indefinitely.
    if (withDeadline)
        context.set_deadline(std::chrono::system_clock::now() + options_.callTimeout);
    std::string token;
    if (tokenProvider_)
        token = toUtf8(tokenProvider_());
    if (!token.empty())
        context.AddMetadata("authorization", "Bearer " + token);
    // The token is returned so that a later rejection can tell the refresher which token failed.
    return token;
}

void Core::refreshToken(const std::string &rejected, std::function<void(bool)> done)
{
    // Without a refresher, done(false) runs synchronously, inside this call.
    if (!tokenRefresher_) {
        done(false);
        return;
    }
    std::weak_ptr<Core> weak = weak_from_this();
    tokenRefresher_(fromUtf8(rejected), [weak, done = std::move(done)](bool refreshed) {
        const std::shared_ptr<Core> core = weak.lock();
        // The refresher may answer after shutdown; done is then never called.
        if (core && core->open_)
            done(refreshed);
    });
}

// The UnaryCall is owned by operations_ from begin until end, so shutdown can cancel it.
// Completion runs on the queue's thread and posts onDone to the Core's thread. An UNAUTHENTICATED
// reply is retried once with a refreshed token, and retried stops a second retry.
template <typename Request, typename Response, typename Invoke>
void Core::unary(Request request, Invoke invoke,
    std::function<void(const grpc::Status &, Response &)> onDone, bool retried)
{
    struct UnaryCall : Operations::Call {
        Request request;
        Response response;
        std::string token;
    };
    auto call = std::make_shared<UnaryCall>();
    call->request = std::move(request);
    call->token = prepareContext(call->context, true);
    UnaryCall *raw = call.get();
    // Once closed, the call is dropped and onDone does not run.
    if (!operations_.begin(std::move(call)))
        return;
    rpc::startUnary(invoke(stub_.get(), &raw->context, raw->request, queue_->cq()), &raw->response,
        [this, raw, invoke, retried, onDone = std::move(onDone)](grpc::Status status) mutable {
            // Moved into a shared object because raw is freed by operations_.end below, while the
            // posted handler still needs the response.
            auto response = std::make_shared<Response>(std::move(raw->response));
            if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED && !retried) {
                // An expired token is the usual cause: once more with a fresh one.
                auto request = std::make_shared<Request>(std::move(raw->request));
                post([this, invoke, request, response, status, token = std::move(raw->token),
                         onDone = std::move(onDone)] {
                    refreshToken(
                        token, [this, invoke, request, response, status, onDone](bool refreshed) {
                            // If the refresh fails, the caller receives the original
                            // UNAUTHENTICATED status and its empty response.
                            if (refreshed)
                                unary<Request, Response>(std::move(*request), invoke, onDone, true);
                            else
                                onDone(status, *response);
                        });
                });
            } else {
                post([onDone = std::move(onDone), status = std::move(status), response] {
                    onDone(status, *response);
                });
            }
            operations_.end(raw); // last: shutdown may proceed after it
        });
}

void Core::get(const QString &path, QObject *context, DocumentCallback callback)
{
    if (!startupError_.ok()) {
        // The startup error is delivered later, never from inside get, so callbacks always run
        // after it returns.
        deliverLater(shared_from_this(), context, [callback, error = startupError_] {
            if (callback)
                callback(error);
        });
        return;
    }
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    std::weak_ptr<Core> weak = weak_from_this();
    v1::GetRequest request;
    request.set_path(toUtf8(path));
    unary<v1::GetRequest, v1::GetResponse>(
        std::move(request),
        [](auto *stub, auto *ctx, const auto &req, auto *cq) {
            return stub->PrepareAsyncGet(ctx, req, cq);
        },
        [guard, guarded, weak, path, callback](
            const grpc::Status &status, v1::GetResponse &response) {
            if (!callback)
                return;
            // Three results: a failed status gives its error; an OK reply with exists false gives
            // a missing snapshot of the requested path; otherwise the returned document.
            Result<DocumentSnapshot> result = !status.ok()
                ? Result<DocumentSnapshot>(fromStatus(status))
                : response.exists()
                ? Result<DocumentSnapshot>(toSnapshot(weak, response.document()))
                : Result<DocumentSnapshot>(missingSnapshot(weak, path));
            runGuarded(guard, guarded, [callback, result] { callback(result); });
        });
}

void Core::runQuery(const v1::Query &query, QObject *context, QueryCallback callback)
{
    if (!startupError_.ok()) {
        deliverLater(shared_from_this(), context, [callback, error = startupError_] {
            if (callback)
                callback(error);
        });
        return;
    }
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    std::weak_ptr<Core> weak = weak_from_this();
    v1::RunQueryRequest request;
    *request.mutable_query() = query;
    unary<v1::RunQueryRequest, v1::RunQueryResponse>(
        std::move(request),
        [](auto *stub, auto *ctx, const auto &req, auto *cq) {
            return stub->PrepareAsyncRunQuery(ctx, req, cq);
        },
        [guard, guarded, weak, callback](
            const grpc::Status &status, v1::RunQueryResponse &response) {
            if (!callback)
                return;
            if (!status.ok()) {
                runGuarded(
                    guard, guarded, [callback, error = fromStatus(status)] { callback(error); });
                return;
            }
            QList<DocumentSnapshot> documents;
            QList<DocumentChange> changes;
            // One FieldNames per response, so the documents of this result share decoded field
            // names.
            FieldNames names;
            for (const v1::Document &document : response.documents()) {
                documents.append(toSnapshot(weak, document, &names));
                // Every document counts as Added, with old index -1 and its position as the new
                // index: the third document gets new index 2.
                changes.append(
                    {DocumentChange::Type::Added, documents.last(), -1, int(documents.size() - 1)});
            }
            Result<QuerySnapshot> result(Access::querySnapshot(documents, changes));
            runGuarded(guard, guarded, [callback, result] { callback(result); });
        });
}

void Core::commit(v1::CommitRequest request, QObject *context, WriteCallback callback)
{
    if (!startupError_.ok()) {
        deliverLater(shared_from_this(), context, [callback, error = startupError_] {
            if (callback)
                callback(error);
        });
        return;
    }
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    unary<v1::CommitRequest, v1::CommitResponse>(
        std::move(request),
        [](auto *stub, auto *ctx, const auto &req, auto *cq) {
            return stub->PrepareAsyncCommit(ctx, req, cq);
        },
        [guard, guarded, callback](const grpc::Status &status, v1::CommitResponse &) {
            if (!callback)
                return;
            // An OK status also goes through fromStatus, which turns code 0 into Error::Code 0;
            // the header's WriteCallback expects ok() on success.
            runGuarded(guard, guarded, [callback, error = fromStatus(status)] { callback(error); });
        });
}

// ---- Listeners

Error Core::closedError()
{
    return Error::make(Error::Code::Cancelled, QStringLiteral("the database is closed"));
}

// Gives a listener that can never start a registration plus a single queued error. exchange(false)
// delivers the error at most once, and removing the registration before it runs suppresses it.
ListenerRegistration Core::failedListener(const std::shared_ptr<Core> &core, const Error &error,
    QObject *context, std::function<void(const Error &)> deliverError)
{
    auto token = std::make_shared<ListenerToken>();
    deliverLater(core, context, [token, error, deliverError] {
        if (!token->active.exchange(false))
            return;
        if (deliverError)
            deliverError(error);
    });
    return Access::registration(core, token);
}

ListenerRegistration Core::listenDocument(
    const QString &path, QObject *context, DocumentCallback callback)
{
    if (!startupError_.ok())
        return failedListener(shared_from_this(), startupError_, context,
            [callback](const Error &e) { callback(e); });
    Target target;
    target.isQuery = false;
    target.documentPath = toUtf8(path);
    target.context = context;
    target.guarded = context != nullptr;
    target.onDocument = std::move(callback);
    return addTarget(std::move(target));
}

ListenerRegistration Core::listenQuery(
    const v1::Query &query, QObject *context, QueryCallback callback)
{
    if (!startupError_.ok())
        return failedListener(shared_from_this(), startupError_, context,
            [callback](const Error &e) { callback(e); });
    Target target;
    target.isQuery = true;
    target.query = query;
    target.context = context;
    target.guarded = context != nullptr;
    target.onQuery = std::move(callback);
    return addTarget(std::move(target));
}

ListenerRegistration Core::addTarget(Target target)
{
    auto token = std::make_shared<ListenerToken>();
    // Ids come from a counter and are never reused, so a late event for a removed target finds
    // nothing in targets_.
    target.id = nextTargetId_++;
    target.token = token;
    token->targetId = target.id;
    const int id = target.id;
    auto [it, inserted] = targets_.emplace(id, std::move(target));
    Q_UNUSED(inserted);
    // An open stream gets the new target at once. Otherwise ensureStream opens one that sends
    // every target, or, while a reconnect is pending, the target waits for it.
    if (stream_)
        stream_->send(addRequest(it->second));
    else
        ensureStream();
    return Access::registration(weak_from_this(), token);
}

void Core::removeTarget(int targetId)
{
    // An unknown id, such as a target already failed or ended by an error, is ignored.
    auto it = targets_.find(targetId);
    if (it == targets_.end())
        return;
    // Deactivating the token first drops any event for this listener already queued.
    it->second.token->active = false;
    targets_.erase(it);
    if (stream_) {
        v1::ListenRequest request;
        request.mutable_remove_target()->set_target_id(targetId);
        stream_->send(std::move(request));
    }
}

v1::ListenRequest Core::addRequest(const Target &target) const
{
    v1::ListenRequest request;
    auto *add = request.mutable_add_target();
    add->set_target_id(target.id);
    if (target.isQuery)
        *add->mutable_query() = target.query;
    else
        add->set_document_path(target.documentPath);
    return request;
}

void Core::ensureStream()
{
    // While the reconnector is pending it owns the next open, so this never opens a stream ahead
    // of it.
    if (open_ && !stream_ && !reconnector_->isPending())
        openStream();
}

void Core::openStream()
{
    // The new generation makes every posted event of earlier streams, including their close,
    // return early.
    ++generation_;
    stream_ = ListenStream::open(this, generation_, stub_.get(), queue_.get(), &streamToken_);
    // open returns null once operations have closed, that is, during shutdown.
    if (!stream_)
        return;
    for (auto &entry : targets_) {
        // A partial change of the old stream is dropped; the server restarts each target on the
        // new stream.
        entry.second.parts.reset(); // the old stream's, never to be completed
        stream_->send(addRequest(entry.second));
    }
}

void Core::reopenStream()
{
    // A stream that is not open yet opens with the new token anyway.
    if (!open_ || !stream_)
        return;
    stream_->cancel(); // its end belongs to an old generation and is ignored
    stream_.reset();
    // The reopened stream may again refresh the token once on UNAUTHENTICATED.
    streamRefreshed_ = false;
    openStream();
}

void Core::renewStreamToken()
{
    if (!open_ || !stream_ || !tokenProvider_)
        return;
    std::string token = toUtf8(tokenProvider_());
    // Nothing is sent when the provider returns no token or the one the stream already uses.
    if (token.empty() || token == streamToken_)
        return;
    streamToken_ = token;
    v1::ListenRequest request;
    request.set_access_token(std::move(token));
    stream_->send(std::move(request));
}

bool Core::connectionUp() const
{
    // An in-process channel is no client channel, so gRPC cannot tell its state; it never drops.
    if (server_)
        return channel_ != nullptr;
    // GetState(false) only reads the state and does not make an idle channel connect.
    return channel_ && channel_->GetState(false) == GRPC_CHANNEL_READY;
}

void Core::onListenClosed(quint64 generation, grpc::Status status)
{
    // Events of a stream that was replaced or cancelled by reopenStream end here.
    if (generation != generation_)
        return;
    stream_.reset();
    // With no listener left, the stream is not reopened; addTarget opens a new one later.
    if (targets_.empty())
        return;
    if (retriable(status.error_code())) {
        reconnector_->schedule();
        qCInfo(lcCloud, "listen stream ended (%s), reconnecting within %d ms",
            qUtf8Printable(Error::codeName(Error::Code(status.error_code()))),
            reconnector_->remainingMs());
        return;
    }
    // streamRefreshed_ allows one refresh until a response arrives; a second UNAUTHENTICATED in a
    // row fails every listener.
    if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED && !streamRefreshed_) {
        streamRefreshed_ = true;
        refreshToken(streamToken_, [this, status](bool refreshed) {
            // Also covers a stream opened by addTarget while the refresh was under way.
            if (stream_ || targets_.empty())
                return; // reopened meanwhile, or nobody listens any more
            if (refreshed)
                openStream();
            else
                failTargets(status);
        });
        return;
    }
    failTargets(status);
}

void Core::failTargets(const grpc::Status &status)
{
    qCWarning(lcCloud, "listen stream failed (%s), listeners stopped",
        qUtf8Printable(Error::codeName(Error::Code(status.error_code()))));
    const Error error = fromStatus(status);
    // Ids are collected first because a delivery can run its callback at once, and that callback
    // may remove other targets or close the database.
    std::vector<int> ids;
    for (const auto &entry : targets_)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = targets_.find(id);
        if (it == targets_.end())
            continue;
        Target target = std::move(it->second);
        targets_.erase(it);
        deliver(target, error);
        // Closing the database from a callback has already stopped the remaining listeners, so the
        // loop stops.
        if (!open_)
            return;
    }
}

void Core::onListenResponse(quint64 generation, std::shared_ptr<v1::ListenResponse> response)
{
    if (generation != generation_)
        return;
    // Any response from the current stream resets the back-off and allows another token refresh.
    reconnector_->succeeded();
    streamRefreshed_ = false;
    if (response->has_change()) {
        auto it = targets_.find(response->change().target_id());
        if (it == targets_.end())
            return;
        // A part's snapshots are made as it comes, while the stream reads the next one.
        std::vector<DocumentSnapshot> snapshots;
        snapshots.reserve(size_t(response->change().changes_size()));
        const std::weak_ptr<Core> weak = weak_from_this();
        FieldNames names;
        const v1::OrderBy &order = it->second.query.order_by();
        for (auto &c : *response->mutable_change()->mutable_changes()) {
            // A removed document gets an empty snapshot so snapshot indices stay in step with the
            // changes.
            snapshots.push_back(c.kind() == v1::DocumentChange::REMOVED
                    ? DocumentSnapshot()
                    : toSnapshot(weak, c.document(), &names));
            // The snapshot is made from the full document first; then the document is cut to what
            // the entries need for sorting.
            keepOnlyOrderKey(c.mutable_document(), order);
        }
        // Only a complete change is applied; a part with more set waits in the target.
        if (joinParts(it->second, *response->mutable_change(), snapshots))
            applyChange(it->second, *response->mutable_change(), snapshots);
    } else if (response->has_error()) {
        auto it = targets_.find(response->error().target_id());
        if (it == targets_.end())
            return;
        // An error ends only its own target, which is removed before its callback runs.
        Target target = std::move(it->second);
        targets_.erase(it);
        deliver(target, fromStatus(response->error().code(), response->error().message()));
    }
}

void Core::invokeListener(const QPointer<QObject> &context, bool guarded,
    std::shared_ptr<ListenerToken> token, std::function<void()> fn)
{
    // The token is checked both before queueing and when fn runs, so removal between the two still
    // suppresses the call.
    if (!token->active)
        return;
    runGuarded(context, guarded, [token, fn = std::move(fn)] {
        if (token->active)
            fn();
    });
}

void Core::deliver(Target &target, const Error &error)
{
    auto token = target.token;
    std::function<void()> fn;
    if (target.isQuery) {
        fn = [token, callback = target.onQuery, error] {
            // The token is cleared before the callback, so no later event reaches a listener that
            // has received an error.
            token->active = false;
            if (callback)
                callback(error);
        };
    } else {
        fn = [token, callback = target.onDocument, error] {
            token->active = false;
            if (callback)
                callback(error);
        };
    }
    invokeListener(target.context, target.guarded, token, std::move(fn));
}

int Core::entryIndex(const Entries &entries, const v1::OrderBy &order, const v1::Document *document)
{
    // entries.order is kept sorted by compareDocuments, so lower_bound finds the first entry with
    // an equal key, and the scan steps through equal keys to this very pointer. A document not in
    // the list gives the list's size.
    auto it = std::lower_bound(entries.order.begin(), entries.order.end(), document,
        [&order](const v1::Document *a, const v1::Document *b) {
            return values::compareDocuments(order, *a, *b) < 0;
        });
    while (it != entries.order.end() && *it != document)
        ++it; // only under an equal sort key
    return int(it - entries.order.begin());
}

// Applies removals, then additions and moves, to the target's sorted entries and returns the
// changes in the order a listener must replay them. Each index is valid against the list as the
// earlier changes left it.
QList<DocumentChange> Core::applyToEntries(
    Target &target, std::vector<std::string> removed, std::vector<Upsert> upserts)
{
    const v1::OrderBy &order = target.query.order_by();
    Entries &entries = target.entries;
    auto before = [&order](const v1::Document *a, const v1::Document *b) {
        return values::compareDocuments(order, *a, *b) < 0;
    };
    auto indexOf = [&entries, &order](const v1::Document *document) {
        return entryIndex(entries, order, document);
    };
    QList<DocumentChange> changes;

    // Removals first, in the old order; then additions and moves in the new order. Each
    // index is relative to the list as the changes before it left it.
    std::vector<std::pair<int, std::string>> removals;
    for (auto &path : removed)
        if (const auto it = entries.byPath.find(path); it != entries.byPath.end())
            removals.emplace_back(indexOf(&it->second), std::move(path));
    if (!removals.empty()) {
        std::sort(removals.begin(), removals.end());
        for (size_t k = 0; k < removals.size(); ++k) {
            // Removals are sorted by old index, and each earlier removal shifts the later ones
            // down one. For example, removing B (1) and D (3) from A, B, C, D reports indices 1
            // and 2.
            const int i = removals[k].first - int(k);
            changes.append(
                {DocumentChange::Type::Removed, entries.snapshots.at(removals[k].first), i, -1});
        }
        // One pass from the first removed index instead of an erase per removal.
        size_t kept = size_t(removals.front().first);
        size_t next = 0;
        for (size_t i = kept; i < entries.order.size(); ++i) {
            if (next < removals.size() && size_t(removals[next].first) == i) {
                ++next;
                continue;
            }
            entries.order[kept] = entries.order[i];
            entries.snapshots[qsizetype(kept)] = std::move(entries.snapshots[qsizetype(i)]);
            ++kept;
        }
        entries.order.resize(kept);
        entries.snapshots.resize(qsizetype(kept));
        for (const auto &removal : removals)
            entries.byPath.erase(removal.second);
    }

    const auto upsertBefore = [&order](const Upsert &a, const Upsert &b) {
        return values::compareDocuments(order, *a.document, *b.document) < 0;
    };
    // Sorting only when needed: the server's order is usually the query's already.
    if (!std::is_sorted(upserts.begin(), upserts.end(), upsertBefore))
        std::sort(upserts.begin(), upserts.end(), upsertBefore);
    if (entries.order.empty()) {
        entries.byPath.reserve(upserts.size());
        entries.order.reserve(upserts.size());
        entries.snapshots.reserve(qsizetype(upserts.size()));
    }
    for (auto &[moved, snapshot] : upserts) {
        v1::Document &document = *moved;
        auto found = entries.byPath.find(document.path());
        int oldIndex = -1;
        if (found != entries.byPath.end()) {
            // A modified document is taken out and reinserted; its old index is measured after the
            // removals and the earlier upserts.
            oldIndex = indexOf(&found->second);
            entries.order.erase(entries.order.begin() + oldIndex);
            entries.snapshots.removeAt(oldIndex);
            found->second = std::move(document);
        } else {
            std::string path = document.path();
            found = entries.byPath.try_emplace(std::move(path), std::move(document)).first;
        }
        const v1::Document *stored = &found->second;
        // Upserts come sorted, and a new message sorts last: try the end before searching.
        const auto position = entries.order.empty() || before(entries.order.back(), stored)
            ? entries.order.end()
            : std::lower_bound(entries.order.begin(), entries.order.end(), stored, before);
        const int newIndex = int(position - entries.order.begin());
        entries.order.insert(position, stored);
        entries.snapshots.insert(newIndex, snapshot);
        changes.append(
            {oldIndex >= 0 ? DocumentChange::Type::Modified : DocumentChange::Type::Added,
                std::move(snapshot), oldIndex, newIndex});
    }
    return changes;
}

// Joins a change sent in parts and returns true once it is complete. With three parts flagged
// more, more and done, the first is stored, the second is appended, and the third is appended,
// after which change is replaced by the whole with more cleared. Snapshots join in the same order,
// so index i of the change still matches snapshot i. A single part without more returns true at
// once.
bool Core::joinParts(
    Target &target, v1::TargetChange &change, std::vector<DocumentSnapshot> &snapshots)
{
    if (!target.parts) {
        if (!change.more())
            return true;
        target.parts = std::move(change);
        target.partSnapshots = std::move(snapshots);
        return false;
    }
    target.partSnapshots.insert(target.partSnapshots.end(),
        std::make_move_iterator(snapshots.begin()), std::make_move_iterator(snapshots.end()));
    auto *from = change.mutable_changes();
    std::vector<v1::DocumentChange *> moved(size_t(from->size()));
    // Changes move between the messages by pointer, without a copy of any document.
    from->ExtractSubrange(0, from->size(), moved.data());
    auto *into = target.parts->mutable_changes();
    into->Reserve(into->size() + int(moved.size()));
    for (v1::DocumentChange *c : moved)
        into->AddAllocated(c);
    if (change.more())
        return false;
    change = std::move(*target.parts);
    change.set_more(false);
    target.parts.reset();
    snapshots = std::move(target.partSnapshots);
    target.partSnapshots = {};
    return true;
}

void Core::applyChange(
    Target &target, v1::TargetChange &change, std::vector<DocumentSnapshot> &snapshots)
{
    // The last change of a path wins, should a path come twice. The others keep the server's
    // order, which is the query's: the entries then take them without sorting.
    std::unordered_map<std::string_view, const v1::DocumentChange *> last;
    last.reserve(size_t(change.changes_size()));
    // For example, changes A, B, A' leave last[A] pointing to A', so chosen holds B with index 1
    // and A' with index 2.
    for (const auto &c : change.changes())
        last[c.document().path()] = &c;
    // Each with its index, which is its snapshot's.
    std::vector<std::pair<v1::DocumentChange *, size_t>> chosen;
    chosen.reserve(last.size());
    for (int i = 0; i < change.changes_size(); ++i) {
        v1::DocumentChange *c = change.mutable_changes(i);
        if (last.at(c->document().path()) == c)
            chosen.emplace_back(c, size_t(i));
    }
    const v1::OrderBy &order = target.query.order_by();
    // Every change has its snapshot: the documents themselves keep only their order keys.
    Q_ASSERT(snapshots.size() == size_t(change.changes_size()));
    const auto upsert = [&snapshots](v1::DocumentChange *c, size_t i) {
        return Upsert {c->mutable_document(), std::move(snapshots[i])};
    };

    std::vector<std::string> removed;
    std::vector<Upsert> upserts;
    upserts.reserve(chosen.size());
    const bool first = !target.synced;
    // In an initial event any entry the server no longer lists, or lists as removed, is removed.
    if (change.initial()) {
        // The whole state: on a first event everything, after a reconnection what differs
        // from what this listener saw last.
        for (const auto &[path, document] : target.entries.byPath) {
            const auto it = last.find(path);
            if (it == last.end() || it->second->kind() == v1::DocumentChange::REMOVED)
                removed.push_back(path);
        }
        last.clear(); // its keys view the documents about to be moved out
        for (const auto &[c, i] : chosen) {
            if (c->kind() == v1::DocumentChange::REMOVED)
                continue;
            const auto seen = target.entries.byPath.find(c->document().path());
            // An unchanged document is skipped, so after a reconnection only real differences are
            // reported.
            if (seen == target.entries.byPath.end()
                || !sameDocument(
                    target.entries.snapshots.at(entryIndex(target.entries, order, &seen->second)),
                    snapshots[i]))
                upserts.push_back(upsert(c, i));
        }
    } else {
        if (first)
            return; // the server always starts with the whole state
        last.clear();
        for (const auto &[c, i] : chosen) {
            if (c->kind() == v1::DocumentChange::REMOVED)
                removed.push_back(c->document().path());
            else
                upserts.push_back(upsert(c, i));
        }
    }

    QList<DocumentChange> changes = applyToEntries(target, std::move(removed), std::move(upserts));
    // The first event is delivered even when empty, so a listener learns that its query has no
    // results; later empty events are dropped.
    if (!first && changes.isEmpty())
        return;
    target.synced = true;

    auto token = target.token;
    std::function<void()> fn;
    if (target.isQuery) {
        // Shared with the listener's list: no copy unless this event outlives the next change.
        Result<QuerySnapshot> result(
            Access::querySnapshot(target.entries.snapshots, std::move(changes)));
        fn = [callback = target.onQuery, result] {
            if (callback)
                callback(result);
        };
    } else {
        // A document listener has at most one entry; with none, it receives a missing snapshot of
        // its path.
        Result<DocumentSnapshot> result(target.entries.snapshots.isEmpty()
                ? missingSnapshot(weak_from_this(), fromUtf8(target.documentPath))
                : target.entries.snapshots.front());
        fn = [callback = target.onDocument, result] {
            if (callback)
                callback(result);
        };
    }
    // Nothing touches `target` after this: the callback may remove it, or the database.
    invokeListener(target.context, target.guarded, token, std::move(fn));
}

// ---- ListenStream

std::shared_ptr<ListenStream> ListenStream::open(Core *core, quint64 generation,
    v1::Documents::Stub *stub, rpc::ClientQueue *queue, std::string *token)
{
    if (!core->operations().begin())
        return nullptr;
    auto stream = std::make_shared<ListenStream>(core, generation);
    stream->self_ = stream;
    *token = core->prepareContext(stream->context_, false);
    // While the connection is down the stream waits for it instead of failing at once.
    stream->context_.set_wait_for_ready(true);
    stream->Bind(stub->PrepareAsyncListen(&stream->context_, queue->cq()), queue);
    // Writes start from outside the reactions, so the stream needs a hold until reads end.
    stream->AddHold();
    stream->StartRead(&stream->response_);
    stream->StartCall();
    return stream;
}

// Only one write is in flight; later requests wait in queue_, and OnWriteDone starts them. After
// reads end or a write fails, requests are dropped.
void ListenStream::send(v1::ListenRequest request)
{
    v1::ListenRequest *next = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (readsEnded_ || writesFailed_)
            return;
        queue_.push_back(std::move(request));
        if (writing_)
            return;
        writing_ = true;
        next = &queue_.front();
        // startsInProgress_ keeps releaseHoldIfIdle from removing the hold while this thread is
        // inside StartWrite.
        ++startsInProgress_;
    }
    // Never under the lock: gRPC may run a reaction on this thread.
    StartWrite(next);
    std::unique_lock lock(mutex_);
    --startsInProgress_;
    releaseHoldIfIdle(lock);
}

void ListenStream::releaseHoldIfIdle(std::unique_lock<std::mutex> &lock)
{
    // The hold is released once, only after reads end and no write start is under way; the lock is
    // dropped first, since RemoveHold may run OnDone.
    if (readsEnded_ && startsInProgress_ == 0 && !holdReleased_) {
        holdReleased_ = true;
        lock.unlock();
        RemoveHold();
    }
}

void ListenStream::OnWriteDone(bool ok)
{
    v1::ListenRequest *next = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The front entry is the write that just finished; it stayed in the deque until now
        // because StartWrite was given its address.
        queue_.pop_front();
        if (!ok) {
            writesFailed_ = true;
            queue_.clear();
        }
        // A follow-up write starts here on the reaction thread; send starts one only when no write
        // is in flight.
        if (!queue_.empty() && !readsEnded_)
            next = &queue_.front();
        else
            writing_ = false;
    }
    if (next)
        StartWrite(next);
}

void ListenStream::OnReadDone(bool ok)
{
    if (ok) {
        auto response = std::make_shared<v1::ListenResponse>();
        // The response moves into its own message, so response_ can take the next read while the
        // Core's thread handles this one.
        response->Swap(&response_);
        Core *core = core_;
        const quint64 generation = generation_;
        core->post([core, generation, response] { core->onListenResponse(generation, response); });
        StartRead(&response_);
        return;
    }
    std::unique_lock lock(mutex_);
    readsEnded_ = true;
    releaseHoldIfIdle(lock);
}

void ListenStream::OnDone(const grpc::Status &status)
{
    Core *core = core_;
    const quint64 generation = generation_;
    // The close is handled on the Core's thread, where onListenClosed drops it if its generation
    // is stale.
    core->post([core, generation, status] { core->onListenClosed(generation, status); });
    {
        auto last = std::move(self_); // may be the last reference to this
    }
    // Ending the count comes last: shutdown's wait may return right after it.
    core->operations().end();
}

} // namespace quorvina::cloud::detail
