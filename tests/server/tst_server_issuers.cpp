// Trusted issuers as configuration (Google, any OpenID Connect issuer found through its
// discovery document), and fetching their keys off the request path: an issuer whose keys hang
// or fail holds up no refresh or sign-out, fails sign-ins clearly within a bounded wait, and is
// not asked again for every sign-in; a full sign-in queue is answered at once.

#include "IdTokenSigning.h"
#include "server/auth/Crypto.h"
#include "server/auth/Keys.h"
#include "ServerFixture.h"

#include <httplib.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>

using namespace quorvina::testing;
using namespace std::chrono_literals;
using grpc::StatusCode;
using nlohmann::json;
namespace auth = quorvina::server::auth;
using quorvina::server::OidcIssuer;
using quorvina::server::ServerOptions;

namespace {

// The client ID that test tokens name as their audience and that the tests configure for the
// issuer double.
constexpr const char *kClientId = "app.example";

// Builds an RS256 ID token for issuer and kid, signed with key. It is issued now and expires an
// hour later, so only the key lookup can make it fail.
std::string idToken(const std::string &issuer, const std::string &kid, const auth::RsaKey &key,
    const std::string &subject = "subject-1")
{
    const json header = {{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}};
    const json claims
        = {{"iss", issuer}, {"aud", kClientId}, {"sub", subject}, {"email", "ada@example.com"},
            {"email_verified", true}, {"iat", now()}, {"exp", now() + 3600}};
    return token(header, claims, &key);
}

// An issuer on loopback HTTP: its discovery document at /.well-known/openid-configuration and
// its keys at /jwks. It answers, answers HTTP 500, or hangs (reads the request and answers
// nothing until it is destroyed). Counts the requests it got.
class IssuerDouble {
public:
    // Answer serves discovery and keys. Fail answers 500. Hang blocks each request until the
    // double is destroyed, then answers 503.
    enum class Behaviour { Answer, Fail, Hang };

