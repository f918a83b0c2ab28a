// Presence: value writes and observation, and the values a stream registered for its end,
// written however the client goes: it hangs up, its call is cancelled, its process is killed,
// its process freezes and stops answering keep-alive pings, or the server shuts down.

#include "ChildClient.h"
#include "PresenceStream.h"
#include "ServerFixture.h"

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvina::testing;
using namespace std::chrono_literals;
using grpc::StatusCode;

namespace {

constexpr auto kKeepAlive = 500ms;

class Presence : public ::testing::TestWithParam<Transport> {
protected:
    // Each test gets a fresh server whose presence keep-alive is shortened to kKeepAlive, and two
    // signed-in sessions. The server member is declared before ada and grace, so it is built first
    // and signIn can use it.
    Presence()
        : server(GetParam(), [](quorvina::server::ServerOptions &options) {
              options.presenceKeepAlive = kKeepAlive;
          })
    {
        ada = server.signIn("ada@example.com");
        grace = server.signIn("grace@example.com");
    }
    // Opens a presence stream on a channel carrying the session's access token. EXPECT_TRUE is
    // used, not ASSERT_TRUE, because gtest's ASSERT macros cannot appear in a function that
    // returns a value. A failed connect is therefore recorded, but the stream is still returned.
    std::unique_ptr<PresenceStream> connect(const v1::Session &session)
    {
        auto stream = std::make_unique<PresenceStream>(server.channelWith(session.access_token()));
        EXPECT_TRUE(stream->connected());
        return stream;
    }
    // Builds the presence path from the account uid. For example, uid "u1" gives "status/u1".
    static std::string status(const v1::Session &session)
    {
        return "status/" + session.account().uid();
    }
    // Waits for the observer to see `expected`; false if it never does.
    static bool sees(PresenceStream &stream, int observer, const std::string &expected,
        std::chrono::milliseconds timeout = 10s)
    {
        // Each wait on nextValue is given only the time left before the shared deadline, so the
        // whole call stays within the timeout. Values that do not match, such as removals or other
        // strings, are skipped.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const auto value = stream.nextValue(observer, left);
            // An empty result means nothing arrived in the remaining time, so the search ends
            // there.
            if (!value)
                return false;
            // exists() is checked first because a removed path carries no value to compare.
            if (value->exists() && value->value().string_value() == expected)
                return true;
        }
        return false;
    }

    RunningServer server;
    v1::Session ada, grace;
};

TEST_P(Presence, observersSeeTheCurrentValueThenEveryChange)
{
    auto writer = connect(ada);
    auto watcher = connect(grace);
    ASSERT_EQ(watcher->send(presenceObserve(1, status(ada))), StatusCode::OK);
    // Nothing has been written yet, so the first event for a new observer reports the path with
    // exists() false.
    auto first = watcher->nextValue(1);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->exists());
    EXPECT_EQ(first->path(), status(ada));

    ASSERT_EQ(writer->send(presenceSet(status(ada), S("online"))), StatusCode::OK);
    EXPECT_TRUE(sees(*watcher, 1, "online"));
    // The same value again is no change; a null removes the path.
    ASSERT_EQ(writer->send(presenceSet(status(ada), S("online"))), StatusCode::OK);
    ASSERT_EQ(writer->send(presenceSet(status(ada), Null())), StatusCode::OK);
    // The repeated "online" produced no event, so the next event observer 1 receives is the
    // removal caused by the null.
    auto removed = watcher->nextValue(1);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->exists());

    // A late observer starts from the current value.
    ASSERT_EQ(writer->send(presenceSet(status(ada), Map({{"state", S("away")}}))), StatusCode::OK);
    // Observer 2 is registered only after observer 1 has seen "away". That ordering ensures the
    // write has landed, so observer 2's starting value must be the map.
    auto away = watcher->nextValue(1);
    ASSERT_TRUE(away && away->exists());
    ASSERT_EQ(watcher->send(presenceObserve(2, status(ada))), StatusCode::OK);
    auto current = watcher->nextValue(2);
    ASSERT_TRUE(current && current->exists());
    EXPECT_TRUE(quorvina::values::equal(current->value(), Map({{"state", S("away")}})));

    // After unobserving, observer 1 hears nothing more while observer 2 does.
    ASSERT_EQ(watcher->send(presenceUnobserve(1)), StatusCode::OK);
    ASSERT_EQ(writer->send(presenceSet(status(ada), S("online"))), StatusCode::OK);
    EXPECT_TRUE(sees(*watcher, 2, "online"));
    // An event for observer 1 would have come before observer 2's of the same write.
    EXPECT_FALSE(watcher->nextValue(1, 0ms));
}

