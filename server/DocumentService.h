#pragma once

// The Documents gRPC service: authentication, validation and access checks at the edge, reads
// on the storage's read connections, commits through its writer (which checks each write
// against the document it replaces), Listen streams into the registry.

#include "documents.grpc.pb.h"
#include "server/auth/AuthService.h"
#include "server/auth/StreamSessions.h"
#include "server/listen/Registry.h"
#include "server/rpc/CallQueues.h"
#include "server/storage/Storage.h"

#include <atomic>
#include <chrono>

namespace quorvina::server {

// Every call takes its requests as bytes and parses them here: gRPC would answer a request
// protobuf cannot parse with an empty UNIMPLEMENTED (or, on a stream, as if the client had
// stopped sending).
using DocumentsBase
    = v1::Documents::WithRawMethod_Get<v1::Documents::WithRawMethod_RunQuery<v1::Documents::
            WithRawMethod_Commit<v1::Documents::WithRawMethod_Listen<v1::Documents::Service>>>>;

class DocumentService final {
public:
    DocumentService(Storage &storage, Registry &registry, SinkLimits limits,
        const auth::Authenticator &authenticator, auth::StreamSessions &streams)
        : storage_(storage), registry_(registry), limits_(limits), authenticator_(authenticator),
          streams_(streams)
    { }

    // New calls are refused from now on.
    void stopAccepting() { accepting_.store(false); }
    // Waits (up to `timeout`) until no unary call is running: every accepted commit has been
    // applied (or failed) and its answer sent.
    void waitIdle(std::chrono::milliseconds timeout);

    // Registers the service with the builder and its methods with the queues.
    void serve(grpc::ServerBuilder &builder, rpc::CallQueues &queues);

    rpc::ServerUnaryReactor *Get(
        grpc::ServerContext *context, const grpc::ByteBuffer *request, grpc::ByteBuffer *response);
    rpc::ServerUnaryReactor *RunQuery(
        grpc::ServerContext *context, const grpc::ByteBuffer *request, grpc::ByteBuffer *response);
    rpc::ServerUnaryReactor *Commit(
        grpc::ServerContext *context, const grpc::ByteBuffer *request, grpc::ByteBuffer *response);
    rpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> *Listen(
        grpc::ServerContext *context);

private:
    template <typename Request, typename Response> class Unary;

    grpc::Status get(
        grpc::ServerContext *context, const v1::GetRequest *request, v1::GetResponse *response);
    grpc::Status runQuery(grpc::ServerContext *context, const v1::RunQueryRequest *request,
        v1::RunQueryResponse *response);
    void commit(grpc::ServerContext *context, Unary<v1::CommitRequest, v1::CommitResponse> *call);

    // Refuses calls once stopped, then authenticates.
    grpc::Status admit(grpc::ServerContext &context, rules::Caller *caller,
        auth::AccessClaims *claims = nullptr) const;

    DocumentsBase service_;
    Storage &storage_;
    Registry &registry_;
    SinkLimits limits_;
    const auth::Authenticator &authenticator_;
    auth::StreamSessions &streams_;
    std::atomic<bool> accepting_ {true};
    std::atomic<int> running_ {0}; // unary calls from their start until gRPC is done with them
};

} // namespace quorvina::server
