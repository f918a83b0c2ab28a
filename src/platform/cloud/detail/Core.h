#pragma once

#include "documents.grpc.pb.h"
#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Reconnect.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/rpc/ClientCalls.h"

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorvina::server {
class Server;
}

namespace quorvina::cloud::detail {

namespace v1 = ::quorvina::v1;
class ListenStream;

// Counts the gRPC operations that may still call back into the core, so that shutdown can
// wait for the last of them; keeps the unary ones for cancelling.
class Operations {
public:
    struct Call {
        virtual ~Call() = default;
        grpc::ClientContext context;
    };
    bool begin(std::shared_ptr<Call> call); // false once closed
    bool begin(); // an operation the core does not cancel through here
    void end(Call *call);
    void end();
    // Refuses new operations, cancels the unary calls, waits for everything to finish.
    void closeAndWait();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<Call *, std::shared_ptr<Call>> calls_;
    int running_ = 0;
    bool closed_ = false;
};

// Everything a DocumentDatabase owns. References hold it weakly; only the database holds it
// strongly, apart from a delivery in progress.
class Core : public std::enable_shared_from_this<Core> {
public:
    explicit Core(const DatabaseOptions &options);
    ~Core();

    void shutdown();
    bool isOpen() const { return open_; }
    const Error &startupError() const { return startupError_; }
    void setTokenProvider(AccessTokenProvider provider) { tokenProvider_ = std::move(provider); }
    void setTokenRefresher(AccessTokenRefresher refresher)
    {
        tokenRefresher_ = std::move(refresher);
    }
    // Asks the refresher for a token newer than `rejected`; done(false) without a refresher.
    void refreshToken(const std::string &rejected, std::function<void(bool)> done);
    // The caller changed: the listen stream starts over under the new token.
    void reopenStream();
    // A fresh token of the same session: sent on the open listen stream, which goes on.
    void renewStreamToken();
    const QString &developmentIssuer() const { return developmentIssuer_; }
    // Null when the database could not start.
    const std::shared_ptr<grpc::Channel> &channel() const { return channel_; }
    // The queue of every call on the channel; null when the channel is. It outlives them all.
    rpc::ClientQueue *queue() const { return queue_.get(); }
    // Whether the channel is connected now (it may still drop the next moment); an in-process
    // one always is.
    bool connectionUp() const;
    // For tests: how many listen streams this core has opened.
    quint64 listenStreamsOpened() const { return generation_; }
    // For tests: how many listeners have not had their first event yet.
    int listenersAwaitingFirstEvent() const;

    void get(const QString &path, QObject *context, DocumentCallback callback);
    void runQuery(const v1::Query &query, QObject *context, QueryCallback callback);
    void commit(v1::CommitRequest request, QObject *context, WriteCallback callback);

    ListenerRegistration listenDocument(
        const QString &path, QObject *context, DocumentCallback callback);
    ListenerRegistration listenQuery(
        const v1::Query &query, QObject *context, QueryCallback callback);
    // A listener that only delivers `error`, later; `core` may be null.
    static ListenerRegistration failedListener(const std::shared_ptr<Core> &core,
        const Error &error, QObject *context, std::function<void(const Error &)> deliverError);
    static Error closedError();
    void removeTarget(int targetId);

    // Runs fn on the core's thread through its event loop. Any thread; while the core is open
    // or an operation is still running.
    void post(std::function<void()> fn);

    // Delivers fn later on the core's thread (or, without a core, the context's), dropped
    // when the context has gone.
    static void deliverLater(
        const std::shared_ptr<Core> &core, QObject *context, std::function<void()> fn);

    // For the listen stream, which posts them from the queue's thread.
    void onListenResponse(quint64 generation, std::shared_ptr<v1::ListenResponse> response);
    void onListenClosed(quint64 generation, grpc::Status status);
    Operations &operations() { return operations_; }
    // Returns the access token it attached, empty for none.
    std::string prepareContext(grpc::ClientContext &context, bool withDeadline);

private:
    // A listener's documents in query order. `order` points into `byPath`, so the whole is
    // moved, never copied.
    struct Entries {
        Entries() = default;
        Entries(Entries &&) = default;
        Entries &operator=(Entries &&) = default;
        Entries(const Entries &) = delete;
        Entries &operator=(const Entries &) = delete;