    explicit IssuerDouble(Behaviour behaviour, json jwks = json {{"keys", json::array()}},
        std::string cacheControl = "max-age=3600")
        : behaviour_(behaviour), jwks_(std::move(jwks)), cacheControl_(std::move(cacheControl))
    {
        http_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        const auto handle = [this](const httplib::Request &req, httplib::Response &res) {
            // Counted before the behaviour is chosen, so hanging and failing fetches count as
            // requests too.
            ++requests_;
            if (behaviour_ == Behaviour::Hang) {
                std::unique_lock lock(mutex_);
                // Blocks until the destructor sets release_. The predicate guards against spurious
                // wake-ups.
                released_.wait(lock, [&] { return release_; });
                res.status = 503;
                return;
            }
            if (behaviour_ == Behaviour::Fail) {
                res.status = 500;
                return;
            }
            // Held so that publish() can swap the key set while a handler is reading it.
            std::lock_guard lock(mutex_);
            if (req.path == "/jwks") {
                res.set_header("Cache-Control", cacheControl_);
                res.set_content(jwks_.dump(), "application/json");
            } else {
                // Any path other than /jwks is the discovery document. It names this double as
                // issuer and points jwks_uri at its own /jwks.
                res.set_content(
                    json {{"issuer", issuer()}, {"jwks_uri", issuer() + "/jwks"}}.dump(),
                    "application/json");
            }
        };
        http_.Get("/.well-known/openid-configuration", handle);
        http_.Get("/jwks", handle);
        // Binding to port 0 lets the OS choose the port. issuer() reports the chosen one.
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    // Releases hung handlers first. Otherwise worker threads stuck in Hang would keep stop() and
    // the join of the listen thread waiting.
    ~IssuerDouble()
    {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        http_.stop();
        thread_.join();
    }
    std::string issuer() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_.load(); }
    // Replaces the key set that later /jwks answers return, to simulate the issuer rotating keys.
    void publish(json jwks)
    {
        std::lock_guard lock(mutex_);
        jwks_ = std::move(jwks);
    }

private:
    const Behaviour behaviour_;
    json jwks_;
    const std::string cacheControl_;
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> requests_ {0};
    std::mutex mutex_;
    std::condition_variable released_;
    // Set once, under mutex_, by the destructor. It ends every Hang wait.
    bool release_ = false;
};

// Calls that may have to wait for a long time, with a deadline that only guards the test.
std::unique_ptr<grpc::ClientContext> patientContext()
{
    auto context = std::make_unique<grpc::ClientContext>();
    // The 120-second deadline only keeps a broken build from hanging the test. The server's own
    // key wait is what should end a call.
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
    return context;
}

grpc::Status signInWith(
    const std::shared_ptr<grpc::Channel> &channel, const std::string &token, v1::Session *session)
{
    // Each helper builds a new stub on the given channel and uses a patient context.
    v1::SignInWithIdTokenRequest request;
    request.set_id_token(token);
    return v1::Auth::NewStub(channel)->SignInWithIdToken(patientContext().get(), request, session);
}

grpc::Status refresh(const std::shared_ptr<grpc::Channel> &channel, const std::string &refreshToken,
    v1::Session *session)
{
    v1::RefreshRequest request;
    request.set_refresh_token(refreshToken);
    return v1::Auth::NewStub(channel)->Refresh(patientContext().get(), request, session);
}

grpc::Status signOut(const std::shared_ptr<grpc::Channel> &channel, const std::string &refreshToken)
{
    v1::SignOutRequest request;
    request.set_refresh_token(refreshToken);
    v1::SignOutResponse response;
    return v1::Auth::NewStub(channel)->SignOut(patientContext().get(), request, &response);
}

// Waits for `condition` with a generous bound that only keeps a broken build from hanging.
template <typename Condition> bool eventually(Condition condition)
{
    // Polls every 5 ms. False means the condition never held within a minute.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Sign-ins started on threads of their own, whose answers are collected as they come.
class BackgroundSignIns {
public:
    // Starts count threads at once, each signing in with the same token. Channel and token are
    // captured by value, so the threads do not depend on the caller's arguments. Statuses are
    // appended under the mutex in the order the answers arrive.
    BackgroundSignIns(std::shared_ptr<grpc::Channel> channel, const std::string &token, int count)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, channel, token] {
                v1::Session session;
                const grpc::Status status = signInWith(channel, token, &session);
                std::lock_guard lock(mutex_);
                answers_.push_back(status);
            });
        }
    }
    // Joins so that no thread outlives the object. Destroying a joinable std::thread would
    // terminate the program.
    ~BackgroundSignIns() { join(); }
    void join()
    {
        for (auto &thread : threads_)
            if (thread.joinable())
                thread.join();
    }
    // Returns a copy taken under the lock. A test can poll it while sign-ins are still running.
    std::vector<grpc::Status> answers()
    {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    std::vector<grpc::Status> answers_;
    std::vector<std::thread> threads_;
};

// --- configuration ---------------------------------------------------------------------------

