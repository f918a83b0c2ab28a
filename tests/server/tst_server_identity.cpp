// The development identity provider over HTTP, as a browser and a client drive it: discovery,
// keys, the account chooser page and its form, the redirect back to the client's loopback
// address, and the token endpoint with its PKCE check and single-use codes.

#include "server/auth/Crypto.h"
#include "ServerFixture.h"

using namespace quorvina::testing;
using nlohmann::json;
namespace auth = quorvina::server::auth;

namespace {

// Fixture for the development identity provider. Each test gets a fresh in-process RunningServer,
// so pending authorize requests, issued codes and known accounts never carry over from one test to
// the next.
class DevIdentity : public ::testing::Test {
protected:
    std::string issuer() { return server.server().devIdentityIssuer(); }
    // Fetches the chooser page for a request, by default an AuthorizeRequest left as constructed.
    // It expects 200, printing the body on failure, and returns the HTML so a test can read the
    // hidden request field out of it.
    std::string page(const AuthorizeRequest &request = {})
    {
        const HttpAnswer answer = httpGet(issuer(), authorizeTarget(request));
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.body;
    }
    // Reads a JWT's claims without checking its signature. It base64url-decodes the text between
    // the first and second dot and parses it with exceptions off. For "h.pay.s", first is 1 and
    // second is 5, so substr(2, 3) yields "pay". A payload that does not decode gives a null json,
    // and one that decodes but is not JSON gives a discarded value.
    static json claimsOf(const std::string &idToken)
    {
        const size_t first = idToken.find('.'), second = idToken.find('.', first + 1);
        const auto payload = auth::base64UrlDecode(idToken.substr(first + 1, second - first - 1));
        return payload ? json::parse(*payload, nullptr, false) : json();
    }

    // The server under test, built anew for each test by the fixture.
    RunningServer server {Transport::InProcess};
};

// The discovery document must name this issuer and derive every endpoint from it. The JWKS must
// publish exactly one RSA key, and that key must actually verify a freshly minted ID token and
// carry the same kid as the token header.
TEST_F(DevIdentity, discoveryAndKeys)
{
    EXPECT_EQ(issuer().rfind("http://127.0.0.1:", 0), 0u) << issuer();
    const HttpAnswer discovery = httpGet(issuer(), "/.well-known/openid-configuration");
    ASSERT_EQ(discovery.status, 200);
    const json document = discovery.json();
    EXPECT_EQ(document["issuer"], issuer());
    EXPECT_EQ(document["authorization_endpoint"], issuer() + "/authorize");
    EXPECT_EQ(document["token_endpoint"], issuer() + "/token");
    EXPECT_EQ(document["jwks_uri"], issuer() + "/jwks");
    EXPECT_EQ(document["code_challenge_methods_supported"], json::array({"S256"}));

    const HttpAnswer jwks = httpGet(issuer(), "/jwks");
    ASSERT_EQ(jwks.status, 200);
    const json keys = jwks.json()["keys"];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["kty"], "RSA");
    EXPECT_EQ(keys[0]["alg"], "RS256");
    // The published key is the one the ID tokens are signed with.
    const auto key = auth::RsaKey::fromComponents(
        keys[0]["n"].get<std::string>(), keys[0]["e"].get<std::string>());
    ASSERT_TRUE(key);
    const std::string idToken = devIdToken(issuer(), {"ada@example.com", "Ada", {}});
    // In RS256 the signed input is everything before the last dot (header.payload), and the
    // signature is the base64url text after that dot.
    const size_t last = idToken.rfind('.');
    EXPECT_TRUE(key->verifyRs256(
        idToken.substr(0, last), *auth::base64UrlDecode(idToken.substr(last + 1))));
    // The header is the first dot-separated segment. Its kid tells a verifier which published key
    // to pick.
    const json header = json::parse(*auth::base64UrlDecode(idToken.substr(0, idToken.find('.'))));
    EXPECT_EQ(header["kid"], keys[0]["kid"]);
}

// The GET answer must be an HTML form that posts back to /authorize with the account fields and
// both buttons. The hidden request field ties the later POST to this GET.
TEST_F(DevIdentity, theChooserPageIsAFormThatPostsBack)
{
    const HttpAnswer answer = httpGet(issuer(), authorizeTarget({}));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType.rfind("text/html", 0), 0u);
    for (const char *part : {"<form method=\"post\" action=\"/authorize\">", "name=\"email\"",
             "name=\"name\"", "name=\"photo_url\"", ">Sign in</button>", ">Cancel</button>"})
        EXPECT_NE(answer.body.find(part), std::string::npos) << part;
    EXPECT_TRUE(hiddenField(answer.body, "request"));
}

