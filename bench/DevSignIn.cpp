/*
 * Signs in the way a browser would, through the development identity provider. It fetches the
 * authorisation page with a fixed PKCE challenge, then submits the sign-in form with the scraped
 * hidden request field and the email. It takes the authorisation code from the redirect's Location
 * header instead of following the redirect, and redeems the code with the verifier at the token
 * endpoint. The resulting ID token goes to the Auth service for a session. Any failed step returns
 * an empty SignedIn with *error set, so error must not be null.
 */
#include "bench/DevSignIn.h"

#include "auth.grpc.pb.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <regex>
#include <utility>
#include <vector>

namespace quorvina::bench {

namespace {

namespace v1 = ::quorvina::v1;

using Form = std::vector<std::pair<std::string, std::string>>;

// A fixed PKCE pair: base64url(SHA-256(verifier)) is the challenge.
constexpr const char *kVerifier = "dBjftJeZ4CVP-mB92K9uhvmJ9Vg8gxYEU_xd8wvRHfE";
constexpr const char *kChallenge = "aXeuJxmZG0btx3UcsoUZspCCXzZ-Ueh_YEVXWfGXFec";
// This redirect target is not followed here; only the code in the Location header that points at
// it is used.
constexpr const char *kRedirect = "http://127.0.0.1:9/callback";
constexpr const char *kClientId = "quorvina-dev";

std::string percentEncode(const std::string &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Letters, digits and - . _ ~ pass through; any other byte becomes %XX in upper-case hex,
        // so "a@b c" becomes "a%40b%20c".
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::string formEncode(const Form &fields)
{
    std::string out;
    // Pairs are joined with '&', with no leading separator: {{"a","1"},{"b","x y"}} gives
    // "a=1&b=x%20y".
    for (const auto &[name, value] : fields)
        out += (out.empty() ? "" : "&") + percentEncode(name) + "=" + percentEncode(value);
    return out;
}

std::string percentDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two characters after it is kept as is. '+' becomes a space, as in form
        // encoding, so "a+b%21" decodes to "a b!".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::string codeOf(const std::string &location)
{
    // The "[?&]" prefix keeps a parameter such as "xcode=" from matching. The value runs to the
    // next '&', so "?state=bench&code=ab%2Bc" gives "ab+c".
    static const std::regex pattern("[?&]code=([^&]*)");
    std::smatch match;
    return std::regex_search(location, match, pattern) ? percentDecode(match[1].str())
                                                       : std::string();
}

} // namespace

SignedIn devSignIn(const std::shared_ptr<grpc::Channel> &channel, const std::string &issuer,
    const std::string &email, std::string *error)
{
    httplib::Client http(issuer);
    // In seconds: 5 to connect, 10 to read each answer.
    http.set_connection_timeout(5);
    http.set_read_timeout(10);
    const std::string authorize = "/authorize?"
        + formEncode({{"response_type", "code"}, {"client_id", kClientId},
            {"redirect_uri", kRedirect}, {"state", "bench"}, {"code_challenge", kChallenge},
            {"code_challenge_method", "S256"}, {"scope", "openid email profile"}});
    const auto page = http.Get(authorize);
    std::smatch match;
    static const std::regex requestField(
        "<input type=\"hidden\" name=\"request\" value=\"([^\"]*)\"");
    // The form post must carry the hidden "request" value from this page; without it there is
    // nothing to submit.
    if (!page || page->status != 200 || !std::regex_search(page->body, match, requestField)) {
        *error = "the development identity provider showed no sign-in form";
        return {};
    }
    const auto submitted = http.Post("/authorize",
        formEncode({{"request", match[1].str()}, {"email", email}, {"name", "Bench"},
            {"photo_url", ""}, {"action", "signin"}}),
        "application/x-www-form-urlencoded");
    const std::string code
        = submitted ? codeOf(submitted->get_header_value("Location")) : std::string();
    if (code.empty()) {
        *error = "the development identity provider gave no authorisation code";
        return {};
    }
    const auto token = http.Post("/token",
        formEncode({{"grant_type", "authorization_code"}, {"code", code},
            {"redirect_uri", kRedirect}, {"client_id", kClientId}, {"code_verifier", kVerifier}}),
        "application/x-www-form-urlencoded");
    // Parsing without exceptions yields a discarded value on bad JSON, which then fails the
    // is_object check.
    const auto json = token ? nlohmann::json::parse(token->body, nullptr, false) : nlohmann::json();
    if (!json.is_object() || !json.contains("id_token") || !json["id_token"].is_string()) {
        *error = "the development identity provider gave no ID token";
        return {};
    }

    v1::SignInWithIdTokenRequest request;
    request.set_id_token(json["id_token"].get<std::string>());
    v1::Session session;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    const grpc::Status status
        = v1::Auth::NewStub(channel)->SignInWithIdToken(&context, request, &session);
    if (!status.ok()) {
        *error = "sign-in failed: " + status.error_message();
        return {};
    }
    // The uid comes from the session's account, not from the ID token.
    return {session.access_token(), session.account().uid()};
}

} // namespace quorvina::bench
