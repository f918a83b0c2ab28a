// Calls at their edges: clients that cancel or vanish while the server is writing to them, and
// a shutdown with calls in every state (waiting to be taken, reading, writing, finishing). Each
// call must end once and nothing may hang; the sanitizers catch a call ended twice or never.

#include "ChildClient.h"
#include "PresenceStream.h"
#include "ServerFixture.h"

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvina::testing;
using namespace std::chrono_literals;
using grpc::StatusCode;

namespace {

const std::string kPayload(64 * 1024, 'p');

// A channel of the user's whose streams keep their flow-control window at 64 KiB, so unread
// events back up into the server's queue with one write pending.
std::shared_ptr<grpc::Channel> narrowChannel(RunningServer &server, Transport transport)
{
    if (transport == Transport::InProcess)
        return server.channel();
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    arguments.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 65535);
    return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(server.server().port()),
        grpc::InsecureChannelCredentials(), arguments);
}

// A Listen stream of a collection that reads its first event and then nothing.
class StalledListener {
public:
    StalledListener(RunningServer &server, Transport transport, const std::string &collection)
        : stub_(v1::Documents::NewStub(narrowChannel(server, transport)))
    {
        context_.AddMetadata("authorization", "Bearer " + server.user().access_token());
        stream_ = stub_->Listen(&context_);
        v1::ListenRequest request;
        request.mutable_add_target()->set_target_id(1);
        *request.mutable_add_target()->mutable_query() = Q(collection);
        EXPECT_TRUE(stream_->Write(request));
        v1::ListenResponse first;
        EXPECT_TRUE(stream_->Read(&first) && first.has_change()) << first.ShortDebugString();
    }
    ~StalledListener()
    {
        if (!ended_) {
            cancel();
            end();
        }
    }
    void cancel() { context_.TryCancel(); }
    // Reads whatever is left; the status the stream ended with.
    grpc::Status end()
    {
        ended_ = true;
        v1::ListenResponse response;
        while (stream_->Read(&response)) { }
        return stream_->Finish();
    }

private:
    std::unique_ptr<v1::Documents::Stub> stub_;
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReaderWriter<v1::ListenRequest, v1::ListenResponse>> stream_;
    bool ended_ = false;
};

// Commits documents from..from+count-1 of 64 KiB each into the collection.
void fill(v1::Documents::Stub &writer, const std::string &collection, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        ASSERT_TRUE(
            commit(writer, {SetW(collection + "/d" + std::to_string(i), {{"p", S(kPayload)}})})
                .ok())
            << "commit " << i;
}

// Commits as fill() does, each commit's event awaited by a listener of the collection's target 1.
void fillAndFollow(v1::Documents::Stub &writer, const std::string &collection, int from, int count,
    Listener &observer)
{
    for (int i = from; i < from + count; ++i) {
        fill(writer, collection, i, 1);
        const auto event = observer.next();
        ASSERT_TRUE(event && event->has_change()) << "no event for commit " << i;
        EXPECT_EQ(event->change().target_id(), 1);
        EXPECT_EQ(describe(event->change()), "ADDED d" + std::to_string(i));
    }
}

// A stream opened now gets all `count` documents in its first event (in parts: it is large).
void expectAllListed(v1::Documents::Stub &stub, const std::string &collection, int count)
{
    Listener late(stub);
    late.addQuery(7, Q(collection));
    int listed = 0;
    for (bool more = true; more;) {
        const auto part = late.next();
        ASSERT_TRUE(part && part->has_change() && part->change().initial());
        listed += part->change().changes_size();
        more = part->change().more();
    }
    EXPECT_EQ(listed, count);
}

class Calls : public ::testing::TestWithParam<Transport> { };