TEST_F(DevIdentity, signInRedirectsWithCodeAndState)
{
    AuthorizeRequest request;
    // Slash, plus, space, ampersand, equals, question mark and hash all need percent-encoding. The
    // provider must encode them into the redirect, and queryParam must decode them back to the
    // same text.
    request.state = "st/+ &=x?#"; // arrives back exactly, whatever it holds
    const HttpAnswer pageAnswer = httpGet(issuer(), authorizeTarget(request));
    const auto id = hiddenField(pageAnswer.body, "request");
    ASSERT_TRUE(id);
    // The email is posted with surrounding spaces and an empty photo. The claims below show a
    // trimmed address and no picture claim.
    const HttpAnswer submitted = httpPost(issuer(), "/authorize",
        {{"request", *id}, {"email", " ada@example.com "}, {"name", "Ada"}, {"photo_url", ""},
            {"action", "signin"}});
    ASSERT_EQ(submitted.status, 302) << submitted.body;
    // The browser is sent to the client's own redirect address, and the result travels in its
    // query.
    EXPECT_EQ(submitted.location.rfind(std::string(kRedirect) + "?", 0), 0u) << submitted.location;
    EXPECT_EQ(queryParam(submitted.location, "state"), request.state) << submitted.location;
    const auto code = queryParam(submitted.location, "code");
    ASSERT_TRUE(code && !code->empty());

    // Redeems the code with the helper's remaining defaults. For these to succeed, they must match
    // the authorize request made above.
    const HttpAnswer token = redeemCode(issuer(), *code);
    ASSERT_EQ(token.status, 200) << token.body;
    const json body = token.json();
    EXPECT_EQ(body["token_type"], "Bearer");
    EXPECT_FALSE(body["access_token"].get<std::string>().empty());
    const json claims = claimsOf(body["id_token"].get<std::string>());
    EXPECT_EQ(claims["iss"], issuer());
    // The token's audience is the development client ID that the authorize request used.
    EXPECT_EQ(claims["aud"], "quorvina-dev");
    EXPECT_EQ(claims["email"], "ada@example.com");
    EXPECT_EQ(claims["email_verified"], true);
    EXPECT_EQ(claims["name"], "Ada");
    EXPECT_FALSE(claims.contains("picture"));
    // The subject follows the address, in any letter case.
    const json again = claimsOf(
        devIdToken(issuer(), {"ADA@example.com", "Someone", "https://example.com/a.png"}));
    // The same address in another letter case yields the same subject. A different address yields
    // a different one.
    EXPECT_EQ(again["sub"], claims["sub"]);
    EXPECT_EQ(again["picture"], "https://example.com/a.png");
    EXPECT_NE(claimsOf(devIdToken(issuer(), {"grace@example.com", "", ""}))["sub"], claims["sub"]);
}

// Cancelling sends the browser back with error=access_denied, the state of the default request
// page() made ("state-1"), and no code.
TEST_F(DevIdentity, cancelRedirectsWithAccessDenied)
{
    const auto id = hiddenField(page(), "request");
    ASSERT_TRUE(id);
    const HttpAnswer cancelled
        = httpPost(issuer(), "/authorize", {{"request", *id}, {"email", ""}, {"action", "cancel"}});
    ASSERT_EQ(cancelled.status, 302);
    EXPECT_EQ(queryParam(cancelled.location, "error"), "access_denied");
    EXPECT_EQ(queryParam(cancelled.location, "state"), "state-1");
    EXPECT_FALSE(queryParam(cancelled.location, "code"));
    // The request is answered: it cannot sign in afterwards.
    const HttpAnswer late = httpPost(issuer(), "/authorize",
        {{"request", *id}, {"email", "a@example.com"}, {"action", "signin"}});
    // A request that has already been answered is refused with 400 and no Location, so no second
    // code can be issued for it.
    EXPECT_EQ(late.status, 400);
    EXPECT_TRUE(late.location.empty());
}