        std::unordered_map<std::string, v1::Document> byPath; // each reduced to its order key
        std::vector<const v1::Document *> order;
        QList<DocumentSnapshot> snapshots; // beside `order`; shared with the events delivered
    };
    struct Target {
        int id = 0;
        bool isQuery = false;
        std::string documentPath;
        v1::Query query;
        QPointer<QObject> context;
        bool guarded = false;
        DocumentCallback onDocument;
        QueryCallback onQuery;
        std::shared_ptr<ListenerToken> token;
        bool synced = false; // its first event was delivered
        Entries entries;
        std::optional<v1::TargetChange> parts; // of a large event, joined as they come
        std::vector<DocumentSnapshot> partSnapshots; // of the documents in `parts`
    };
    struct Upsert {
        v1::Document *document; // in the event's change, moved from when filed
        DocumentSnapshot snapshot; // of `document`
    };

    template <typename Request, typename Response, typename Invoke>
    void unary(Request request, Invoke invoke,
        std::function<void(const grpc::Status &, Response &)> onDone, bool retried = false);

    ListenerRegistration addTarget(Target target);
    v1::ListenRequest addRequest(const Target &target) const;
    void ensureStream();
    void openStream();
    void failTargets(const grpc::Status &status);
    // Whether `change` is now a whole event: the last part of a large one makes it the whole.
    static bool joinParts(
        Target &target, v1::TargetChange &change, std::vector<DocumentSnapshot> &snapshots);
    void applyChange(
        Target &target, v1::TargetChange &change, std::vector<DocumentSnapshot> &snapshots);
    void deliver(Target &target, const Error &error);
    QList<DocumentChange> applyToEntries(
        Target &target, std::vector<std::string> removed, std::vector<Upsert> upserts);
    // The position of `document`, one of the entries' own, in their order.
    static int entryIndex(
        const Entries &entries, const v1::OrderBy &order, const v1::Document *document);
    void invokeListener(const QPointer<QObject> &context, bool guarded,
        std::shared_ptr<ListenerToken> token, std::function<void()> fn);

    DatabaseOptions options_;
    Error startupError_;
    bool open_ = true;
    AccessTokenProvider tokenProvider_;
    AccessTokenRefresher tokenRefresher_;
    QString developmentIssuer_;
    std::unique_ptr<QObject> dispatcher_;
    std::unique_ptr<server::Server> server_;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<v1::Documents::Stub> stub_;
    std::unique_ptr<rpc::ClientQueue> queue_;
    Operations operations_;

    std::map<int, Target> targets_;
    int nextTargetId_ = 1;
    std::shared_ptr<ListenStream> stream_;
    quint64 generation_ = 0;
    std::unique_ptr<Reconnector> reconnector_;
    std::string streamToken_; // the token the current listen stream runs under
    bool streamRefreshed_ = false; // a refresh was tried since the last response
};

// The one Listen stream of a core: writes queued requests, posts every response and the end
// of the stream to the core's thread.
class ListenStream final : public rpc::ClientBidiReactor<v1::ListenRequest, v1::ListenResponse> {
public:
    static std::shared_ptr<ListenStream> open(Core *core, quint64 generation,
        v1::Documents::Stub *stub, rpc::ClientQueue *queue, std::string *token);
    ListenStream(Core *core, quint64 generation) : core_(core), generation_(generation) { }

    void send(v1::ListenRequest request);
    void cancel() { context_.TryCancel(); }

private:
    void OnReadDone(bool ok) override;
    void OnWriteDone(bool ok) override;
    void OnDone(const grpc::Status &status) override;
    void releaseHoldIfIdle(std::unique_lock<std::mutex> &lock);

    Core *const core_;
    const quint64 generation_;
    grpc::ClientContext context_;
    std::shared_ptr<ListenStream> self_; // released in OnDone
    v1::ListenResponse response_;

    std::mutex mutex_;
    std::deque<v1::ListenRequest> queue_; // front is being written while writing_
    bool writing_ = false;
    bool writesFailed_ = false;
    bool readsEnded_ = false;
    int startsInProgress_ = 0; // StartWrite calls from outside a reaction
    bool holdReleased_ = false;
};

} // namespace quorvina::cloud::detail
