// A presence client in a process of its own, for the tests to kill or freeze: it registers
// "offline" for its status, writes "online", says "ready" and then only listens.
// Usage: presence_child HOST:PORT PATH, with the access token in QUORVINA_TEST_TOKEN.

#include "PresenceStream.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    using namespace quorvina::testing;
    const char *token = std::getenv("QUORVINA_TEST_TOKEN");
    if (argc != 3 || !token)
        return 2;
    const std::string path = argv[2];
    auto channel = grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials());
    grpc::ClientContext context;
    context.AddMetadata("authorization", std::string("Bearer ") + token);
    auto stream = v1::Presence::NewStub(channel)->Connect(&context);
    v1::PresenceEvent event;
    if (!stream->Read(&event) || !event.connected())
        return 1;
    v1::Value offline, online;
    offline.set_string_value("offline");
    online.set_string_value("online");
    auto first = presenceOnDisconnect(path, offline);
    first.set_request_id(1);
    auto second = presenceSet(path, online);
    second.set_request_id(2);
    if (!stream->Write(first) || !stream->Write(second))
        return 1;
    int acknowledged = 0;
    while (acknowledged < 2 && stream->Read(&event)) {
        if (event.has_ack() && event.ack().code() != 0)
            return 1;
        acknowledged += event.has_ack() ? 1 : 0;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (stream->Read(&event)) { }
    return 0;
}