// Table of single-field faults. When the client or the redirect address cannot be trusted, the
// answer is a 400 error page and no Location, so nothing is redirected. Once both are valid,
// request faults such as missing or weak PKCE go back to that redirect as error=invalid_request
// with the state. localhost on HTTP with a port is accepted.
TEST_F(DevIdentity, badRequestsNeverRedirectAnywhereUnchecked)
{
    struct Case {
        const char *name;
        AuthorizeRequest request;
        int status;
        const char *error; // in the redirect; nullptr for an error page without one
    };
    // Builds a default AuthorizeRequest and applies one change, so each case differs from a valid
    // request in exactly one field.
    const auto with = [](auto change) {
        AuthorizeRequest r;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"unknown client", with([](auto &r) { r.clientId = "someone-else"; }), 400, nullptr},
        {"https redirect", with([](auto &r) { r.redirectUri = "https://127.0.0.1:9/cb"; }), 400,
            nullptr},
        {"remote host", with([](auto &r) { r.redirectUri = "http://evil.example:9/cb"; }), 400,
            nullptr},
        {"no port", with([](auto &r) { r.redirectUri = "http://127.0.0.1/cb"; }), 400, nullptr},
        {"user info", with([](auto &r) { r.redirectUri = "http://127.0.0.1:9@evil.example/cb"; }),
            400, nullptr},
        {"query", with([](auto &r) { r.redirectUri = "http://127.0.0.1:9/cb?next=x"; }), 400,
            nullptr},
        {"fragment", with([](auto &r) { r.redirectUri = "http://localhost:9/cb#x"; }), 400,
            nullptr},
        {"header injection",
            with([](auto &r) { r.redirectUri = "http://127.0.0.1:9/cb\r\nSet-Cookie: x=1"; }), 400,
            nullptr},
        {"script", with([](auto &r) { r.redirectUri = "javascript:alert(1)"; }), 400, nullptr},
        {"control characters in state", with([](auto &r) { r.state = "a\nb"; }), 400, nullptr},
        {"localhost is fine", with([](auto &r) { r.redirectUri = "http://localhost:9/cb"; }), 200,
            nullptr},
        {"no PKCE", with([](auto &r) { r.challenge = ""; }), 302, "invalid_request"},
        {"plain PKCE", with([](auto &r) { r.method = "plain"; }), 302, "invalid_request"},
        {"short challenge", with([](auto &r) { r.challenge = "abc"; }), 302, "invalid_request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = httpGet(issuer(), authorizeTarget(c.request));
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.error) {
            // The error redirect must start with the request's own redirect address followed by
            // "?".
            EXPECT_EQ(answer.location.rfind(c.request.redirectUri + "?", 0), 0u) << answer.location;
            EXPECT_EQ(queryParam(answer.location, "error"), c.error);
            EXPECT_EQ(queryParam(answer.location, "state"), c.request.state);
        } else {
            EXPECT_TRUE(answer.location.empty()) << answer.location;
        }
    }
    // A request built by hand that is valid except for response_type=token. It is redirected back
    // as unsupported_response_type, not shown as an error page.
    const HttpAnswer wrongType = httpGet(issuer(),
        "/authorize?response_type=token&client_id=quorvina-dev&redirect_uri="
            + percentEncode(kRedirect) + "&state=s&code_challenge=" + kChallenge
            + "&code_challenge_method=S256");
    EXPECT_EQ(wrongType.status, 302);
    EXPECT_EQ(queryParam(wrongType.location, "error"), "unsupported_response_type");
    // The same target with a second client_id is refused outright, with no redirect, rather than
    // letting either value choose the client.
    const HttpAnswer repeated = httpGet(issuer(), authorizeTarget({}) + "&client_id=other");
    EXPECT_EQ(repeated.status, 400);
    EXPECT_TRUE(repeated.location.empty());
}

// Each invalid email or photo address gets the page again with status 400, an error element and no
// redirect. The typed name is echoed HTML-escaped. The request ID stays usable, so a corrected
// post still gets a code, and an unknown request ID gets 400.
TEST_F(DevIdentity, aBadFormShowsThePageAgain)
{
    const auto id = hiddenField(page(), "request");
    ASSERT_TRUE(id);
    for (const auto &[email, photo] :
        std::vector<std::pair<std::string, std::string>> {{"", ""}, {"not-an-address", ""},
            {"a@b@example.com", ""}, {"a@example.com", "javascript:alert(1)"}}) {
        SCOPED_TRACE(email + " " + photo);
        const HttpAnswer answer = httpPost(issuer(), "/authorize",
            {{"request", *id}, {"email", email}, {"name", "<b>"}, {"photo_url", photo},
                {"action", "signin"}});
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.location.empty());
        EXPECT_NE(answer.body.find("class=\"error\""), std::string::npos);
        EXPECT_NE(answer.body.find("value=\"&lt;b&gt;\""), std::string::npos)
            << "typed values come back, escaped";
    }
    // The request is still good.
    const HttpAnswer fixed = httpPost(issuer(), "/authorize",
        {{"request", *id}, {"email", "ada@example.com"}, {"name", "Ada"}, {"action", "signin"}});
    EXPECT_EQ(fixed.status, 302);
    EXPECT_TRUE(queryParam(fixed.location, "code"));
    EXPECT_EQ(httpPost(issuer(), "/authorize", {{"request", "forged"}, {"email", "a@example.com"}})
                  .status,
        400);
}