TEST_P(Presence, malformedRequestsAreRefusedOneByOne)
{
    auto stream = connect(ada);
    // Setting server_timestamp turns the value into a marker. The cases below expect the server to
    // refuse it both as a set value and as an on-disconnect value.
    v1::Value marker;
    marker.mutable_server_timestamp();
    struct Case {
        const char *name;
        v1::PresenceRequest request;
        StatusCode code;
    };
    // The cases run in order on one stream. "observer id taken" depends on "first observer" having
    // registered id 7 just before it. "still good" shows that the earlier refusals did not end the
    // stream.
    const Case cases[] = {
        {"no operation", v1::PresenceRequest(), StatusCode::INVALID_ARGUMENT},
        {"no value", presenceSet(status(ada), v1::Value()), StatusCode::INVALID_ARGUMENT},
        {"a marker", presenceSet(status(ada), marker), StatusCode::INVALID_ARGUMENT},
        {"a marker on disconnect", presenceOnDisconnect(status(ada), marker),
            StatusCode::INVALID_ARGUMENT},
        {"the client's own .info", presenceSet(".info/connected", B(true)),
            StatusCode::INVALID_ARGUMENT},
        {"observe .info", presenceObserve(5, ".info/connected"), StatusCode::INVALID_ARGUMENT},
        {"empty segment", presenceSet("status//x", S("online")), StatusCode::INVALID_ARGUMENT},
        {"first observer", presenceObserve(7, status(grace)), StatusCode::OK},
        {"observer id taken", presenceObserve(7, status(ada)), StatusCode::ALREADY_EXISTS},
        {"still good", presenceSet(status(ada), S("online")), StatusCode::OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        // The server's status message is captured and printed if the code does not match. Every
        // refusal is expected to carry a non-empty message.
        EXPECT_EQ(stream->send(c.request, &message), c.code) << message;
        if (c.code != StatusCode::OK) {
            EXPECT_FALSE(message.empty());
        }
    }
}

TEST_P(Presence, onDisconnectValuesAreWrittenWhenTheStreamEnds)
{
    struct Case {
        const char *name;
        std::function<void(PresenceStream &)> end;
    };
    const Case cases[] = {
        {"hangs up", [](PresenceStream &s) { s.closeWrites(); }},
        {"call cancelled", [](PresenceStream &s) { s.cancel(); }},
    };
    // One watcher is shared by all cases. Within each case, "online" is seen before the stream
    // ends, so a later "offline" can only come from that case's registration.
    auto watcher = connect(grace);
    ASSERT_EQ(watcher->send(presenceObserve(1, status(ada))), StatusCode::OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = connect(ada);
        ASSERT_EQ(stream->send(presenceOnDisconnect(status(ada), S("offline"))), StatusCode::OK);
        ASSERT_EQ(stream->send(presenceSet(status(ada), S("online"))), StatusCode::OK);
        ASSERT_TRUE(sees(*watcher, 1, "online"));
        // The stream ends either by half-closing its writes or by cancelling the call.
        c.end(*stream);
        EXPECT_TRUE(sees(*watcher, 1, "offline"));
    }
}

TEST_P(Presence, aCancelledRegistrationIsNotWritten)
{
    auto watcher = connect(grace);
    ASSERT_EQ(watcher->send(presenceObserve(1, status(ada))), StatusCode::OK);
    {
        auto stream = connect(ada);
        ASSERT_EQ(stream->send(presenceOnDisconnect(status(ada), S("offline"))), StatusCode::OK);
        // The cancel comes between the registration and the set, which removes the "offline"
        // registration before the stream ends.
        ASSERT_EQ(stream->send(presenceCancel(status(ada))), StatusCode::OK);
        ASSERT_EQ(stream->send(presenceSet(status(ada), S("online"))), StatusCode::OK);
        ASSERT_TRUE(sees(*watcher, 1, "online"));
        stream->closeWrites();
    }
    // Nothing is written after the stream ended.
    EXPECT_FALSE(watcher->nextValue(1, 4 * kKeepAlive));
}

INSTANTIATE_TEST_SUITE_P(
    Transports, Presence, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

// --- a client in another process -------------------------------------------------------------

TEST(PresenceProcess, aKilledOrFrozenClientIsMarkedOfflineWithinTheKeepAliveBound)
{
    // TCP is used because the child process reaches the server through its port.
    RunningServer server(Transport::Tcp,
        [](quorvina::server::ServerOptions &options) { options.presenceKeepAlive = kKeepAlive; });
    const v1::Session watcherSession = server.signIn("grace@example.com");
    struct Case {
        const char *name;
        int signal;
    };
    const Case cases[] = {
        {"killed", SIGKILL}, // its socket closes at once
        {"frozen", SIGSTOP}, // its socket stays open, but pings go unanswered
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const v1::Session child = server.signIn(std::string(c.name) + "@example.com");
        const std::string path = "status/" + child.account().uid();
        PresenceStream watcher(server.channelWith(watcherSession.access_token()));
        ASSERT_TRUE(watcher.connected());
        ASSERT_EQ(watcher.send(presenceObserve(1, path)), StatusCode::OK);
        // The child connects with the given token and path. The watcher then waits until it sees
        // "online" before any signal is sent.
        ChildClient client(
            QUORVINA_PRESENCE_CHILD, server.server().port(), child.access_token(), path);
        ASSERT_TRUE(client.ready());
        bool online = false;
        // Values are read until "online" appears. If a 10 s wait gets nothing, the loop ends with
        // online still false.
        while (auto value = watcher.nextValue(1, 10s))
            if ((online = value->exists() && value->value().string_value() == "online"))
                break;
        ASSERT_TRUE(online);

        // Timing starts just before the signal, so the recorded time covers only detection and the
        // write.
        const auto start = std::chrono::steady_clock::now();
        client.signal(c.signal);
        // Twice the keep-alive, and room for a sanitizer build's slower threads.
        const auto bound = 2 * kKeepAlive + 1500ms;
        std::optional<v1::PresenceValue> value;
        do
            value = watcher.nextValue(1, bound);
        while (value && !(value->exists() && value->value().string_value() == "offline"));
        ASSERT_TRUE(value) << "no \"offline\" within " << bound.count() << " ms";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        // The elapsed time goes into the test report as killed_ms or frozen_ms; it is not asserted
        // against the bound.
        RecordProperty(std::string(c.name) + "_ms", static_cast<int>(took.count()));
    }
}

// --- server shutdown -------------------------------------------------------------------------

TEST(PresenceShutdown, theServersEndIsEveryClientsDisconnection)
{
    // This test builds its own server with a data directory, so state written before shutdown can
    // be read after a restart. devIdentity lets the test mint its own ID tokens.
    TempDir data;
    quorvina::server::ServerOptions options;
    options.dataDir = data.path();
    options.devIdentity = true;
    std::string error;
    auto server = quorvina::server::Server::start(options, &error);
    ASSERT_TRUE(server) << error;
    v1::Session session;
    ASSERT_TRUE(signInWithIdToken(server->inProcessChannel(),
        devIdToken(server->devIdentityIssuer(), {"ada@example.com", "", ""}), &session)
                    .ok());
    // The path is taken from the first session. The read after restart reuses it, which relies on
    // the same email signing in to the same uid.
    const std::string path = "status/" + session.account().uid();
    {
        std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
            interceptors;
        interceptors.push_back(std::make_unique<BearerFactory>(session.access_token()));
        // The in-process channel gets a bearer interceptor, which supplies the access token that
        // connect adds in the fixture tests.
        PresenceStream stream(server->inProcessChannel(std::move(interceptors)));
        ASSERT_TRUE(stream.connected());
        ASSERT_EQ(stream.send(presenceOnDisconnect(path, S("offline"))), StatusCode::OK);
        ASSERT_EQ(stream.send(presenceSet(path, S("online"))), StatusCode::OK);
        // The server shuts down while the stream is still open. The stream itself is destroyed
        // only when this block closes.
        server->shutdown();
    }
    // The first server is destroyed before a second one starts on the same options and data
    // directory.
    server.reset();
    server = quorvina::server::Server::start(options, &error);
    ASSERT_TRUE(server) << error;
    // Signing in again replaces the session with a token issued by the new server.
    ASSERT_TRUE(signInWithIdToken(server->inProcessChannel(),
        devIdToken(server->devIdentityIssuer(), {"ada@example.com", "", ""}), &session)
                    .ok());
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
        interceptors;
    interceptors.push_back(std::make_unique<BearerFactory>(session.access_token()));
    PresenceStream stream(server->inProcessChannel(std::move(interceptors)));
    ASSERT_TRUE(stream.connected());
    ASSERT_EQ(stream.send(presenceObserve(1, path)), StatusCode::OK);
    // The first event for a new observer is the stored value. It must be "offline", the
    // registration written at shutdown and kept across the restart.
    const auto value = stream.nextValue(1);
    ASSERT_TRUE(value && value->exists());
    EXPECT_EQ(value->value().string_value(), "offline");
}

} // namespace