INSTANTIATE_TEST_SUITE_P(
    Transports, Calls, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

TEST_P(Calls, aClientCancellingWhileAWriteIsPendingLeavesTheOthersServed)
{
    RunningServer server(GetParam());
    auto writer = server.stub();
    const std::string bulk = server.own("bulk");
    Listener observer(*writer);
    observer.addQuery(1, Q(bulk));
    ASSERT_TRUE(observer.next());
    StalledListener stalled(server, GetParam(), bulk);
    fillAndFollow(*writer, bulk, 0, 24, observer);
    stalled.cancel();
    EXPECT_EQ(stalled.end().error_code(), StatusCode::CANCELLED);
    fillAndFollow(*writer, bulk, 24, 8, observer);
    expectAllListed(*writer, bulk, 32);
    server.server().shutdown();
    EXPECT_TRUE(observer.waitEnded());
    EXPECT_EQ(observer.finishStatus().error_code(), StatusCode::UNAVAILABLE);
}

// Listen streams cancelled as they open: some end before their handler has run on the thread
// their call is bound to, some while it runs, some with their first event being written.
TEST_P(Calls, streamsCancelledAsTheyOpenEndAndLeaveTheOthersServed)
{
    RunningServer server(GetParam());
    auto writer = server.stub();
    const std::string bulk = server.own("bulk");
    Listener observer(*writer);
    observer.addQuery(1, Q(bulk));
    ASSERT_TRUE(observer.next());
    fill(*writer, bulk, 0, 4);
    std::vector<std::thread> openers;
    for (int t = 0; t < 4; ++t)
        openers.emplace_back([&, t] {
            auto stub = server.stub();
            for (int i = 0; i < 40; ++i) {
                grpc::ClientContext context;
                auto stream = stub->Listen(&context);
                if ((i + t) % 2 == 0) {
                    v1::ListenRequest request;
                    request.mutable_add_target()->set_target_id(1);
                    *request.mutable_add_target()->mutable_query() = Q(bulk);
                    stream->Write(request);
                }
                if ((i + t) % 4 == 1)
                    std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 5)));
                context.TryCancel();
                v1::ListenResponse response;
                while (stream->Read(&response)) { }
                EXPECT_EQ(stream->Finish().error_code(), StatusCode::CANCELLED);
            }
        });
    for (auto &thread : openers)
        thread.join();
    for (int seen = 0; seen < 4;) {
        const auto event = observer.next();
        ASSERT_TRUE(event && event->has_change());
        seen += event->change().changes_size();
    }
    fillAndFollow(*writer, bulk, 4, 4, observer);
    expectAllListed(*writer, bulk, 8);
    server.server().shutdown();
    EXPECT_TRUE(observer.waitEnded());
    EXPECT_EQ(observer.finishStatus().error_code(), StatusCode::UNAVAILABLE);
}

TEST(CallsProcess, aClientVanishingMidStreamLeavesTheOthersServed)
{
    RunningServer server(Transport::Tcp);
    auto writer = server.stub();
    const std::string bulk = server.own("bulk");
    Listener observer(*writer);
    observer.addQuery(1, Q(bulk));
    ASSERT_TRUE(observer.next());
    ChildClient child(
        QUORVINA_LISTEN_CHILD, server.server().port(), server.user().access_token(), bulk);
    ASSERT_TRUE(child.ready());
    fillAndFollow(*writer, bulk, 0, 24, observer);
    child.kill();
    fillAndFollow(*writer, bulk, 24, 8, observer);
    expectAllListed(*writer, bulk, 32);
    server.server().shutdown();
    EXPECT_TRUE(observer.waitEnded());
    EXPECT_EQ(observer.finishStatus().error_code(), StatusCode::UNAVAILABLE);
}

// Shutdown with calls waiting to be taken (always), streams waiting for a read, a stream whose
// write waits for its client, commits arriving and in flight (their answers come from the
// storage's writer thread), Listen streams opening (announced on one queue, handed to the
// thread of another) and the Finish of each: every one ends and the shutdown returns.
class Shutdown : public ::testing::TestWithParam<std::tuple<Transport, size_t>> { };

INSTANTIATE_TEST_SUITE_P(QueuesAndTransports, Shutdown,
    ::testing::Combine(
        ::testing::Values(Transport::InProcess, Transport::Tcp), ::testing::Values(1u, 3u)),
    [](const ::testing::TestParamInfo<std::tuple<Transport, size_t>> &info) {
        return (std::get<0>(info.param) == Transport::InProcess ? "InProcess" : "Tcp")
            + std::to_string(std::get<1>(info.param)) + "Queues";
    });