TEST_F(DevIdentity, knownAccountsAreOfferedEscaped)
{
    // Signing in through the server makes this account known. Its display name is markup meant to
    // reach the chooser page.
    server.signIn("mallory@example.com", "<script>alert(\"x\")</script>");
    const std::string html = page();
    // The display name must appear only in escaped form: angle brackets and quotes become
    // entities, and no raw script tag is left in the page.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("Or continue as"), std::string::npos);
    EXPECT_NE(html.find("mallory@example.com"), std::string::npos);
}

// Each case redeems a fresh code in one way and checks the success or error answer. Afterwards,
// whatever happened, a second plain redeem of that code must fail with invalid_grant.
TEST_F(DevIdentity, tokenEndpoint)
{
    struct Case {
        const char *name;
        std::function<HttpAnswer(const std::string &code)> redeem;
        const char *error; // nullptr: success
    };
    // Forty-five characters, which is inside the 43 to 128 PKCE allows for a verifier, but does
    // not match the challenge.
    const std::string wrongVerifier = "wrongwrongwrongwrongwrongwrongwrongwrongwrong";
    const Case cases[] = {
        {"right verifier", [&](const std::string &code) { return redeemCode(issuer(), code); },
            nullptr},
        {"wrong verifier",
            [&](const std::string &code) { return redeemCode(issuer(), code, wrongVerifier); },
            "invalid_grant"},
        {"other redirect_uri",
            [&](const std::string &code) {
                return redeemCode(issuer(), code, kVerifier, "http://127.0.0.1:10/callback");
            },
            "invalid_grant"},
        {"other client",
            [&](const std::string &code) {
                return redeemCode(issuer(), code, kVerifier, kRedirect, "someone-else");
            },
            "invalid_client"},
        {"made-up code",
            [&](const std::string &code) {
                // A code the provider never issued is refused as invalid_grant. The real code is
                // then spent with a wrong verifier, so the used-up check after the case still has
                // a code to test.
                EXPECT_EQ(redeemCode(issuer(), "made-up").json()["error"], "invalid_grant");
                return redeemCode(issuer(), code, wrongVerifier); // the real one, badly
            },
            "invalid_grant"},
        {"no verifier", [&](const std::string &code) { return redeemCode(issuer(), code, ""); },
            "invalid_request"},
        {"other grant type",
            [&](const std::string &code) {
                // An otherwise plausible body with a grant type other than authorization_code.
                return httpPost(issuer(), "/token",
                    {{"grant_type", "password"}, {"code", code}, {"client_id", "quorvina-dev"}});
            },
            "unsupported_grant_type"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new code for every case. Each attempt consumes its code, so codes cannot be shared
        // between cases.
        const std::string code = devAuthorizationCode(issuer(), {"ada@example.com", "Ada", {}});
        const HttpAnswer answer = c.redeem(code);
        const json body = answer.json();
        if (!c.error) {
            EXPECT_EQ(answer.status, 200) << answer.body;
            EXPECT_TRUE(body.contains("id_token"));
        } else {
            EXPECT_EQ(answer.status, 400) << answer.body;
            EXPECT_EQ(body["error"], c.error) << answer.body;
            EXPECT_FALSE(body["error_description"].get<std::string>().empty());
        }
        // Whatever happened, the code is used up.
        const HttpAnswer again = redeemCode(issuer(), code);
        EXPECT_EQ(again.status, 400) << c.name;
        EXPECT_EQ(again.json()["error"], "invalid_grant");
    }
}

TEST(DevIdentityOptions, servesOnlyOnLoopback)
{
    for (const char *address :
        {"0.0.0.0:0", "192.168.1.2:0", "example.com:80", "127.0.0.1", "[::]:0"}) {
        SCOPED_TRACE(address);
        TempDir data;
        quorvina::server::ServerOptions options;
        options.dataDir = data.path();
        options.devIdentity = true;
        options.devIdentityAddress = address;
        std::string error;
        EXPECT_FALSE(quorvina::server::Server::start(options, &error));
        EXPECT_NE(error.find("only on loopback"), std::string::npos) << error;
    }
    TempDir data;
    quorvina::server::ServerOptions options;
    options.dataDir = data.path();
    std::string error;
    auto server = quorvina::server::Server::start(options, &error);
    ASSERT_TRUE(server) << error;
    // With devIdentity left at its default, the server reports an empty issuer.
    EXPECT_EQ(server->devIdentityIssuer(), "");
}

} // namespace
