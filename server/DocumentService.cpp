#include "server/DocumentService.h"

#include "server/documents/Paths.h"
#include "server/documents/Queries.h"
#include "server/documents/Writes.h"
#include "server/rules/Access.h"

#include <grpcpp/support/proto_buffer_reader.h>

#include <thread>
#include <utility>

namespace quorvina::server {

namespace {

using grpc::Status;

const Status kShuttingDown(grpc::StatusCode::UNAVAILABLE, "the server is shutting down");
const Status kUnparsable(grpc::StatusCode::INVALID_ARGUMENT,
    "the request does not parse: malformed, not valid UTF-8, or nested too deep");

// Parses a request (and empties `bytes`). A failure is ours to report: gRPC's own parse answers
// it with an empty UNIMPLEMENTED, or on a stream as if the client had stopped sending.
template <typename Message> bool parseRequest(grpc::ByteBuffer *bytes, Message *message)
{
    bool parsed = false;
    {
        grpc::ProtoBufferReader reader(bytes);
        parsed = reader.status().ok() && message->ParseFromZeroCopyStream(&reader);
    }
    bytes->Clear();
    return parsed;
}

// The other documents that a rule reads, from the request's own snapshot.
rules::Lookup lookupIn(StateReader &reader)
{
    return [&reader](const std::string &path) { return reader.document(path); };
}

// Access to a Listen target, for the registry to check on its own snapshot (and again when a
// document that the rule read changes).
Registry::AccessCheck accessTo(const rules::Caller &caller, const v1::AddTarget &add)
{
    if (add.target_case() == v1::AddTarget::kQuery)
        return [caller, query = add.query()](const rules::Lookup &lookup) {
            return rules::checkQuery(caller, query, lookup);
        };
    return [caller, path = add.document_path()](
               const rules::Lookup &lookup) { return rules::checkRead(caller, path, lookup); };
}

class ListenReactor final : public ListenStreamReactor {
public:
    ListenReactor(Registry &registry, SinkLimits limits, auth::StreamSessions &streams,
        rules::Caller caller, const auth::AccessClaims &claims)
        : registry_(registry), streams_(streams),
          sink_(std::make_shared<Sink>(this, limits, redactFor(caller),
              [caller](std::string_view collection) {
                  return rules::hidesFieldsIn(caller, collection);
              })),
          caller_(std::move(caller))
    {
        registry_.streamStarted(sink_);
        // It ends with its session, or when its token expires without a fresh one.
        watch_
            = streams_.watch(claims, [sink = sink_](const Status &status) { sink->close(status); });
        if (watch_ == 0) {
            sink_->close(auth::StreamSessions::sessionEnded());
            return;
        }
        StartRead(&received_);
    }

    void OnReadDone(bool ok) override
    {
        if (!ok) {
            // The client closed its side (or the call ended): nothing more to listen for.
            sink_->close(Status::OK);
            return;
        }
        if (!parseRequest(&received_, &request_)) {
            sink_->close(kUnparsable);
            return;
        }
        switch (request_.request_case()) {
        case v1::ListenRequest::kAddTarget:
            registry_.addTarget(
                sink_, request_.add_target(), accessTo(caller_, request_.add_target()));
            break;
        case v1::ListenRequest::kRemoveTarget:
            registry_.removeTarget(sink_, request_.remove_target().target_id());
            break;
        case v1::ListenRequest::kAccessToken:
            if (auto status = streams_.renew(watch_, request_.access_token()); !status.ok())
                sink_->close(status);
            break;
        default: {
            v1::ListenResponse response;
            response.mutable_error()->set_code(grpc::StatusCode::INVALID_ARGUMENT);
            response.mutable_error()->set_message(
                "listen request with no add, remove or access token");
            sink_->enqueue(std::move(response));
            sink_->flush();
            break;
        }
        }
        if (sink_->alive())
            StartRead(&received_);
    }

    void OnWriteDone(bool ok) override { sink_->writeDone(ok); }
    void OnCancel() override { sink_->close(Status::CANCELLED); }
    void OnDone() override
    {
        streams_.unwatch(watch_);
        sink_->detach();
        registry_.streamDone(sink_);
        delete this;
    }

private:
    static Sink::Redact redactFor(const rules::Caller &caller)
    {
        if (!rules::hidesFields(caller))
            return {};
        return [caller](v1::Document *document) { rules::hideFields(caller, document); };
    }

    Registry &registry_;
    auth::StreamSessions &streams_;
    std::uint64_t watch_ = 0;
    std::shared_ptr<Sink> sink_;
    const rules::Caller caller_;
    grpc::ByteBuffer received_;
    v1::ListenRequest request_;
};

class RefusedListen final : public ListenStreamReactor {
public:
    explicit RefusedListen(const Status &status) { Finish(status); }
    void OnDone() override { delete this; }
};

} // namespace

// One unary call: its request parsed here, its answer serialised at the end. It counts as
// running until gRPC is done with it, so that a stop waits until the answer is out (a commit
// handed to the storage included) before gRPC cancels what is left.
template <typename Request, typename Response>
class DocumentService::Unary final : public rpc::ServerUnaryReactor {
public:
    Unary(std::atomic<int> &running, grpc::ByteBuffer *out) : running_(running), out_(out)
    {
        running_.fetch_add(1);
    }

    // False, with the call finished, when the bytes are not a request.
    bool parse(const grpc::ByteBuffer &in)
    {
        grpc::ByteBuffer bytes(in);
        if (parseRequest(&bytes, &request))
            return true;
        finish(kUnparsable);
        return false;
    }

