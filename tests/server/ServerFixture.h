/*
 * Builds protobuf values, writes and queries in a terse form, runs a real server for each test,
 * and drives Documents calls and Listen streams against it. RunningServer owns a temporary data
 * folder, the server options and the server. It starts on construction, can restart on the same
 * folder, and hands out channels that are anonymous or carry a bearer token through an
 * interceptor. user() signs in lazily through the development identity provider, and own(),
 * channel() and stub() build on it. Listener wraps EventStream for Listen targets, overwriteStored
 * edits the SQLite file directly, and describe() summarises change events.
 */
#pragma once

// Shared helpers of the server tests: value and write builders, a real server on a temporary
// data folder reached in-process or over loopback TCP as a user signed in through the
// development identity provider, and a Listen stream client.

#include "DevSignIn.h"
#include "documents.grpc.pb.h"
#include "EventStream.h"
#include "server/common/Values.h"
#include "server/Server.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/client_interceptor.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvina::testing {

namespace v1 = ::quorvina::v1;

// --- values ----------------------------------------------------------------------------------

inline v1::Value S(std::string s)
{
    v1::Value v;
    v.set_string_value(std::move(s));
    return v;
}
inline v1::Value I(std::int64_t i)
{
    v1::Value v;
    v.set_integer_value(i);
    return v;
}
inline v1::Value D(double d)
{
    v1::Value v;
    v.set_double_value(d);
    return v;
}
inline v1::Value B(bool b)
{
    v1::Value v;
    v.set_boolean_value(b);
    return v;
}
inline v1::Value Null()
{
    v1::Value v;
    v.set_null_value(v1::NULL_VALUE);
    return v;
}
// nanos defaults to 0, so Ts(5) is exactly five seconds past the epoch.
inline v1::Value Ts(std::int64_t seconds, std::int32_t nanos = 0)
{
    v1::Value v;
    v.mutable_timestamp_value()->set_seconds(seconds);
    v.mutable_timestamp_value()->set_nanos(nanos);
    return v;
}
inline v1::Value Bytes(std::string b)
{
    v1::Value v;
    v.set_bytes_value(std::move(b));
    return v;
}
// Each element is copied into the array in the order given.
inline v1::Value Arr(std::initializer_list<v1::Value> elements)
{
    v1::Value v;
    auto *array = v.mutable_array_value();
    for (const auto &e : elements)
        *array->add_values() = e;
    return v;
}
using Fields = std::vector<std::pair<std::string, v1::Value>>;
// operator[] assigns, so a repeated key keeps its last value: {{"a", I(1)}, {"a", I(2)}} gives a =
// 2.
inline v1::MapValue MapOf(const Fields &fields)
{
    v1::MapValue m;
    for (const auto &[k, v] : fields)
        (*m.mutable_fields())[k] = v;
    return m;
}
inline v1::Value Map(const Fields &fields)
{
    v1::Value v;
    *v.mutable_map_value() = MapOf(fields);
    return v;
}
inline v1::Value ServerTime()
{
    v1::Value v;
    // Calling the mutable accessor alone selects the server_timestamp case with an empty message;
    // Delete and DeleteW below rely on the same thing.
    v.mutable_server_timestamp();
    return v;
}
inline v1::Value Union(std::initializer_list<v1::Value> elements)
{
    v1::Value v;
    *v.mutable_array_union() = Arr(elements).array_value();
    return v;
}
inline v1::Value Remove(std::initializer_list<v1::Value> elements)
{
    v1::Value v;
    *v.mutable_array_remove() = Arr(elements).array_value();
    return v;
}
inline v1::Value Delete()
{
    v1::Value v;
    v.mutable_field_delete();
    return v;
}

// --- writes and queries ----------------------------------------------------------------------

inline v1::Write SetW(const std::string &path, const Fields &fields, bool merge = false)
{
    v1::Write w;
    w.set_path(path);
    *w.mutable_set()->mutable_fields() = MapOf(fields);
    // The merge flag is always written, false unless MergeW asks for true.
    w.mutable_set()->set_merge(merge);
    return w;
}
inline v1::Write MergeW(const std::string &path, const Fields &fields)
{
    return SetW(path, fields, true);
}
using FieldUpdates = std::vector<std::pair<std::vector<std::string>, v1::Value>>;
inline v1::Write UpdateW(const std::string &path, const FieldUpdates &updates)
{
    v1::Write w;
    w.set_path(path);
    auto *update = w.mutable_update();
    // Each update is a field path given as segments plus a value: {{"a", "b"}, I(1)} adds one
    // field whose path has segments a and b, with value 1.
    for (const auto &[segments, value] : updates) {
        auto *field = update->add_fields();
        for (const auto &s : segments)
            field->mutable_field()->add_segments(s);
        *field->mutable_value() = value;
    }
    return w;
}
inline v1::Write DeleteW(const std::string &path)
{
    v1::Write w;
    w.set_path(path);
    w.mutable_delete_();
    return w;
}
// Takes the write by value and returns the changed copy, so it wraps any builder:
// WithExists(DeleteW(p), true).
inline v1::Write WithExists(v1::Write w, bool exists)
{
    w.mutable_precondition()->set_exists(exists);
    return w;
}

