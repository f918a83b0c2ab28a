// The child modes of quorvina-bench: listeners of our server, Redis subscribers, PostgreSQL
// listeners and the bare gRPC server, each reporting to the parent through bench/Children.

#include "bench/Children.h"
#include "bench/Clients.h"
#include "bench/References.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvina::bench {

namespace {

// ours ADDRESS TOKEN COLLECTION LISTENERS CONNECTIONS: one Listen stream per listener with the
// chat's query target (last 20 by sentAt), spread over CONNECTIONS (0: one each).
int oursChild(const std::string &address, const std::string &token, const std::string &collection,
    int listeners, int shared)
{
    setAccessToken(token);
    const int connections = shared > 0 ? std::min(shared, listeners) : listeners;
    v1::AddTarget target;
    target.set_target_id(1);
    auto *query = target.mutable_query();
    query->set_collection_path(collection);
    query->mutable_order_by()->mutable_field()->add_segments("sentAt");
    query->mutable_order_by()->set_descending(true);
    query->set_limit(20);

    std::vector<std::shared_ptr<grpc::Channel>> channels;
    std::vector<std::unique_ptr<v1::Documents::Stub>> stubs;
    for (int c = 0; c < connections; ++c) {
        auto channel = connect(address);
        if (!channel) {
            std::fprintf(
                stderr, "quorvina-bench: a listener cannot connect to %s\n", address.c_str());
            reportFailed();
            return 1;
        }
        channels.push_back(channel);
        stubs.push_back(v1::Documents::NewStub(channel));
    }
    std::atomic<int> initial {0};
    std::vector<std::unique_ptr<ListenClient>> clients;
    for (int l = 0; l < listeners; ++l) {
        clients.push_back(
            std::make_unique<ListenClient>(*stubs[static_cast<size_t>(l % connections)], target,
                [&](const v1::ListenResponse &response, Clock::time_point at) {
                    if (response.has_change() && response.change().initial()) {
                        if (initial.fetch_add(1) + 1 == listeners)
                            reportReady();
                        return;
                    }
                    const std::int64_t seq = changedInteger(response, "seq");
                    if (seq >= 0)
                        reportArrival(seq, at);
                }));
    }
    waitForParent();
    // The parent is done measuring: leave without tearing a few thousand streams down one by one.
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

int childMain(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 2, argv + argc);
    const std::string kind = args.empty() ? "" : args[0];
    if (kind == "ours" && args.size() == 6)
        return oursChild(
            args[1], args[2], args[3], std::atoi(args[4].c_str()), std::atoi(args[5].c_str()));
    if (kind == "redis" && args.size() == 4)
        return redisSubscriberChild(
            std::atoi(args[1].c_str()), args[2], std::atoi(args[3].c_str()));
    if (kind == "postgres" && args.size() == 4)
        return postgresListenerChild(args[1], args[2], std::atoi(args[3].c_str()));
    if (kind == "echo" && args.size() == 2)
        return echoServerChild(fromHex(args[1]));
    std::fprintf(stderr, "quorvina-bench: unknown child mode\n");
    reportFailed();
    return 2;
}

} // namespace quorvina::bench