TEST_P(Shutdown, endsCallsInEveryState)
{
    const auto [transport, queues] = GetParam();
    RunningServer server(transport, [queues = queues](quorvina::server::ServerOptions &options) {
        options.completionQueues = queues;
    });
    auto writer = server.stub();
    const std::string bulk = server.own("bulk");
    Listener idle(*writer);
    idle.addQuery(1, Q(server.own("quiet")));
    ASSERT_TRUE(idle.next());
    PresenceStream presence(server.channel());
    ASSERT_TRUE(presence.connected());
    StalledListener stalled(server, transport, bulk);
    fill(*writer, bulk, 0, 24);

    constexpr int kCommitters = 3;
    std::vector<std::unique_ptr<v1::Documents::Stub>> stubs;
    for (int t = 0; t < kCommitters; ++t)
        stubs.push_back(server.stub());
    const std::string load = server.own("load");
    std::atomic<int> started {0};
    // Over TCP the commits go on until refused. gRPC's in-process channel (1.51) may crash
    // creating a call while its server shuts down, so there each commit running when the
    // shutdown starts is the last.
    std::atomic<bool> stopping {false};
    const bool untilRefused = transport == Transport::Tcp;
    std::vector<std::thread> committers;
    for (int t = 0; t < kCommitters; ++t)
        committers.emplace_back([&, t] {
            for (int i = 0; untilRefused || !stopping.load(); ++i) {
                const grpc::Status status = commit(*stubs[t],
                    {SetW(
                        load + "/t" + std::to_string(t) + "-" + std::to_string(i), {{"n", I(i)}})});
                if (i == 0)
                    started.fetch_add(1);
                if (!status.ok()) {
                    EXPECT_TRUE(status.error_code() == StatusCode::UNAVAILABLE
                        || status.error_code() == StatusCode::CANCELLED)
                        << status.error_code() << " " << status.error_message();
                    return;
                }
            }
        });
    std::thread opener([&] {
        auto stub = server.stub();
        std::vector<std::pair<std::unique_ptr<grpc::ClientContext>,
            std::unique_ptr<grpc::ClientReaderWriter<v1::ListenRequest, v1::ListenResponse>>>>
            open;
        v1::ListenRequest request;
        request.mutable_add_target()->set_target_id(1);
        *request.mutable_add_target()->mutable_query() = Q(server.own("quiet"));
        auto expectEnded
            = [](grpc::ClientReaderWriter<v1::ListenRequest, v1::ListenResponse> &stream) {
                  v1::ListenResponse response;
                  while (stream.Read(&response)) { }
                  const StatusCode code = stream.Finish().error_code();
                  EXPECT_TRUE(code == StatusCode::UNAVAILABLE || code == StatusCode::CANCELLED)
                      << code;
              };
        for (int i = 0; untilRefused || !stopping.load(); ++i) {
            auto context = std::make_unique<grpc::ClientContext>();
            auto stream = stub->Listen(context.get());
            v1::ListenResponse first;
            const bool served = stream->Write(request) && stream->Read(&first);
            if (i == 0)
                started.fetch_add(1);
            if (!served) {
                expectEnded(*stream);
                break;
            }
            open.emplace_back(std::move(context), std::move(stream));
        }
        for (auto &[context, stream] : open)
            expectEnded(*stream);
    });
    while (started.load() < kCommitters + 1)
        std::this_thread::sleep_for(1ms);

    stopping.store(true);
    server.server().shutdown();
    for (auto &thread : committers)
        thread.join();
    opener.join();
    EXPECT_TRUE(idle.waitEnded());
    EXPECT_EQ(idle.finishStatus().error_code(), StatusCode::UNAVAILABLE);
    EXPECT_EQ(presence.finishStatus().error_code(), StatusCode::UNAVAILABLE);
    const StatusCode stalledEnd = stalled.end().error_code();
    EXPECT_TRUE(stalledEnd == StatusCode::UNAVAILABLE || stalledEnd == StatusCode::CANCELLED)
        << stalledEnd;
}

} // namespace