inline v1::Filter F(const std::string &field, v1::Filter::Operator op, const v1::Value &value)
{
    v1::Filter f;
    // Only a single-segment field path can be expressed here.
    f.mutable_field()->add_segments(field);
    f.set_op(op);
    *f.mutable_value() = value;
    return f;
}
inline v1::Query Q(const std::string &collection, std::vector<v1::Filter> filters = {},
    const std::string &orderField = {}, bool descending = false, int limit = 0)
{
    v1::Query q;
    q.set_collection_path(collection);
    for (auto &f : filters)
        *q.add_filters() = std::move(f);
    if (!orderField.empty())
        q.mutable_order_by()->mutable_field()->add_segments(orderField);
    q.mutable_order_by()->set_descending(descending);
    q.set_limit(limit);
    return q;
}

inline bool sameFields(const v1::MapValue &a, const v1::MapValue &b)
{
    // Both maps are wrapped as map values so values::equal can compare them.
    v1::Value x, y;
    *x.mutable_map_value() = a;
    *y.mutable_map_value() = b;
    return values::equal(x, y);
}

// --- a real server ---------------------------------------------------------------------------

enum class Transport { InProcess, Tcp };

// Names the parameterised instances, so test names end in InProcess or Tcp.
inline std::string transportName(const ::testing::TestParamInfo<Transport> &info)
{
    return info.param == Transport::InProcess ? "InProcess" : "Tcp";
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "quorvina-server-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the pattern's own buffer and returns that
        // buffer, so path_ gets the unique name.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing inside a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Attaches "authorization: Bearer <token>" to every call of a channel.
class BearerInterceptor final : public grpc::experimental::Interceptor {
public:
    explicit BearerInterceptor(std::string token) : token_(std::move(token)) { }
    void Intercept(grpc::experimental::InterceptorBatchMethods *methods) override
    {
        using grpc::experimental::InterceptionHookPoints;
        if (methods->QueryInterceptionHookPoint(
                InterceptionHookPoints::PRE_SEND_INITIAL_METADATA)) {
            auto *metadata = methods->GetSendInitialMetadata();
            // A call that already set its own authorization header keeps it; the bearer token is
            // added only when none is present.
            if (metadata->find("authorization") == metadata->end())
                metadata->insert({"authorization", "Bearer " + token_});
        }
        // Proceed is called at every hook point, not only the one handled above; without it the
        // call would not move on.
        methods->Proceed();
    }

private:
    std::string token_;
};

class BearerFactory final : public grpc::experimental::ClientInterceptorFactoryInterface {
public:
    explicit BearerFactory(std::string token) : token_(std::move(token)) { }
    grpc::experimental::Interceptor *CreateClientInterceptor(
        grpc::experimental::ClientRpcInfo *) override
    {
        // gRPC takes ownership of the returned interceptor; each call gets a fresh one holding a
        // copy of the token.
        return new BearerInterceptor(token_);
    }

private:
    std::string token_;
};

class RunningServer {
public:
    using Adjust = std::function<void(server::ServerOptions &)>;

    explicit RunningServer(Transport transport, size_t maxQueuedListenEvents = 10000)
        : RunningServer(transport, [maxQueuedListenEvents](server::ServerOptions &options) {
              options.maxQueuedListenEvents = maxQueuedListenEvents;
          })
    { }
    RunningServer(Transport transport, const Adjust &adjust) : transport_(transport)
    {
        options_.dataDir = dir_.path();
        // Port 0 lets the system pick a free port, which address() later reads back from the
        // server; an in-process server gets no listen address.
        options_.listenAddress = transport == Transport::Tcp ? "127.0.0.1:0" : "";
        options_.devIdentity = true;
        // adjust runs after the defaults above, so it can override any of them, including
        // devIdentity.
        if (adjust)
            adjust(options_);
        start();
    }
    // Stops the server, runs `whileStopped` (on its data folder, say) and starts it again with
    // its options changed by `adjust`; sessions live on, so tokens issued before stay valid (a
    // uid is known only after its sign-in). Channels of the old server are dead.
    void restart(const Adjust &adjust = {}, const std::function<void()> &whileStopped = {})
    {
        // The old server is destroyed before whileStopped runs and before the new one starts on
        // the same data folder.
        server_.reset();
        if (whileStopped)
            whileStopped();
        if (adjust)
            adjust(options_);
        start();
    }

    // A channel that carries no access token.
    std::shared_ptr<grpc::Channel> anonymousChannel()
    {
        if (transport_ == Transport::InProcess)
            return server_->inProcessChannel();
        grpc::ChannelArguments arguments;
        // -1 removes the receive-size limit on TCP channels.
        arguments.SetMaxReceiveMessageSize(-1);
        return grpc::CreateCustomChannel(address(), grpc::InsecureChannelCredentials(), arguments);
    }
    // A channel whose every call carries `accessToken`.
    std::shared_ptr<grpc::Channel> channelWith(const std::string &accessToken)
    {
        std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
            interceptors;
        // The factory vector is moved into the channel, which keeps it for every call made on it.
        interceptors.push_back(std::make_unique<BearerFactory>(accessToken));
        if (transport_ == Transport::InProcess)
            return server_->inProcessChannel(std::move(interceptors));
        grpc::ChannelArguments arguments;
        arguments.SetMaxReceiveMessageSize(-1);
        return grpc::experimental::CreateCustomChannelWithInterceptors(
            address(), grpc::InsecureChannelCredentials(), arguments, std::move(interceptors));
    }
    // Signs in through the development identity provider, as a browser and a client would.
    v1::Session signIn(const std::string &email, const std::string &name = {})
    {
        v1::Session session;
        // The third field of the account input is left empty.
        const std::string idToken = devIdToken(server_->devIdentityIssuer(), {email, name, {}});
        const grpc::Status status = signInWithIdToken(anonymousChannel(), idToken, &session);
        // EXPECT rather than ASSERT: a failed sign-in records a failure and returns an empty
        // session, so the test goes on.
        EXPECT_TRUE(status.ok()) << status.error_message();
        return session;
    }
    // The test's own user, signed in on first use.
    const v1::Session &user()
    {
        // The session is cached, and restart() keeps it, so later calls reuse the same user and
        // token.
        if (!user_)
            user_ = signIn("tester@example.com", "Tester");
        return *user_;
    }
    // `path` under user()'s own document, where the rules leave everything to that user: the
    // place for tests of storage and listener semantics.
    std::string own(const std::string &path)
    {
        // For a uid u1, own("notes/a") gives "users/u1/notes/a".
        return "users/" + user().account().uid() + "/" + path;
    }
    // Calls as user().
    std::shared_ptr<grpc::Channel> channel() { return channelWith(user().access_token()); }
    // Each call makes a new token-carrying channel and a stub on it.
    std::unique_ptr<v1::Documents::Stub> stub() { return v1::Documents::NewStub(channel()); }
    server::Server &server() { return *server_; }
    const std::filesystem::path &dataDir() const { return dir_.path(); }

private:
    void start()
    {
        std::string error;
        server_ = server::Server::start(options_, &error);
        // A failed start records the error and leaves server_ null.
        if (!server_)
            ADD_FAILURE() << "server did not start: " << error;
    }
    // Uses the port the server actually bound, which matters when it asked for port 0.
    std::string address() const { return "127.0.0.1:" + std::to_string(server_->port()); }

    Transport transport_;
    // Members are destroyed in reverse order, so server_ goes before dir_ and the server is
    // stopped before its folder is removed.
    TempDir dir_;
    server::ServerOptions options_;
    std::unique_ptr<server::Server> server_;
    std::optional<v1::Session> user_;
};

// Replaces the stored bytes of `parent`/`id` in the data folder, past every check of the server.
inline void overwriteStored(const std::filesystem::path &dataDir, const std::string &parent,
    const std::string &id, const std::string &bytes)
{
    sqlite3 *db = nullptr;
    // ASSERT in a void function returns from this helper on failure, without aborting the calling
    // test.
    ASSERT_EQ(sqlite3_open((dataDir / "documents.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE documents SET doc = ?1 WHERE parent = ?2 AND id = ?3",
                  -1, &stmt, nullptr),
        SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite copy the bytes before this call returns.
    sqlite3_bind_blob(stmt, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, parent.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, id.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    // Exactly one changed row shows that the document was there to overwrite.
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

inline std::unique_ptr<grpc::ClientContext> deadline(int seconds = 10)
{
    auto context = std::make_unique<grpc::ClientContext>();
    // The context lives until the end of the full expression that calls .get() on it, which covers
    // the blocking call it is passed to.
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
    return context;
}

inline grpc::Status commit(v1::Documents::Stub &stub, std::vector<v1::Write> writes,
    v1::CommitResponse *response = nullptr)
{
    v1::CommitRequest request;
    for (auto &w : writes)
        *request.add_writes() = std::move(w);
    v1::CommitResponse ignored;
    // Without a response pointer, the reply goes into a local and is discarded.
    return stub.Commit(deadline().get(), request, response ? response : &ignored);
}

inline std::optional<v1::Document> get(v1::Documents::Stub &stub, const std::string &path)
{
    v1::GetRequest request;
    request.set_path(path);
    v1::GetResponse response;
    const grpc::Status status = stub.Get(deadline().get(), request, &response);
    // A failed call is reported but not returned on; its empty response reads as not existing,
    // giving nullopt.
    EXPECT_TRUE(status.ok()) << status.error_message();
    if (!response.exists())
        return std::nullopt;
    return response.document();
}

inline grpc::Status runQuery(
    v1::Documents::Stub &stub, const v1::Query &query, std::vector<std::string> *ids)
{
    v1::RunQueryRequest request;
    *request.mutable_query() = query;
    v1::RunQueryResponse response;
    const grpc::Status status = stub.RunQuery(deadline().get(), request, &response);
    // ids must not be null; it is cleared even when the call fails, leaving it empty.
    ids->clear();
    for (const auto &d : response.documents())
        ids->emplace_back(values::documentId(d.path()));
    return status;
}

// --- a Listen stream -------------------------------------------------------------------------

class Listener {
public:
    // The lambda runs once, inside EventStream's constructor, to open the Listen call.
    explicit Listener(v1::Documents::Stub &stub)
        : stream_([&stub](grpc::ClientContext *context) { return stub.Listen(context); })
    { }

    void addDocument(int id, const std::string &path)
    {
        v1::ListenRequest request;
        request.mutable_add_target()->set_target_id(id);
        // The second mutable_add_target returns the same sub-message as the first, so the id and
        // the path land on one target.
        request.mutable_add_target()->set_document_path(path);
        // A failed write ends this helper only; a caller that goes on does so after the recorded
        // failure.
        ASSERT_TRUE(stream_.write(request));
    }
    void addQuery(int id, const v1::Query &query)
    {
        v1::ListenRequest request;
        request.mutable_add_target()->set_target_id(id);
        *request.mutable_add_target()->mutable_query() = query;
        ASSERT_TRUE(stream_.write(request));
    }
    void remove(int id)
    {
        v1::ListenRequest request;
        request.mutable_remove_target()->set_target_id(id);
        ASSERT_TRUE(stream_.write(request));
    }
    // A fresh access token for the stream to go on with.
    void renew(const std::string &accessToken)
    {
        v1::ListenRequest request;
        request.set_access_token(accessToken);
        ASSERT_TRUE(stream_.write(request));
    }
    void closeWrites() { stream_.closeWrites(); }

    // The next event, or nothing within `timeout`.
    std::optional<v1::ListenResponse> next(
        std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // Also returns nothing at once when the stream has ended and no events are queued.
        return stream_.next(timeout);
    }
    bool waitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return stream_.waitEnded(timeout);
    }
    grpc::Status finishStatus() { return stream_.finish(); }

private:
    EventStream<v1::ListenRequest, v1::ListenResponse> stream_;
};

// "ADDED a, REMOVED b" style summary of one change event, for readable comparisons.
inline std::string describe(const v1::TargetChange &change)
{
    std::string out;
    for (const auto &c : change.changes()) {
        if (!out.empty())
            out += ", ";
        // Any kind other than ADDED or MODIFIED prints as REMOVED. An ADDED a followed by a
        // MODIFIED b gives "ADDED a, MODIFIED b", and a change with no entries gives "".
        out += c.kind() == v1::DocumentChange::ADDED   ? "ADDED "
            : c.kind() == v1::DocumentChange::MODIFIED ? "MODIFIED "
                                                       : "REMOVED ";
        out += values::documentId(c.document().path());
    }
    return out;
}

} // namespace quorvina::testing