TEST(IssuerSettings, areCheckedAtStart)
{
    // Each case sets the Google client ID and a list of other issuers, then starts a server. It
    // either starts, or fails with an error containing the given text.
    struct Case {
        const char *name;
        std::string googleClientId;
        std::vector<OidcIssuer> issuers;
        const char *error; // a part of it; empty: the server starts
    };
    const Case cases[] = {
        {"Google alone", kClientId, {}, ""},
        {"another issuer", {}, {{"https://idp.example.org/realms/chat", kClientId}}, ""},
        {"Google and two others", kClientId,
            {{"https://idp.example.org", "a"}, {"https://login.example.com/tenant/v2.0", "b"}}, ""},
        {"plain http on loopback", {}, {{"http://127.0.0.1:8080", kClientId}}, ""},
        {"plain http to localhost", {}, {{"http://localhost:8080/", kClientId}}, ""},
        {"Google by its issuer address", {}, {{"https://accounts.google.com", kClientId}}, ""},
        {"plain http to another host", {}, {{"http://idp.example.org", kClientId}},
            "\"http://idp.example.org\" must use https (http only on loopback)"},
        {"not an address", {}, {{"idp.example.org", kClientId}},
            "\"idp.example.org\" is not an absolute http or https address"},
        {"another scheme", {}, {{"ftp://idp.example.org", kClientId}},
            "is not an absolute http or https address"},
        {"empty address", {}, {{"", kClientId}}, "\"\" is empty"},
        {"query", {}, {{"https://idp.example.org/?tenant=1", kClientId}}, "must not have a query"},
        {"fragment", {}, {{"https://idp.example.org/#x", kClientId}}, "fragment"},
        {"user name", {}, {{"https://admin@idp.example.org", kClientId}}, "user name"},
        {"port out of range", {}, {{"https://idp.example.org:70000", kClientId}},
            "port outside 1 to 65535"},
        {"no client ID", {}, {{"https://idp.example.org", ""}},
            "OpenID issuer \"https://idp.example.org\" needs the client ID"},
        {"client ID with a space", {}, {{"https://idp.example.org", "my app"}},
            "must be printable characters without spaces"},
        {"Google client ID with a line break", "app\nid", {},
            "must be printable characters without spaces"},
        {"the same issuer twice", {},
            {{"https://idp.example.org", "a"}, {"https://idp.example.org", "b"}},
            "\"https://idp.example.org\" is configured twice"},
        {"Google twice", kClientId, {{"https://accounts.google.com", kClientId}},
            "is configured twice"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        ServerOptions options;
        options.dataDir = data.path();
        options.oauthClientId = c.googleClientId;
        options.oidcIssuers = c.issuers;
        std::string error;
        const auto server = quorvina::server::Server::start(options, &error);
        // An empty error text marks a case where start must succeed.
        if (*c.error == '\0') {
            EXPECT_TRUE(server) << error;
        } else {
            EXPECT_FALSE(server);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// The same settings as quorvina-server's flags.
TEST(IssuerSettings, flagsOfTheServer)
{
    // Runs the server binary through popen with stderr merged into the output. In these cases,
    // mistakes in the flags themselves are expected to exit with 2, and settings refused at start
    // with 1.
    struct Case {
        const char *name;
        std::string arguments;
        int exitCode;
        const char *message;
    };
    TempDir data;
    // Begins with a space so it can be appended to a case's flags. The "no address" case strips
    // that space and puts --oidc-issuer last, so the flag has no value.
    const std::string common = " --listen 127.0.0.1:0 --data " + data.path().string();
    const Case cases[] = {
        {"client ID before any issuer", "--oidc-client-id app" + common, 2,
            "--oidc-client-id app follows no --oidc-issuer"},
        {"two client IDs for one issuer",
            "--oidc-issuer https://idp.example.org --oidc-client-id a --oidc-client-id b" + common,
            2, "--oidc-client-id b follows no --oidc-issuer"},
        {"issuer without its client ID", "--oidc-issuer https://idp.example.org" + common, 1,
            "OpenID issuer \"https://idp.example.org\" needs the client ID"},
        {"plain http", "--oidc-issuer http://idp.example.org --oidc-client-id app" + common, 1,
            "must use https (http only on loopback)"},
        {"no address", common.substr(1) + " --oidc-issuer", 2, "--oidc-issuer needs a value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command
            = std::string(QUORVINA_SERVER_BINARY) + " " + c.arguments + " 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string output;
        char buffer[512];
        // Reads the merged output until fread returns 0 at end of stream.
        while (const size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        // Requires a normal exit, not a signal, before the exit code is compared.
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

// --- an issuer found through its discovery document ------------------------------------------

TEST(Issuers, aServerTrustsAnotherServersDevelopmentProviderThroughDiscovery)
{
    // One server's development provider acts as an ordinary OpenID issuer. A second server, with
    // its own provider off, trusts it only through the issuer's address and discovery.
    RunningServer provider(Transport::InProcess);
    const std::string issuer = provider.server().devIdentityIssuer();
    // Returns an options editor that turns off the trusting server's own provider and trusts the
    // provider for clientId.
    const auto trusting = [&](const std::string &clientId) {
        return [issuer, clientId](ServerOptions &options) {
            options.devIdentity = false;
            options.oidcIssuers = {{issuer, clientId}};
        };
    };
    RunningServer server(Transport::InProcess, trusting("quorvina-dev"));
    ASSERT_TRUE(server.server().devIdentityIssuer().empty());

    v1::Session ada, again, grace;
    ASSERT_TRUE(signInWith(
        server.anonymousChannel(), devIdToken(issuer, {"ada@example.com", "Ada", {}}), &ada)
                    .ok());
    EXPECT_EQ(ada.account().email(), "ada@example.com");
    EXPECT_EQ(ada.account().display_name(), "Ada");
    ASSERT_TRUE(signInWith(
        server.anonymousChannel(), devIdToken(issuer, {"ada@example.com", "Ada", {}}), &again)
                    .ok());
    // A second sign-in with the same address maps to the same account. A different address gets a
    // new one.
    EXPECT_EQ(again.account().uid(), ada.account().uid());
    ASSERT_TRUE(signInWith(
        server.anonymousChannel(), devIdToken(issuer, {"grace@example.com", "Grace", {}}), &grace)
                    .ok());
    EXPECT_NE(grace.account().uid(), ada.account().uid());
    // The session is a real one of this server.
    (void)get(*v1::Documents::NewStub(server.channelWith(ada.access_token())),
        "users/" + ada.account().uid());
    v1::Session renewed;
    EXPECT_TRUE(refresh(server.anonymousChannel(), ada.refresh_token(), &renewed).ok());

    // Tokens issued to another client are not for this server.
    RunningServer other(Transport::InProcess, trusting("someone-elses-app"));
    v1::Session refused;
    const grpc::Status status = signInWith(
        other.anonymousChannel(), devIdToken(issuer, {"ada@example.com", "Ada", {}}), &refused);
    EXPECT_EQ(status.error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_NE(status.error_message().find("audience"), std::string::npos) << status.error_message();
}

// --- keys off the request path ---------------------------------------------------------------

class KeysThatDoNotCome : public ::testing::TestWithParam<IssuerDouble::Behaviour> { };

// For a key fetch that hangs or fails, each of six sign-ins must end within the 500 ms key wait as
// UNAVAILABLE. The message names the issuer and why its keys are missing. The issuer sees at most
// two requests in all.
TEST_P(KeysThatDoNotCome, failSignInsClearlyWithoutAskingTheIssuerEachTime)
{
    IssuerDouble issuer(GetParam());
    RunningServer server(Transport::InProcess, [&](ServerOptions &options) {
        options.devIdentity = false;
        options.oidcIssuers = {{issuer.issuer(), kClientId}};
        options.idTokenKeyWait = 500ms;
    });
    // A key the issuer double never publishes. Under Hang or Fail it serves no keys at all.
    const auth::RsaKey key = auth::RsaKey::generate();
    constexpr int kSignIns = 6;
    for (int i = 0; i < kSignIns; ++i) {
        SCOPED_TRACE(i);
        v1::Session session;
        const grpc::Status status
            = signInWith(server.anonymousChannel(), idToken(issuer.issuer(), "k1", key), &session);
        EXPECT_EQ(status.error_code(), StatusCode::UNAVAILABLE) << status.error_message();
        EXPECT_NE(status.error_message().find(
                      "the keys of issuer \"" + issuer.issuer() + "\" cannot be had"),
            std::string::npos)
            << status.error_message();
        // The reason differs by behaviour: a hanging fetch is still running, while a failed one
        // got an HTTP 500.
        const char *why = GetParam() == IssuerDouble::Behaviour::Hang ? "still being fetched"
                                                                      : "answered HTTP 500";
        EXPECT_NE(status.error_message().find(why), std::string::npos) << status.error_message();
    }
    // One fetch, perhaps a retry after its back-off; not one per sign-in.
    EXPECT_GE(issuer.requests(), 1);
    EXPECT_LE(issuer.requests(), 2);
}

// Names the instances after the behaviour, so the output shows Hang or Fail instead of an index.
INSTANTIATE_TEST_SUITE_P(Issuer, KeysThatDoNotCome,
    ::testing::Values(IssuerDouble::Behaviour::Hang, IssuerDouble::Behaviour::Fail),
    [](const auto &info) { return info.param == IssuerDouble::Behaviour::Hang ? "Hang" : "Fail"; });

// A server trusting its own development provider and an issuer whose keys hang, with sign-ins
// that wait for those keys until the server stops.
struct HangingIssuerServer {
    // The server is held in an optional so a test can stop it, while the issuer double is still
    // alive, by resetting it. The issuer and key are declared before the server, so they are built
    // before the body starts it. The server is destroyed first, before the double releases its
    // hung handlers.
    explicit HangingIssuerServer(size_t maxQueuedAuthCalls = 256)
    {
        server.emplace(Transport::InProcess, [&](ServerOptions &options) {
            options.oidcIssuers = {{issuer.issuer(), kClientId}};
            // A long key wait, so sign-ins stay waiting for the whole test and only stopping the
            // server ends them.
            options.idTokenKeyWait = 120s;
            options.maxQueuedAuthCalls = maxQueuedAuthCalls;
        });
    }
    std::string hangingToken() const { return idToken(issuer.issuer(), "k1", key); }

    IssuerDouble issuer {IssuerDouble::Behaviour::Hang};
    auth::RsaKey key = auth::RsaKey::generate();
    std::optional<RunningServer> server;
};

TEST(KeyFetching, refreshAndSignOutDoNotWaitForSignInsThatWaitForKeys)
{
    HangingIssuerServer hanging;
    RunningServer &server = *hanging.server;
    const v1::Session ada = server.signIn("ada@example.com");
    const v1::Session grace = server.signIn("grace@example.com");

    // More sign-ins than the auth service has threads for them, all waiting for the keys.
    BackgroundSignIns waiting(server.anonymousChannel(), hanging.hangingToken(), 8);
    // Waits until the key fetch has reached the issuer, so the background sign-ins really are
    // waiting on it.
    ASSERT_TRUE(eventually([&] { return hanging.issuer.requests() >= 1; }));

    v1::Session renewed;
    const grpc::Status refreshed
        = refresh(server.anonymousChannel(), ada.refresh_token(), &renewed);
    EXPECT_TRUE(refreshed.ok()) << refreshed.error_message();
    EXPECT_EQ(renewed.account().uid(), ada.account().uid());
    (void)get(*v1::Documents::NewStub(server.channelWith(renewed.access_token())),
        "users/" + ada.account().uid());
    const grpc::Status signedOut = signOut(server.anonymousChannel(), grace.refresh_token());
    EXPECT_TRUE(signedOut.ok()) << signedOut.error_message();
    v1::Session ignored;
    // After sign-out, grace's refresh token is no longer accepted.
    EXPECT_EQ(refresh(server.anonymousChannel(), grace.refresh_token(), &ignored).error_code(),
        StatusCode::UNAUTHENTICATED);

    // All of that while every sign-in still waits, on one fetch (perhaps a retry after its
    // time-out and back-off), not one per sign-in.
    EXPECT_TRUE(waiting.answers().empty());
    EXPECT_LE(hanging.issuer.requests(), 2);

    // Stopping the server ends their wait.
    hanging.server.reset();
    // Joining now returns, because the reset stopped the server and every waiting call got its
    // answer.
    waiting.join();
    const auto answers = waiting.answers();
    ASSERT_EQ(answers.size(), 8u);
    // Each of the eight waiting sign-ins is ended as UNAVAILABLE by the stop.
    for (const auto &status : answers)
        EXPECT_EQ(status.error_code(), StatusCode::UNAVAILABLE) << status.error_message();
}

TEST(KeyFetching, aFullSignInQueueIsAnsweredAtOnce)
{
    // A queue of two for sign-ins that cannot yet get a thread.
    constexpr size_t kQueued = 2;
    HangingIssuerServer hanging(kQueued);
    RunningServer &server = *hanging.server;
    const v1::Session ada = server.signIn("ada@example.com");

    // The auth service's sign-in threads (four) wait for the keys, two more sign-ins queue; the
    // rest are refused at once.
    constexpr int kSignIns = 12;
    BackgroundSignIns signIns(server.anonymousChannel(), hanging.hangingToken(), kSignIns);
    // 12 sign-ins, 4 threads busy waiting and 2 queued, so at least 6 are refused. Until the
    // server stops, any answers present are those refusals, which the loop checks.
    ASSERT_TRUE(eventually([&] { return signIns.answers().size() >= kSignIns - 4 - kQueued; }));
    for (const auto &status : signIns.answers()) {
        EXPECT_EQ(status.error_code(), StatusCode::RESOURCE_EXHAUSTED) << status.error_message();
        EXPECT_NE(status.error_message().find("too many sign-ins waiting"), std::string::npos)
            << status.error_message();
    }
    // Other auth calls have a queue of their own.
    v1::Session renewed;
    // A refresh uses a separate queue, so it succeeds while the sign-in queue is full.
    EXPECT_TRUE(refresh(server.anonymousChannel(), ada.refresh_token(), &renewed).ok());
    EXPECT_LE(hanging.issuer.requests(), 2);

    hanging.server.reset();
    signIns.join();
    // After the stop, all twelve sign-ins have an answer.
    EXPECT_EQ(signIns.answers().size(), size_t(kSignIns));
}

// --- the key cache ---------------------------------------------------------------------------

TEST(KeyCache, keepsKeysForTheirMaxAgeAndLooksAgainForAnUnknownKeyNowAndThen)
{
    const auth::RsaKey first = auth::RsaKey::generate();
    const auth::RsaKey second = auth::RsaKey::generate();
    // The issuer publishes k1 with a max-age of 3 seconds. The source below refetches an unknown
    // kid at most once every 2 seconds, and treats keys as valid for at least 1 second.
    IssuerDouble issuer(IssuerDouble::Behaviour::Answer,
        json {{"keys", json::array({jwk(first, "k1")})}}, "public, max-age=3");
    auth::RemoteKeyOptions options;
    options.jwksUrl = issuer.issuer() + "/jwks";
    options.minLifetime = 1s;
    options.minRefetch = 2s;
    auth::RemoteKeySource source(options);
    // A time 30 seconds ahead, passed as the limit for each lookup.
    const auto soon = [] { return auth::KeySource::Clock::now() + 30s; };
    std::string error;

    auto keys = source.keysFor("k1", soon(), &error);
    ASSERT_TRUE(keys) << error;
    EXPECT_TRUE(keys->find("k1"));
    // Within its max-age, neither a known nor (so soon after) an unknown key id fetches again.
    EXPECT_TRUE(source.keysFor("k1", soon(), &error));
    // An unknown kid within the refetch interval returns the cached set without k2, rather than
    // failing or fetching again. The request count stays at 1.
    keys = source.keysFor("k2", soon(), &error);
    ASSERT_TRUE(keys);
    EXPECT_FALSE(keys->find("k2"));
    EXPECT_EQ(issuer.requests(), 1);

    // The issuer rotates; a little later a token names the new key, and the cache looks again.
    issuer.publish(json {{"keys", json::array({jwk(second, "k2")})}});
    // 2.1 s is past the 2 s refetch interval but still inside the 3 s max-age. Only the unknown
    // kid causes this second fetch.
    std::this_thread::sleep_for(2100ms);
    keys = source.keysFor("k2", soon(), &error);
    ASSERT_TRUE(keys) << error;
    EXPECT_TRUE(keys->find("k2"));
    EXPECT_EQ(issuer.requests(), 2);

    // Past their max-age the keys are still used while newer ones are fetched behind them.
    std::this_thread::sleep_for(3100ms);
    EXPECT_TRUE(source.keysFor("k2", soon(), &error));
    EXPECT_TRUE(eventually([&] { return issuer.requests() == 3; }));
}

} // namespace
