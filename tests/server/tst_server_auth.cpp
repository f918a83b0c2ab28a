// Accounts: ID-token verification against an issuer's published keys (served over HTTP here,
// as Google's are), sessions (sign-in, refresh, sign-out, account deletion, a replayed refresh
// token, the absolute lifetime), the access token that every Documents and Presence call needs,
// the streams that end with their session or token, and the server key in the data folder.

#include "IdTokenSigning.h"
#include "presence.grpc.pb.h"
#include "PresenceStream.h"
#include "server/auth/AccessTokens.h"
#include "server/auth/Crypto.h"
#include "server/auth/Jwt.h"
#include "ServerFixture.h"

#include <sqlite3.h>

#include <httplib.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace quorvina::testing;
using namespace std::chrono_literals;
using grpc::StatusCode;
using nlohmann::json;
namespace auth = quorvina::server::auth;

namespace {

constexpr const char *kClientId = "test-client.apps.example";
constexpr const char *kGoogle = "https://accounts.google.com";

// Publishes a JWKS document at /certs, as an issuer does, and counts the fetches.
class KeyServer {
public:
    explicit KeyServer(json jwks) : jwks_(std::move(jwks))
    {
        http_.Get("/certs", [this](const httplib::Request &, httplib::Response &res) {
            ++fetches_;
            res.set_header("Cache-Control", "public, max-age=3600");
            res.set_content(jwks_.dump(), "application/json");
        });
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~KeyServer()
    {
        http_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/certs"; }
    int fetches() const { return fetches_.load(); }

private:
    json jwks_;
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> fetches_ {0};
};

json googleClaims()
{
    return {{"iss", kGoogle}, {"aud", kClientId}, {"azp", kClientId},
        {"sub", "10769150350006150715113082367"}, {"email", "ada@example.com"},
        {"email_verified", true}, {"name", "Ada Lovelace"},
        {"picture", "https://example.com/ada.png"}, {"iat", now()}, {"exp", now() + 3600}};
}

grpc::Status signInWith(RunningServer &server, const std::string &idToken, v1::Session *session)
{
    return signInWithIdToken(server.anonymousChannel(), idToken, session);
}

grpc::Status getAs(RunningServer &server, const std::string &accessToken, const std::string &path)
{
    v1::GetRequest request;
    request.set_path(path);
    v1::GetResponse response;
    return v1::Documents::NewStub(server.anonymousChannel())
        ->Get(authContext(accessToken).get(), request, &response);
}

grpc::Status refresh(RunningServer &server, const std::string &refreshToken, v1::Session *session)
{
    v1::RefreshRequest request;
    request.set_refresh_token(refreshToken);
    return v1::Auth::NewStub(server.anonymousChannel())
        ->Refresh(authContext().get(), request, session);
}

grpc::Status signOut(RunningServer &server, const std::string &refreshToken)
{
    v1::SignOutRequest request;
    request.set_refresh_token(refreshToken);
    v1::SignOutResponse response;
    return v1::Auth::NewStub(server.anonymousChannel())
        ->SignOut(authContext().get(), request, &response);
}

grpc::Status deleteAccount(RunningServer &server, const std::string &accessToken)
{
    v1::DeleteAccountResponse response;
    return v1::Auth::NewStub(server.anonymousChannel())
        ->DeleteAccount(authContext(accessToken).get(), v1::DeleteAccountRequest(), &response);
}

bool isUid(const std::string &uid)
{
    return std::regex_match(uid, std::regex("[A-Za-z0-9]{28}"));
}

// --- ID tokens -------------------------------------------------------------------------------

TEST(IdTokens, verificationTable)
{
    const auth::RsaKey key = auth::RsaKey::generate();
    const auth::RsaKey stranger = auth::RsaKey::generate();
    KeyServer keys(json {{"keys", json::array({jwk(key, "k1")})}});
    RunningServer server(Transport::InProcess, [&](quorvina::server::ServerOptions &options) {
        options.devIdentity = false;
        options.oauthClientId = kClientId;
        options.googleKeysUrl = keys.url();
    });
    // A token that only a development issuer could have signed, presented where none runs.
    RunningServer developer(Transport::InProcess);
    const std::string devToken
        = devIdToken(developer.server().devIdentityIssuer(), {"ada@example.com", "Ada", {}});

    const json rs256 = {{"alg", "RS256"}, {"kid", "k1"}, {"typ", "JWT"}};
    const auto with = [](json claims, const char *name, json value) {
        if (value.is_null())
            claims.erase(name);
        else
            claims[name] = std::move(value);
        return claims;
    };
    std::string tampered = token(rs256, googleClaims(), &key);
    {
        // Same signature, another subject.
        const size_t first = tampered.find('.'), second = tampered.find('.', first + 1);
        tampered = tampered.substr(0, first + 1)
            + auth::base64UrlEncode(with(googleClaims(), "sub", "someone-else").dump())
            + tampered.substr(second);
    }

    struct Case {
        const char *name;
        std::string idToken;
        StatusCode code;
        const char *message; // a part of the error
    };
    const Case cases[] = {
        {"good", token(rs256, googleClaims(), &key), StatusCode::OK, ""},
        {"good, bare issuer",
            token(rs256, with(googleClaims(), "iss", "accounts.google.com"), &key), StatusCode::OK,
            ""},
        {"good, audience list",
            token(rs256, with(googleClaims(), "aud", {kClientId, "other"}), &key), StatusCode::OK,
            ""},
        {"bad signature", token(rs256, googleClaims(), &stranger), StatusCode::UNAUTHENTICATED,
            "signature does not verify"},
        {"payload changed after signing", tampered, StatusCode::UNAUTHENTICATED,
            "signature does not verify"},
        {"alg none", token({{"alg", "none"}, {"kid", "k1"}}, googleClaims(), nullptr),
            StatusCode::UNAUTHENTICATED, "algorithm \"none\" is not accepted"},
        {"alg HS256", token({{"alg", "HS256"}, {"kid", "k1"}}, googleClaims(), &key),
            StatusCode::UNAUTHENTICATED, "algorithm \"HS256\" is not accepted"},
        {"no kid", token({{"alg", "RS256"}}, googleClaims(), &key), StatusCode::UNAUTHENTICATED,
            "names no key id"},
        {"unknown kid", token({{"alg", "RS256"}, {"kid", "k9"}}, googleClaims(), &key),
            StatusCode::UNAUTHENTICATED, "key id \"k9\" is not among the issuer's published keys"},
        {"wrong audience", token(rs256, with(googleClaims(), "aud", "someone-elses-client"), &key),
            StatusCode::UNAUTHENTICATED, "audience is not this application's OAuth client ID"},
        {"list naming another party",
            token(rs256, with(with(googleClaims(), "aud", {kClientId, "other"}), "azp", "other"),
                &key),
            StatusCode::UNAUTHENTICATED, "audience"},
        {"wrong issuer", token(rs256, with(googleClaims(), "iss", "https://evil.example"), &key),
            StatusCode::UNAUTHENTICATED, "issuer \"https://evil.example\" is not trusted"},
        {"expired", token(rs256, with(googleClaims(), "exp", now() - 3600), &key),
            StatusCode::UNAUTHENTICATED, "expired"},
        {"no expiry", token(rs256, with(googleClaims(), "exp", nullptr), &key),
            StatusCode::UNAUTHENTICATED, "no expiry"},
        {"issued in the future", token(rs256, with(googleClaims(), "iat", now() + 3600), &key),
            StatusCode::UNAUTHENTICATED, "future"},
        {"no subject", token(rs256, with(googleClaims(), "sub", nullptr), &key),
            StatusCode::UNAUTHENTICATED, "subject"},
        {"dev issuer while dev identity is off", devToken, StatusCode::UNAUTHENTICATED,
            "is not trusted"},
        {"not a JWS", "not.a-token", StatusCode::UNAUTHENTICATED, "three dot-separated parts"},
        {"header not JSON", auth::base64UrlEncode("{oops") + ".e30.", StatusCode::UNAUTHENTICATED,
            "header is not a JSON object"},
        {"empty", "", StatusCode::INVALID_ARGUMENT, "ID token"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        v1::Session session;
        const grpc::Status status = signInWith(server, c.idToken, &session);
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        EXPECT_NE(status.error_message().find(c.message), std::string::npos)
            << status.error_message();
        if (c.code == StatusCode::OK) {
            EXPECT_TRUE(isUid(session.account().uid())) << session.account().uid();
            EXPECT_EQ(session.account().email(), "ada@example.com");
            EXPECT_EQ(session.account().display_name(), "Ada Lovelace");
            EXPECT_EQ(session.account().photo_url(), "https://example.com/ada.png");
        }
    }
    // The keys were fetched once and kept; an unknown key id so soon after does not refetch.
    EXPECT_EQ(keys.fetches(), 1);
}

TEST(IdTokens, profileAndUidFollowTheIssuersWord)
{
    const auth::RsaKey key = auth::RsaKey::generate();
    KeyServer keys(json {{"keys", json::array({jwk(key, "k1")})}});
    RunningServer server(Transport::InProcess, [&](quorvina::server::ServerOptions &options) {
        options.oauthClientId = kClientId;
        options.googleKeysUrl = keys.url();
    });
    const json rs256 = {{"alg", "RS256"}, {"kid", "k1"}};
    v1::Session first, renamed, unverified, other;
    ASSERT_TRUE(signInWith(server, token(rs256, googleClaims(), &key), &first).ok());
    json claims = googleClaims();
    claims["name"] = "Ada King";
    ASSERT_TRUE(signInWith(server, token(rs256, claims, &key), &renamed).ok());
    // Same subject: same uid, and the profile as the issuer tells it now.
    EXPECT_EQ(renamed.account().uid(), first.account().uid());
    EXPECT_EQ(renamed.account().display_name(), "Ada King");
    // An address the issuer does not vouch for is not taken.
    claims["email_verified"] = false;
    ASSERT_TRUE(signInWith(server, token(rs256, claims, &key), &unverified).ok());
    EXPECT_EQ(unverified.account().email(), "");
    claims["sub"] = "another-subject";
    ASSERT_TRUE(signInWith(server, token(rs256, claims, &key), &other).ok());
    EXPECT_NE(other.account().uid(), first.account().uid());
}

TEST(IdTokens, unreachableKeysAreUnavailableNotInvalid)
{
    const auth::RsaKey key = auth::RsaKey::generate();
    RunningServer server(Transport::InProcess, [&](quorvina::server::ServerOptions &options) {
        options.oauthClientId = kClientId;
        options.googleKeysUrl = "http://127.0.0.1:9/certs";
    });
    v1::Session session;
    const grpc::Status status = signInWith(
        server, token({{"alg", "RS256"}, {"kid", "k1"}}, googleClaims(), &key), &session);
    EXPECT_EQ(status.error_code(), StatusCode::UNAVAILABLE) << status.error_message();
    EXPECT_NE(status.error_message().find("cannot fetch the issuer's keys"), std::string::npos)
        << status.error_message();
}

// --- sessions --------------------------------------------------------------------------------

TEST(Sessions, theSamePersonGetsTheSameUidAndOthersAnother)
{
    RunningServer server(Transport::InProcess);
    const v1::Session ada = server.signIn("ada@example.com", "Ada");
    EXPECT_TRUE(isUid(ada.account().uid())) << ada.account().uid();
    EXPECT_EQ(ada.account().email(), "ada@example.com");
    EXPECT_EQ(ada.account().display_name(), "Ada");
    EXPECT_EQ(server.signIn("Ada@Example.com", "Ada").account().uid(), ada.account().uid());
    const v1::Session grace = server.signIn("grace@example.com", "Grace");
    EXPECT_NE(grace.account().uid(), ada.account().uid());
    EXPECT_NE(grace.refresh_token(), ada.refresh_token());
    EXPECT_GT(ada.access_token_expires_at(), now() + 3500);
    EXPECT_TRUE(getAs(server, ada.access_token(), "users/" + grace.account().uid()).ok());
}

TEST(Sessions, refreshReplacesTheRefreshToken)
{
    RunningServer server(Transport::InProcess);
    const v1::Session first = server.signIn("ada@example.com");
    v1::Session second;
    ASSERT_TRUE(refresh(server, first.refresh_token(), &second).ok());
    EXPECT_EQ(second.account().uid(), first.account().uid());
    EXPECT_EQ(second.account().email(), "ada@example.com");
    EXPECT_NE(second.refresh_token(), first.refresh_token());
    EXPECT_TRUE(getAs(server, second.access_token(), "users/anyone").ok());

    v1::Session again;
    const grpc::Status replaced = refresh(server, first.refresh_token(), &again);
    EXPECT_EQ(replaced.error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_NE(replaced.error_message().find("refresh token is not valid"), std::string::npos);
    EXPECT_EQ(refresh(server, "made-up", &again).error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(refresh(server, "", &again).error_code(), StatusCode::INVALID_ARGUMENT);
}

TEST(Sessions, signOutEndsOnlyThatSession)
{
    RunningServer server(Transport::InProcess);
    const v1::Session laptop = server.signIn("ada@example.com");
    const v1::Session phone = server.signIn("ada@example.com");
    ASSERT_TRUE(signOut(server, laptop.refresh_token()).ok());
    v1::Session ignored;
    EXPECT_EQ(refresh(server, laptop.refresh_token(), &ignored).error_code(),
        StatusCode::UNAUTHENTICATED);
    const grpc::Status ended = getAs(server, laptop.access_token(), "users/anyone");
    EXPECT_EQ(ended.error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_NE(ended.error_message().find("session has ended"), std::string::npos)
        << ended.error_message();
    EXPECT_TRUE(getAs(server, phone.access_token(), "users/anyone").ok());
    EXPECT_TRUE(refresh(server, phone.refresh_token(), &ignored).ok());
    // Signing out again changes nothing and is no error.
    EXPECT_TRUE(signOut(server, laptop.refresh_token()).ok());
}

TEST(Sessions, deletedAccountsLoseEverySessionAndComeBackWithANewUid)
{
    RunningServer server(Transport::InProcess);
    const v1::Session laptop = server.signIn("ada@example.com");
    const v1::Session phone = server.signIn("ada@example.com");
    const v1::Session grace = server.signIn("grace@example.com");
    EXPECT_EQ(deleteAccount(server, "").error_code(), StatusCode::UNAUTHENTICATED);
    ASSERT_TRUE(deleteAccount(server, laptop.access_token()).ok());
    v1::Session ignored;
    for (const auto *session : {&laptop, &phone}) {
        EXPECT_EQ(getAs(server, session->access_token(), "users/anyone").error_code(),
            StatusCode::UNAUTHENTICATED);
        EXPECT_EQ(refresh(server, session->refresh_token(), &ignored).error_code(),
            StatusCode::UNAUTHENTICATED);
    }
    EXPECT_TRUE(getAs(server, grace.access_token(), "users/anyone").ok());
    const v1::Session again = server.signIn("ada@example.com");
    EXPECT_TRUE(isUid(again.account().uid()));
    EXPECT_NE(again.account().uid(), laptop.account().uid());
}

// --- account deletion: the account and its user document as one step -------------------------

namespace {

std::string userPath(const v1::Session &session)
{
    return "users/" + session.account().uid();
}

// The user's own profile, as the application writes it.
grpc::Status writeProfile(RunningServer &server, const v1::Session &session)
{
    auto stub = v1::Documents::NewStub(server.channelWith(session.access_token()));
    return commit(*stub,
        {MergeW(userPath(session), {{"uid", S(session.account().uid())}, {"username", S("ada")}})});
}

bool userExists(RunningServer &server, const v1::Session &reader, const v1::Session &user)
{
    auto stub = v1::Documents::NewStub(server.channelWith(reader.access_token()));
    return get(*stub, userPath(user)).has_value();
}

std::vector<std::string> pendingDeletions(const std::filesystem::path &dataDir)
{
    sqlite3 *db = nullptr;
    std::vector<std::string> uids;
    if (sqlite3_open((dataDir / "accounts.db").c_str(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "accounts.db did not open";
        sqlite3_close(db);
        return uids;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT uid FROM deletions", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            uids.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return uids;
}

} // namespace

// The deletion removes the user document with the account: another user's listener sees it
// go, the user's own streams end, and the same person comes back as somebody new.
TEST(AccountDeletion, removesTheAccountAndItsUserDocumentTogether)
{
    RunningServer server(Transport::InProcess);
    const v1::Session ada = server.signIn("ada@example.com");
    const v1::Session grace = server.signIn("grace@example.com");
    ASSERT_TRUE(writeProfile(server, ada).ok());
    ASSERT_TRUE(writeProfile(server, grace).ok());

    auto graceStub = v1::Documents::NewStub(server.channelWith(grace.access_token()));
    Listener watcher(*graceStub);
    watcher.addDocument(1, userPath(ada));
    ASSERT_TRUE(watcher.next());
    auto adaStub = v1::Documents::NewStub(server.channelWith(ada.access_token()));
    Listener own(*adaStub);
    own.addDocument(1, userPath(ada));
    ASSERT_TRUE(own.next());

    ASSERT_TRUE(deleteAccount(server, ada.access_token()).ok());

    const auto gone = watcher.next();
    ASSERT_TRUE(gone && gone->has_change());
    EXPECT_EQ(describe(gone->change()), "REMOVED " + ada.account().uid());
    ASSERT_TRUE(own.waitEnded());
    const grpc::Status ended = own.finishStatus();
    EXPECT_EQ(ended.error_code(), StatusCode::UNAUTHENTICATED) << ended.error_message();
    EXPECT_FALSE(userExists(server, grace, ada));
    EXPECT_TRUE(userExists(server, grace, grace));
    v1::Session ignored;
    EXPECT_EQ(
        refresh(server, ada.refresh_token(), &ignored).error_code(), StatusCode::UNAUTHENTICATED);
    // A write of the ended session cannot bring the document back.
    EXPECT_EQ(writeProfile(server, ada).error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_FALSE(userExists(server, grace, ada));
    EXPECT_TRUE(pendingDeletions(server.dataDir()).empty());
    EXPECT_NE(server.signIn("ada@example.com").account().uid(), ada.account().uid());
}

// A deletion the server refuses changes nothing: the account signs in, refreshes and reads as
// before, and its document stays.
TEST(AccountDeletion, aRefusedDeletionLeavesBoth)
{
    RunningServer server(Transport::InProcess, [](quorvina::server::ServerOptions &options) {
        options.administrators = {"admin@example.com"};
    });
    const v1::Session admin = server.signIn("admin@example.com");
    struct Case {
        const char *name;
        // The token the deletion is asked with, after any preparation.
        std::function<std::string(const v1::Session &)> token;
        StatusCode code;
    };
    const Case cases[] = {
        {"no access token", [](const v1::Session &) { return std::string(); },
            StatusCode::UNAUTHENTICATED},
        {"a token of a session signed out",
            [&](const v1::Session &session) {
                const v1::Session other = server.signIn(session.account().email());
                EXPECT_TRUE(signOut(server, other.refresh_token()).ok());
                return other.access_token();
            },
            StatusCode::UNAUTHENTICATED},
        {"a ban in force",
            [&](const v1::Session &session) {
                auto stub = v1::Documents::NewStub(server.channelWith(admin.access_token()));
                EXPECT_TRUE(
                    commit(*stub, {MergeW(userPath(session), {{"bannedUntil", Ts(now() + 86400)}})})
                        .ok());
                return session.access_token();
            },
            StatusCode::FAILED_PRECONDITION},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const v1::Session user = server.signIn("user" + std::to_string(++n) + "@example.com");
        ASSERT_TRUE(writeProfile(server, user).ok());
        EXPECT_EQ(deleteAccount(server, c.token(user)).error_code(), c.code);
        EXPECT_TRUE(userExists(server, admin, user));
        EXPECT_TRUE(getAs(server, user.access_token(), userPath(user)).ok());
        v1::Session refreshed;
        EXPECT_TRUE(refresh(server, user.refresh_token(), &refreshed).ok());
        EXPECT_EQ(server.signIn(user.account().email()).account().uid(), user.account().uid());
        EXPECT_TRUE(pendingDeletions(server.dataDir()).empty());
    }
}

// A deletion cut short after its first step (the account gone, its document not yet) is
// finished when the server starts again.
TEST(AccountDeletion, anUnfinishedDeletionIsFinishedAtTheNextStart)
{
    RunningServer server(Transport::InProcess);
    const v1::Session ada = server.signIn("ada@example.com");
    ASSERT_TRUE(writeProfile(server, ada).ok());
    const std::string uid = ada.account().uid();
    server.restart({}, [&] {
        // What the first step leaves behind, written past the server.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((server.dataDir() / "accounts.db").c_str(), &db), SQLITE_OK);
        const std::string sql = "BEGIN; INSERT INTO deletions(uid, begun_at) VALUES('" + uid
            + "', 1); DELETE FROM sessions WHERE uid = '" + uid
            + "'; DELETE FROM accounts WHERE uid = '" + uid + "'; COMMIT;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    });
    const v1::Session grace = server.signIn("grace@example.com");
    EXPECT_FALSE(userExists(server, grace, ada));
    EXPECT_TRUE(pendingDeletions(server.dataDir()).empty());
}

TEST(Sessions, accessTokensExpire)
{
    RunningServer server(Transport::InProcess, [](quorvina::server::ServerOptions &options) {
        options.accessTokenLifetime = std::chrono::seconds(2);
    });
    const auto before = now();
    const v1::Session session = server.signIn("ada@example.com");
    // Whole seconds, rounded up: never sooner than the lifetime, at most a second later.
    EXPECT_GE(session.access_token_expires_at(), before + 2);
    EXPECT_LE(session.access_token_expires_at(), now() + 3);
    EXPECT_TRUE(getAs(server, session.access_token(), "users/anyone").ok());
    std::this_thread::sleep_for(3100ms);
    const grpc::Status expired = getAs(server, session.access_token(), "users/anyone");
    EXPECT_EQ(expired.error_code(), StatusCode::UNAUTHENTICATED);
    EXPECT_NE(expired.error_message().find("expired"), std::string::npos)
        << expired.error_message();
    v1::Session renewed;
    ASSERT_TRUE(refresh(server, session.refresh_token(), &renewed).ok());
    EXPECT_TRUE(getAs(server, renewed.access_token(), "users/anyone").ok());
}

TEST(Sessions, aReplayedRefreshTokenEndsTheWholeSession)
{
    struct Case {
        const char *name;
        std::function<grpc::Status(RunningServer &, const std::string &replaced)> replay;
        StatusCode code;
    };
    const Case cases[] = {
        {"refresh",
            [](RunningServer &server, const std::string &replaced) {
                v1::Session ignored;
                return refresh(server, replaced, &ignored);
            },
            StatusCode::UNAUTHENTICATED},
        // Signing out never fails; with a replaced token it ends the session all the same.
        {"sign-out",
            [](RunningServer &server, const std::string &replaced) {
                return signOut(server, replaced);
            },
            StatusCode::OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunningServer server(Transport::InProcess);
        const v1::Session stolen = server.signIn("ada@example.com");
        const v1::Session phone = server.signIn("ada@example.com");
        v1::Session current;
        ASSERT_TRUE(refresh(server, stolen.refresh_token(), &current).ok());
        EXPECT_EQ(c.replay(server, stolen.refresh_token()).error_code(), c.code);
        // The token that replaced it, and every access token of the session, are dead too.
        v1::Session ignored;
        EXPECT_EQ(refresh(server, current.refresh_token(), &ignored).error_code(),
            StatusCode::UNAUTHENTICATED);
        EXPECT_EQ(getAs(server, current.access_token(), "users/anyone").error_code(),
            StatusCode::UNAUTHENTICATED);
        EXPECT_EQ(getAs(server, stolen.access_token(), "users/anyone").error_code(),
            StatusCode::UNAUTHENTICATED);
        // Another session of the same person is not touched.
        EXPECT_TRUE(getAs(server, phone.access_token(), "users/anyone").ok());
        EXPECT_TRUE(refresh(server, phone.refresh_token(), &ignored).ok());
    }
}

TEST(Sessions, endAtTheirAbsoluteLifetimeHoweverOftenRefreshed)
{
    RunningServer server(Transport::InProcess, [](quorvina::server::ServerOptions &options) {
        options.sessionLifetime = std::chrono::seconds(2);
    });
    const auto started = now();
    const v1::Session session = server.signIn("ada@example.com");
    // Its access tokens end with it, not an hour later.
    EXPECT_LE(session.access_token_expires_at(), started + 3);
    v1::Session refreshed;
    ASSERT_TRUE(refresh(server, session.refresh_token(), &refreshed).ok());
    EXPECT_LE(refreshed.access_token_expires_at(), started + 3);
    EXPECT_LE(refreshed.access_token_expires_in(), 3);
    while (now() <= started + 3)
        std::this_thread::sleep_for(100ms);
    v1::Session ignored;
    EXPECT_EQ(refresh(server, refreshed.refresh_token(), &ignored).error_code(),
        StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(getAs(server, refreshed.access_token(), "users/anyone").error_code(),
        StatusCode::UNAUTHENTICATED);
    // A new sign-in starts a new session.
    EXPECT_TRUE(
        getAs(server, server.signIn("ada@example.com").access_token(), "users/anyone").ok());
}

TEST(Sessions, accessTokensLastNoLongerThanTheServerAllows)
{
    RunningServer server(Transport::InProcess, [](quorvina::server::ServerOptions &options) {
        options.accessTokenLifetime = std::chrono::hours(10);
    });
    const v1::Session session = server.signIn("ada@example.com");
    // The configured lifetime is capped.
    EXPECT_LE(session.access_token_expires_at(), now() + 3601);
    EXPECT_LE(session.access_token_expires_in(), 3601);
    EXPECT_TRUE(getAs(server, session.access_token(), "users/anyone").ok());

    // Tokens signed with the server's own key, for the session's own user.
    std::string error;
    const auto tokens = auth::AccessTokens::open(server.dataDir() / "server.key", &error);
    ASSERT_TRUE(tokens) << error;
    std::string problem;
    const auto parsed = auth::parseJws(session.access_token(), &problem);
    ASSERT_TRUE(parsed) << problem;
    auth::AccessClaims claims;
    claims.uid = session.account().uid();
    claims.session = *auth::stringClaim(parsed->claims, "sid");
    struct Case {
        const char *name;
        std::chrono::seconds lifetime;
        std::chrono::seconds issuedAgo;
        StatusCode code;
    };
    const Case cases[] = {
        {"an hour", 1h, 0s, StatusCode::OK},
        {"an hour and a minute", 1h + 1min, 0s, StatusCode::UNAUTHENTICATED},
        {"a day, issued a day less an hour ago", 24h, 23h, StatusCode::UNAUTHENTICATED},
        {"an hour, issued in the future", 1h, -1h, StatusCode::UNAUTHENTICATED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto issued = std::chrono::system_clock::now() - c.issuedAgo;
        claims.expiresAt = std::chrono::duration_cast<std::chrono::seconds>(
            (issued + c.lifetime).time_since_epoch())
                               .count();
        const grpc::Status status = getAs(server, tokens->mint(claims, issued), "users/anyone");
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
    }
}

// A token is checked in full once; later calls with it still meet its times, and a token that
// differs in any byte is checked on its own.
TEST(AccessTokens, aTokenSeenBeforeIsStillCheckedForItsTimes)
{
    TempDir dir;
    std::string error;
    const auto tokens = auth::AccessTokens::open(dir.path() / "server.key", &error);
    const auto others = auth::AccessTokens::open(dir.path() / "other.key", &error);
    ASSERT_TRUE(tokens && others) << error;
    const auto issued = std::chrono::system_clock::now();
    auth::AccessClaims claims;
    claims.uid = "ada";
    claims.session = "s1";
    claims.email = "ada@example.com";
    claims.expiresAt
        = std::chrono::duration_cast<std::chrono::seconds>(issued.time_since_epoch()).count() + 60;
    const std::string token = tokens->mint(claims, issued);
    std::string tampered = token;
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    struct Case {
        const char *name;
        const std::string &token;
        std::chrono::system_clock::time_point at;
        const char *refusal; // null: accepted
    };
    const Case cases[] = {
        {"first use", token, issued, nullptr},
        {"again", token, issued + 30s, nullptr},
        {"after its expiry", token, issued + 61s, "expired"},
        {"before it was issued", token, issued - 1h, "last longer"},
        {"a byte changed", tampered, issued, "not valid"},
        {"from another key", others->mint(claims, issued), issued, "not valid"},
        {"once more", token, issued + 1s, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auth::AccessClaims got;
        const grpc::Status status = tokens->verify(c.token, c.at, &got);
        if (!c.refusal) {
            ASSERT_TRUE(status.ok()) << status.error_message();
            EXPECT_EQ(got.uid, "ada");
            EXPECT_EQ(got.session, "s1");
            EXPECT_EQ(got.email, "ada@example.com");
            EXPECT_EQ(got.expiresAt, claims.expiresAt);
        } else {
            EXPECT_EQ(status.error_code(), StatusCode::UNAUTHENTICATED);
            EXPECT_NE(status.error_message().find(c.refusal), std::string::npos)
                << status.error_message();
        }
    }
}

// An accounts file of the first version, whose sessions had no start, still opens: its
// sessions go on.
TEST(Sessions, surviveAnUpgradeOfTheAccountsFile)
{
    TempDir data;
    const std::string refreshToken = "stored-before-the-upgrade";
    quorvina::server::ServerOptions options;
    options.dataDir = data.path();
    options.devIdentity = true;
    {
        // The other files of the folder, as a server of that version left them.
        std::string error;
        ASSERT_TRUE(quorvina::server::Server::start(options, &error)) << error;
    }
    for (const char *file : {"accounts.db", "accounts.db-wal", "accounts.db-shm"})
        std::filesystem::remove(data.path() / file);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((data.path() / "accounts.db").c_str(), &db), SQLITE_OK);
        const char *schema = R"sql(
CREATE TABLE accounts(uid TEXT PRIMARY KEY, provider TEXT NOT NULL, subject TEXT NOT NULL,
  email TEXT NOT NULL, display_name TEXT NOT NULL, photo_url TEXT NOT NULL,
  created_at INTEGER NOT NULL, UNIQUE(provider, subject));
CREATE TABLE sessions(id TEXT PRIMARY KEY, uid TEXT NOT NULL, refresh_hash BLOB NOT NULL UNIQUE,
  expires_at INTEGER NOT NULL);
CREATE INDEX sessions_by_uid ON sessions(uid);
INSERT INTO accounts VALUES('Uid0000000000000000000000001', 'dev', 'ada', 'ada@example.com',
  'Ada', '', 1);
)sql";
        ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_stmt *insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                      "INSERT INTO sessions VALUES('s1', 'Uid0000000000000000000000001', ?1, ?2)",
                      -1, &insert, nullptr),
            SQLITE_OK);
        const std::string hash = auth::sha256(refreshToken);
        sqlite3_bind_blob(insert, 1, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, now() + 3600);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        ::chmod((data.path() / "accounts.db").c_str(), 0600);
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::string error;
        auto started = quorvina::server::Server::start(options, &error);
        ASSERT_TRUE(started) << error;
        if (run == 1)
            break;
        v1::Session session;
        v1::RefreshRequest request;
        request.set_refresh_token(refreshToken);
        const grpc::Status status = v1::Auth::NewStub(started->inProcessChannel())
                                        ->Refresh(authContext().get(), request, &session);
        ASSERT_TRUE(status.ok()) << status.error_message();
        EXPECT_EQ(session.account().uid(), "Uid0000000000000000000000001");
        EXPECT_GT(session.access_token_expires_at(), now() + 3500);
    }
}

// --- streams live no longer than their session and token -------------------------------------

class SessionStreams : public ::testing::TestWithParam<Transport> {
protected:
    static std::string notes(const v1::Session &session)
    {
        return "users/" + session.account().uid() + "/notes/n";
    }
    static std::string status(const v1::Session &session)
    {
        return "status/" + session.account().uid();
    }
    // Waits for the observer to see `expected`; false if it never does.
    static bool sees(PresenceStream &stream, int observer, const std::string &expected)
    {
        while (const auto value = stream.nextValue(observer))
            if (value->exists() && value->value().string_value() == expected)
                return true;
        return false;
    }
};

INSTANTIATE_TEST_SUITE_P(Transports, SessionStreams,
    ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

// However the session or its token ends, its Listen and Presence streams end with it, and the
// presence values registered for the disconnection are written, as when the connection drops.
TEST_P(SessionStreams, endWhenTheirSessionOrTokenEnds)
{
    struct Case {
        const char *name;
        std::chrono::seconds accessTokenLifetime;
        std::function<void(RunningServer &, const v1::Session &)> end;
        const char *message;
    };
    const Case cases[] = {
        {"sign-out", 1h,
            [](RunningServer &server, const v1::Session &session) {
                ASSERT_TRUE(signOut(server, session.refresh_token()).ok());
            },
            "session has ended"},
        {"account deletion", 1h,
            [](RunningServer &server, const v1::Session &session) {
                ASSERT_TRUE(deleteAccount(server, session.access_token()).ok());
            },
            "session has ended"},
        {"a replayed refresh token", 1h,
            [](RunningServer &server, const v1::Session &session) {
                v1::Session next, again;
                ASSERT_TRUE(refresh(server, session.refresh_token(), &next).ok());
                ASSERT_FALSE(refresh(server, session.refresh_token(), &again).ok());
            },
            "session has ended"},
        {"the access token's expiry", 3s, [](RunningServer &, const v1::Session &) {},
            "access token has expired"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunningServer server(GetParam(), [&](quorvina::server::ServerOptions &options) {
            options.accessTokenLifetime = c.accessTokenLifetime;
        });
        const v1::Session ada = server.signIn("ada@example.com");
        auto adaStub = v1::Documents::NewStub(server.channelWith(ada.access_token()));
        Listener listener(*adaStub);
        listener.addDocument(1, notes(ada));
        ASSERT_TRUE(listener.next());
        PresenceStream presence(server.channelWith(ada.access_token()));
        ASSERT_TRUE(presence.connected());
        ASSERT_EQ(presence.send(presenceOnDisconnect(status(ada), S("offline"))), StatusCode::OK);
        ASSERT_EQ(presence.send(presenceSet(status(ada), S("online"))), StatusCode::OK);

        c.end(server, ada);
        const grpc::Status listenEnd = listener.finishStatus();
        EXPECT_EQ(listenEnd.error_code(), StatusCode::UNAUTHENTICATED) << listenEnd.error_message();
        EXPECT_NE(listenEnd.error_message().find(c.message), std::string::npos)
            << listenEnd.error_message();
        const grpc::Status presenceEnd = presence.finishStatus();
        EXPECT_EQ(presenceEnd.error_code(), StatusCode::UNAUTHENTICATED)
            << presenceEnd.error_message();
        EXPECT_NE(presence.send(presenceSet(status(ada), S("online"))), StatusCode::OK);
        // Another user sees the value registered for the disconnection.
        PresenceStream watcher(
            server.channelWith(server.signIn("grace@example.com").access_token()));
        ASSERT_TRUE(watcher.connected());
        ASSERT_EQ(watcher.send(presenceObserve(1, status(ada))), StatusCode::OK);
        EXPECT_TRUE(sees(watcher, 1, "offline"));
    }
}

// A fresh access token of the stream's own session keeps it open past the old token's expiry;
// any other token ends it at once.
TEST_P(SessionStreams, goOnWithAFreshTokenOfTheirSessionOnly)
{
    constexpr auto kLifetime = 4s;
    RunningServer server(GetParam(),
        [&](quorvina::server::ServerOptions &options) { options.accessTokenLifetime = kLifetime; });
    struct Case {
        const char *name;
        std::function<std::string(RunningServer &, const v1::Session &)> fresh;
        bool goesOn;
    };
    const Case cases[] = {
        {"a refreshed token of the same session",
            [](RunningServer &server, const v1::Session &session) {
                v1::Session next;
                EXPECT_TRUE(refresh(server, session.refresh_token(), &next).ok());
                return next.access_token();
            },
            true},
        {"a token of another session of the same user",
            [](RunningServer &server, const v1::Session &) {
                return server.signIn("ada@example.com").access_token();
            },
            false},
        {"another user's token",
            [](RunningServer &server, const v1::Session &) {
                return server.signIn("grace@example.com").access_token();
            },
            false},
        {"not a token", [](RunningServer &, const v1::Session &) { return std::string("junk"); },
            false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const v1::Session ada = server.signIn("ada@example.com");
        auto adaStub = v1::Documents::NewStub(server.channelWith(ada.access_token()));
        Listener listener(*adaStub);
        listener.addDocument(1, notes(ada));
        ASSERT_TRUE(listener.next());
        PresenceStream presence(server.channelWith(ada.access_token()));
        ASSERT_TRUE(presence.connected());
        if (c.goesOn) {
            // So that the fresh token expires at least a second after the old one.
            while (now() < ada.access_token_expires_at() - 2)
                std::this_thread::sleep_for(50ms);
        }
        const std::string fresh = c.fresh(server, ada);
        listener.renew(fresh);
        const StatusCode renewed = presence.send(presenceRenew(fresh));
        if (!c.goesOn) {
            EXPECT_EQ(listener.finishStatus().error_code(), StatusCode::UNAUTHENTICATED);
            EXPECT_EQ(presence.finishStatus().error_code(), StatusCode::UNAUTHENTICATED);
            continue;
        }
        EXPECT_EQ(renewed, StatusCode::OK);
        while (now() < ada.access_token_expires_at())
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(getAs(server, ada.access_token(), "users/anyone").error_code(),
            StatusCode::UNAUTHENTICATED);
        auto freshStub = v1::Documents::NewStub(server.channelWith(fresh));
        ASSERT_TRUE(commit(*freshStub, {SetW(notes(ada), {{"n", I(1)}})}).ok());
        const auto event = listener.next();
        ASSERT_TRUE(event);
        EXPECT_EQ(describe(event->change()), "ADDED n");
        EXPECT_EQ(presence.send(presenceSet(status(ada), S("online"))), StatusCode::OK);
    }
}

// --- every call is authenticated -------------------------------------------------------------

class Unauthenticated : public ::testing::TestWithParam<Transport> { };

TEST_P(Unauthenticated, callsWithoutAValidTokenFail)
{
    RunningServer server(GetParam());
    RunningServer elsewhere(Transport::InProcess);
    const std::string foreign = elsewhere.user().access_token(); // signed with another server's key
    std::string forged = server.user().access_token();
    forged.back() = forged.back() == 'A' ? 'B' : 'A';

    struct Case {
        const char *name;
        std::optional<std::string> authorization; // the whole metadata value
        const char *message;
    };
    const Case cases[] = {
        {"no token", std::nullopt, "sign in first"},
        {"another scheme", "Basic dXNlcjpwdw==", "Bearer <access token>"},
        {"bearer without a token", "Bearer ", "Bearer <access token>"},
        {"garbage", "Bearer garbage", "not valid"},
        {"forged signature", "Bearer " + forged, "not valid"},
        {"another server's token", "Bearer " + foreign, "not valid"},
        {"an ID token instead",
            "Bearer "
                + devIdToken(server.server().devIdentityIssuer(), {"ada@example.com", "", ""}),
            "not valid"},
    };
    auto channel = server.anonymousChannel();
    auto documents = v1::Documents::NewStub(channel);
    auto presence = v1::Presence::NewStub(channel);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto context = [&] {
            auto context = authContext();
            if (c.authorization)
                context->AddMetadata("authorization", *c.authorization);
            return context;
        };
        const auto expectRefused = [&](const char *call, const grpc::Status &status) {
            EXPECT_EQ(status.error_code(), StatusCode::UNAUTHENTICATED)
                << call << ": " << status.error_message();
            EXPECT_NE(status.error_message().find(c.message), std::string::npos)
                << call << ": " << status.error_message();
        };
        v1::GetRequest get;
        get.set_path("users/anyone");
        v1::GetResponse got;
        expectRefused("Get", documents->Get(context().get(), get, &got));
        v1::RunQueryRequest query;
        query.mutable_query()->set_collection_path("users");
        v1::RunQueryResponse queried;
        expectRefused("RunQuery", documents->RunQuery(context().get(), query, &queried));
        v1::CommitRequest commitRequest;
        *commitRequest.add_writes() = SetW(server.own("notes/x"), {{"x", I(1)}});
        v1::CommitResponse committed;
        expectRefused("Commit", documents->Commit(context().get(), commitRequest, &committed));
        {
            auto listenContext = context();
            auto stream = documents->Listen(listenContext.get());
            v1::ListenResponse response;
            EXPECT_FALSE(stream->Read(&response));
            expectRefused("Listen", stream->Finish());
        }
        {
            auto connectContext = context();
            auto stream = presence->Connect(connectContext.get());
            v1::PresenceEvent event;
            EXPECT_FALSE(stream->Read(&event));
            expectRefused("Presence.Connect", stream->Finish());
        }
        v1::DeleteAccountResponse deleted;
        expectRefused("DeleteAccount",
            v1::Auth::NewStub(channel)->DeleteAccount(
                context().get(), v1::DeleteAccountRequest(), &deleted));
    }
    // Nothing of it was written.
    EXPECT_FALSE(get(*server.stub(), server.own("notes/x")).has_value());
}

INSTANTIATE_TEST_SUITE_P(Transports, Unauthenticated,
    ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

// --- the data folder's own files ------------------------------------------------------------

namespace {

// A server on `data` as the application starts it, with the development provider.
quorvina::server::ServerOptions dataFolderOptions(const TempDir &data)
{
    quorvina::server::ServerOptions options;
    options.dataDir = data.path();
    options.devIdentity = true;
    return options;
}

void expectOwnerOnly(const std::filesystem::path &file)
{
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
}

// A secret that others can read stops the start, and the message says how to mend it.
void expectRefusedWhileOthersCanRead(
    const quorvina::server::ServerOptions &options, const std::filesystem::path &file)
{
    std::string error;
    ::chmod(file.c_str(), 0644);
    EXPECT_FALSE(quorvina::server::Server::start(options, &error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    ::chmod(file.c_str(), 0600);
}

} // namespace

TEST(ServerKey, isCreatedOwnerOnlyAndRefusedWhenOthersCanReadIt)
{
    TempDir data;
    const auto options = dataFolderOptions(data);
    std::string error;
    ASSERT_TRUE(quorvina::server::Server::start(options, &error)) << error;
    const auto key = data.path() / "server.key";
    ASSERT_NO_FATAL_FAILURE(expectOwnerOnly(key));
    EXPECT_EQ(std::filesystem::file_size(key), 32u);

    expectRefusedWhileOthersCanRead(options, key);
    EXPECT_TRUE(quorvina::server::Server::start(options, &error)) << error;
}

// The development provider's signing key is made once (an RSA key takes a while) and kept
// owner-only beside the server key; a damaged one stops the start instead of being replaced.
TEST(DevIdentityKey, isKeptOwnerOnlyAndReused)
{
    TempDir data;
    const auto options = dataFolderOptions(data);
    std::string error;
    ASSERT_TRUE(quorvina::server::Server::start(options, &error)) << error;
    const auto key = data.path() / "dev-identity.key";
    ASSERT_NO_FATAL_FAILURE(expectOwnerOnly(key));
    const auto read = [&key] {
        std::ifstream in(key, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = read();
    ASSERT_TRUE(auth::RsaKey::fromPrivateKeyPem(first));

    {
        auto server = quorvina::server::Server::start(options, &error);
        ASSERT_TRUE(server) << error;
        EXPECT_EQ(read(), first);
        // Its tokens still sign people in.
        v1::Session session;
        const grpc::Status status = signInWithIdToken(server->inProcessChannel(),
            devIdToken(server->devIdentityIssuer(), {"kept@example.com", "Kept", {}}), &session);
        EXPECT_TRUE(status.ok()) << status.error_message();
    }

    expectRefusedWhileOthersCanRead(options, key);
    {
        std::ofstream out(key, std::ios::binary | std::ios::trunc);
        out << "not a key";
    }
    EXPECT_FALSE(quorvina::server::Server::start(options, &error));
    EXPECT_NE(error.find("development sign-in key"), std::string::npos) << error;
}

TEST(DataFiles, areOwnerOnly)
{
    TempDir data;
    std::string error;
    ASSERT_TRUE(quorvina::server::Server::start(dataFolderOptions(data), &error)) << error;
    for (const char *name : {"documents.db", "accounts.db", "presence.db"})
        ASSERT_NO_FATAL_FAILURE(expectOwnerOnly(data.path() / name));
}

// --- primitives the rest stands on ----------------------------------------------------------

TEST(Crypto, rsaKeyPemRoundTrip)
{
    const auto key = auth::RsaKey::generate();
    const auto back = auth::RsaKey::fromPrivateKeyPem(key.privateKeyPem());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->modulus(), key.modulus());
    EXPECT_TRUE(key.verifyRs256("data", back->signRs256("data")));
    EXPECT_FALSE(auth::RsaKey::fromPrivateKeyPem(""));
    EXPECT_FALSE(auth::RsaKey::fromPrivateKeyPem("-----BEGIN PRIVATE KEY-----\nAAAA\n"));
    EXPECT_FALSE(auth::RsaKey::fromPrivateKeyPem(auth::RsaKey::generate(1024).privateKeyPem()));
}

TEST(Crypto, base64UrlIsStrict)
{
    struct Case {
        const char *text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},
        {"Zg", std::string("f")},
        {"Zm8", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"-_8", std::string("\xfb\xff")},
        {"Zg==", std::nullopt}, // padding
        {"Zh", std::nullopt}, // stray bits
        {"Z", std::nullopt},
        {"Zm9v+", std::nullopt}, // the other alphabet
        {"Zm 9v", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(auth::base64UrlDecode(c.text), c.bytes);
        if (c.bytes) {
            EXPECT_EQ(auth::base64UrlEncode(*c.bytes), c.text);
        }
    }
    // Known answer: SHA-256("abc").
    EXPECT_EQ(
        auth::base64UrlEncode(auth::sha256("abc")), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

} // namespace