    rpc::ServerUnaryReactor *finish(const Status &status)
    {
        Status sent = status;
        if (sent.ok()) {
            bool ownBuffer = false;
            sent = grpc::SerializationTraits<Response>::Serialize(response, out_, &ownBuffer);
        }
        Finish(sent);
        return this;
    }

    void OnDone() override
    {
        std::atomic<int> &running = running_;
        delete this;
        running.fetch_sub(1);
    }

    Request request;
    Response response;

private:
    std::atomic<int> &running_;
    grpc::ByteBuffer *out_;
};

Status DocumentService::admit(
    grpc::ServerContext &context, rules::Caller *caller, auth::AccessClaims *claims) const
{
    if (!accepting_.load())
        return kShuttingDown;
    return authenticator_.authenticate(context, caller, claims);
}

rpc::ServerUnaryReactor *DocumentService::Get(
    grpc::ServerContext *context, const grpc::ByteBuffer *request, grpc::ByteBuffer *response)
{
    auto *call = new Unary<v1::GetRequest, v1::GetResponse>(running_, response);
    if (!call->parse(*request))
        return call;
    return call->finish(get(context, &call->request, &call->response));
}

rpc::ServerUnaryReactor *DocumentService::RunQuery(
    grpc::ServerContext *context, const grpc::ByteBuffer *request, grpc::ByteBuffer *response)
{
    auto *call = new Unary<v1::RunQueryRequest, v1::RunQueryResponse>(running_, response);
    if (!call->parse(*request))
        return call;
    return call->finish(runQuery(context, &call->request, &call->response));
}

rpc::ServerUnaryReactor *DocumentService::Commit(
    grpc::ServerContext *context, const grpc::ByteBuffer *request, grpc::ByteBuffer *response)
{
    auto *call = new Unary<v1::CommitRequest, v1::CommitResponse>(running_, response);
    if (call->parse(*request))
        commit(context, call);
    return call;
}

Status DocumentService::get(
    grpc::ServerContext *context, const v1::GetRequest *request, v1::GetResponse *response)
{
    rules::Caller caller;
    if (auto status = admit(*context, &caller); !status.ok())
        return status;
    if (auto status = checkDocumentPath(request->path()); !status.ok())
        return status;
    Status access;
    const Status status = storage_.read([&](StateReader &reader) {
        access = rules::checkRead(caller, request->path(), lookupIn(reader));
        if (!access.ok())
            return;
        response->set_read_version(reader.version());
        if (auto document = reader.document(request->path())) {
            response->set_exists(true);
            *response->mutable_document() = std::move(*document);
            rules::hideFields(caller, response->mutable_document());
        }
    });
    return status.ok() ? access : status;
}

Status DocumentService::runQuery(grpc::ServerContext *context, const v1::RunQueryRequest *request,
    v1::RunQueryResponse *response)
{
    rules::Caller caller;
    if (auto status = admit(*context, &caller); !status.ok())
        return status;
    const v1::Query &query = request->query();
    if (auto status = validateQuery(query); !status.ok())
        return status;
    Status access;
    const Status status = storage_.read([&](StateReader &reader) {
        access = rules::checkQuery(caller, query, lookupIn(reader));
        if (!access.ok())
            return;
        response->set_read_version(reader.version());
        for (auto &document : reader.query(query)) {
            rules::hideFields(caller, &document);
            *response->add_documents() = std::move(document);
        }
    });
    return status.ok() ? access : status;
}

void DocumentService::commit(
    grpc::ServerContext *context, Unary<v1::CommitRequest, v1::CommitResponse> *call)
{
    const v1::CommitRequest *request = &call->request;
    rules::Caller caller;
    auth::AccessClaims claims;
    if (auto status = admit(*context, &caller, &claims); !status.ok()) {
        call->finish(status);
        return;
    }
    for (const auto &write : request->writes()) {
        if (auto status = validateWrite(write); !status.ok()) {
            call->finish(status);
            return;
        }
    }
    // The rules see each document as it stands when the write applies, inside the commit.
    storage_.commit(
        std::move(call->request),
        [call](const Status &status, const v1::CommitResponse &result) {
            if (status.ok())
                call->response = result;
            call->finish(status);
        },
        [this, caller = std::move(caller), claims = std::move(claims),
            live = std::optional<bool>()](
            const v1::Write &write, const WriteStates &states, StateReader &state) mutable {
            // A commit queued just before its session ended (an account deletion's document
            // delete may be ahead of it) must not bring the document back. Once per commit.
            if (!live)
                live = authenticator_.sessionLive(claims);
            if (!*live)
                return auth::Authenticator::sessionEnded();
            return rules::checkWrite(caller, write, states, lookupIn(state));
        });
}

rpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> *DocumentService::Listen(
    grpc::ServerContext *context)
{
    // The stream keeps the caller it opened with; fresh tokens inside it must be of the same
    // session, and another user opens a new stream.
    rules::Caller caller;
    auth::AccessClaims claims;
    if (auto status = admit(*context, &caller, &claims); !status.ok())
        return new RefusedListen(status);
    return new ListenReactor(registry_, limits_, streams_, std::move(caller), claims);
}

void DocumentService::serve(grpc::ServerBuilder &builder, rpc::CallQueues &queues)
{
    builder.RegisterService(&service_);
    queues.addUnary(&service_, &DocumentsBase::RequestGet, this, &DocumentService::Get);
    queues.addUnary(&service_, &DocumentsBase::RequestRunQuery, this, &DocumentService::RunQuery);
    queues.addUnary(&service_, &DocumentsBase::RequestCommit, this, &DocumentService::Commit);
    queues.addBidi(&service_, &DocumentsBase::RequestListen, this, &DocumentService::Listen,
        rpc::CallQueues::Bound::StreamQueues);
}

void DocumentService::waitIdle(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (running_.load() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace quorvina::server
