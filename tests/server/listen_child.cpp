// A Listen client in a process of its own, for the tests to kill while the server writes to it:
// it listens to a query, says "ready" after the first event and then never reads again.
// Usage: listen_child HOST:PORT COLLECTION, with the access token in QUORVINA_TEST_TOKEN.

#include "documents.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char **argv)
{
    namespace v1 = ::quorvina::v1;
    const char *token = std::getenv("QUORVINA_TEST_TOKEN");
    if (argc != 3 || !token)
        return 2;
    // A small flow-control window: unread events stay in the server's queue, its write pending.
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    arguments.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 65535);
    auto channel
        = grpc::CreateCustomChannel(argv[1], grpc::InsecureChannelCredentials(), arguments);
    grpc::ClientContext context;
    context.AddMetadata("authorization", std::string("Bearer ") + token);
    auto stream = v1::Documents::NewStub(channel)->Listen(&context);
    v1::ListenRequest request;
    request.mutable_add_target()->set_target_id(1);
    request.mutable_add_target()->mutable_query()->set_collection_path(argv[2]);
    v1::ListenResponse event;
    if (!stream->Write(request) || !stream->Read(&event) || !event.has_change())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (true)
        pause();
}
