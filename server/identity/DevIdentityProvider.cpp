/*
 * Runs a development-only OpenID Connect provider on a loopback address that signs in whoever is
 * typed into its form, with no password. GET /authorize checks the client, redirect address and
 * PKCE parameters and stores them as a Pending entry under a random request id; POST /authorize
 * turns that entry into a one-time code held as a Grant; POST /token exchanges the code for an
 * RS256 ID token signed with the key loaded or generated by start. The pending and codes maps are
 * shared by the server's worker threads under one mutex and pruned by age and count. start binds,
 * launches the listen thread and waits until it runs; the destructor stops and joins it.
 */
#include "server/identity/DevIdentityProvider.h"

#include "server/auth/Crypto.h"
#include "server/auth/Jwt.h"
#include "server/auth/KeyFile.h"
#include "server/common/FormEncoding.h"
#include "server/documents/Paths.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace quorvina::server::identity {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// A request id stays usable this long after the GET that made it; authorizeSubmit prunes with it
// before looking the id up.
constexpr auto kRequestLifetime = std::chrono::minutes(10);
// A code must reach /token within this time of being issued, or pruning drops it.
constexpr auto kCodeLifetime = std::chrono::minutes(2);
// Used both as exp minus iat in the ID token and as expires_in in the token response.
constexpr std::int64_t kIdTokenSeconds = 3600;
// Cap for each of pending and codes: prune evicts down to one below it, so the insert that follows
// brings a map to at most 256.
constexpr size_t kMaxPending = 256;
// Only the first 20 known accounts are considered; entries without an e-mail are dropped after
// truncation, so fewer may be shown.
constexpr size_t kMaxKnownAccounts = 20;

// Escapes the five HTML-significant characters so values can go into element text and
// double-quoted attributes; for example a"<b becomes a&quot;&lt;b.
std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// True for empty text. With a signed char, bytes of 0x80 and above compare negative and fail, so
// any non-ASCII byte is rejected.
bool printableAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Unlike printableAscii this casts to unsigned, so UTF-8 bytes pass and only C0 controls and DEL
// count.
bool hasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Strips only space, tab, CR and LF from both ends; other whitespace stays.
std::string trim(std::string text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && space(text[start]))
        ++start;
    return text.substr(start);
}

// Lowercases byte by byte with std::tolower; the unsigned char parameter keeps bytes of 0x80 and
// above in tolower's valid range.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the client's own loopback listener: http://127.0.0.1:<port>/... or
// http://localhost:<port>/..., with a plain path, so nothing can be smuggled into the redirect.
bool isLoopbackRedirect(const std::string &uri)
{
    // Built once. The pattern allows no query or fragment, so "?" and "#" fail, which lets
    // redirect append its parameters after "?".
    static const std::regex pattern(
        R"(^http://(127\.0\.0\.1|localhost):([0-9]{1,5})(/[A-Za-z0-9\-._~/%]*)?$)");
    std::smatch match;
    // The length check runs first and bounds the regex work on long input.
    if (uri.size() > 512 || !std::regex_match(uri, match, pattern))
        return false;
    // The group is one to five digits, so stoi cannot throw; :0 and :99999 pass the regex but fail
    // this range check.
    const int port = std::stoi(match[2].str());
    return port >= 1 && port <= 65535;
}

// PKCE: 43 to 128 characters of the unreserved set (a challenge is one such string too).
bool isPkceString(const std::string &text)
{
    // A base64url SHA-256 digest without padding is 43 characters, inside this range, so the same
    // check serves challenge and verifier.
    static const std::regex pattern(R"(^[A-Za-z0-9\-._~]{43,128}$)");
    return std::regex_match(text, pattern);
}

// What GET /authorize checked, kept until the form is submitted; created drives pruning.
struct Pending {
    std::string redirectUri;
    std::string state;
    std::string challenge;
    std::string nonce;
    Clock::time_point created;
};

// What a code stands for: /token compares redirectUri and challenge against the request and copies
// nonce and account into the ID token.
struct Grant {
    std::string redirectUri;
    std::string challenge;
    std::string nonce;
    DevAccount account;
    Clock::time_point created;
};

// Callers hold the mutex. Expired entries go first, then the oldest by created until the map is
// below kMaxPending, one linear scan per removal.
template <typename Map, typename Lifetime> void prune(Map &map, Lifetime lifetime)
{
    const auto now = Clock::now();
    std::erase_if(map, [&](const auto &entry) { return now - entry.second.created > lifetime; });
    while (map.size() >= kMaxPending) {
        auto oldest = std::min_element(map.begin(), map.end(),
            [](const auto &a, const auto &b) { return a.second.created < b.second.created; });
        map.erase(oldest);
    }
}

// The CSP set in html allows only inline styles, so this sheet is embedded into each page.
const char *kStyle = R"css(
body{font-family:system-ui,sans-serif;background:#f2f2f7;margin:0;padding:2em;color:#1c1c1e}
main{max-width:26em;margin:0 auto;background:#fff;border-radius:12px;padding:1.5em 2em}
h1{font-size:1.4em;margin-top:0}h2{font-size:1em;margin-top:1.5em}
.note{color:#6c6c70;font-size:.9em}.error{color:#c00;font-weight:600}
label{display:block;margin:.8em 0}input{display:block;width:100%;box-sizing:border-box;padding:.5em;margin-top:.3em}
.buttons{display:flex;gap:.8em;margin-top:1.2em}button{padding:.5em 1.2em;font-size:1em}
ul{list-style:none;padding:0}li form{margin:.4em 0}li button{width:100%;text-align:left}
li span{color:#6c6c70;font-size:.9em;margin-left:.5em}
)css";

} // namespace

// Fields other than pending and codes are set by start before the listen thread begins and are
// only read afterwards; pending and codes are touched only under mutex.
struct DevIdentityProvider::Impl {
    explicit Impl(auth::RsaKey signingKey) : key(std::move(signingKey)) { }

    httplib::Server http;
    std::thread thread;
    std::string issuer;
    std::string clientId;
    std::string clientSecret;
    // May hold no target; page checks before calling it.
    std::function<std::vector<DevAccount>()> knownAccounts;
    auth::RsaKey key;
    // Random for each start, so it changes between runs even when the key itself is read from a
    // file.
    std::string kid;
    std::shared_ptr<auth::KeySource> keySource;

    std::mutex mutex;
    std::map<std::string, Pending> pending; // request id -> a checked authorisation request
    // One-time code -> Grant; an entry is removed by any /token request that presents its code.
    std::map<std::string, Grant> codes;

    void routes();
    void discovery(httplib::Response &res) const;
    void authorizePage(const httplib::Request &req, httplib::Response &res);
    void authorizeSubmit(const httplib::Request &req, httplib::Response &res);
    void token(const httplib::Request &req, httplib::Response &res);

    std::string page(
        const std::string &requestId, const DevAccount &typed, const std::string &error) const;
    static void html(httplib::Response &res, int status, const std::string &body);
    static void errorPage(httplib::Response &res, int status, const std::string &message);
    static void redirect(httplib::Response &res, const std::string &uri,
        const std::vector<std::pair<std::string, std::string>> &params);
    static void tokenError(
        httplib::Response &res, const std::string &error, const std::string &description);
    std::string idToken(const Grant &grant) const;
};

namespace {

// One value of a parameter; a repeated parameter counts as a malformed request.
std::optional<std::string> single(const httplib::Request &req, const char *name)
{
    // An absent parameter yields an empty string, so callers treat absent and empty alike; only a
    // repeat yields nullopt.
    const size_t count = req.get_param_value_count(name);
    if (count != 1)
        return count == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
    return req.get_param_value(name);
}

} // namespace

// The CSP's form-action allows this server and loopback listeners on any port, the forms' own
// target and the client redirects that follow a POST to /authorize.
void DevIdentityProvider::Impl::html(httplib::Response &res, int status, const std::string &body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Content-Security-Policy",
        "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none';"
        " form-action 'self' http://127.0.0.1:* http://localhost:*");
    res.set_content(body, "text/html; charset=utf-8");
}

void DevIdentityProvider::Impl::errorPage(
    httplib::Response &res, int status, const std::string &message)
{
    html(res, status,
        std::string("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<title>Sign-in error</title><style>")
            + kStyle + "</style></head><body><main><h1>Sign-in error</h1><p class=\"error\">"
            + htmlEscape(message) + "</p></main></body></html>");
}

void DevIdentityProvider::Impl::redirect(httplib::Response &res, const std::string &uri,
    const std::vector<std::pair<std::string, std::string>> &params)
{
    std::string location = uri;
    char separator = '?';
    for (const auto &[name, value] : params) {
        location += separator + name + "=" + percentEncode(value);
        separator = '&';
    }
    res.status = 302;
    res.set_header("Location", location);
    res.set_header("Cache-Control", "no-store");
}

// Every token error, invalid_client included, is answered with status 400.
void DevIdentityProvider::Impl::tokenError(
    httplib::Response &res, const std::string &error, const std::string &description)
{
    res.status = 400;
    res.set_header("Cache-Control", "no-store");
    res.set_content(
        json {{"error", error}, {"error_description", description}}.dump(), "application/json");
}

void DevIdentityProvider::Impl::routes()
{
    http.Get("/.well-known/openid-configuration",
        [this](const httplib::Request &, httplib::Response &res) { discovery(res); });
    // Serves the single signing key as a JWKS, cacheable for five minutes.
    http.Get("/jwks", [this](const httplib::Request &, httplib::Response &res) {
        std::string ignored;
        res.set_header("Cache-Control", "max-age=300");
        res.set_content(keySource->keysFor(kid, {}, &ignored)->toJwks().dump(), "application/json");
    });
    http.Get("/authorize",
        [this](const httplib::Request &req, httplib::Response &res) { authorizePage(req, res); });
    http.Post("/authorize",
        [this](const httplib::Request &req, httplib::Response &res) { authorizeSubmit(req, res); });
    http.Post(
        "/token", [this](const httplib::Request &req, httplib::Response &res) { token(req, res); });
}

void DevIdentityProvider::Impl::discovery(httplib::Response &res) const
{
    // The token endpoint's auth method follows whether a secret is configured, matching the check
    // in token.
    const json document = {
        {"issuer", issuer},
        {"authorization_endpoint", issuer + "/authorize"},
        {"token_endpoint", issuer + "/token"},
        {"jwks_uri", issuer + "/jwks"},
        {"response_types_supported", {"code"}},
        {"grant_types_supported", {"authorization_code"}},
        {"subject_types_supported", {"public"}},
        {"id_token_signing_alg_values_supported", {"RS256"}},
        {"code_challenge_methods_supported", {"S256"}},
        {"token_endpoint_auth_methods_supported",
            {clientSecret.empty() ? "none" : "client_secret_post"}},
        {"scopes_supported", {"openid", "email", "profile"}},
        {"claims_supported",
            {"iss", "aud", "sub", "iat", "exp", "email", "email_verified", "name", "picture",
                "nonce"}},
    };
    res.set_content(document.dump(), "application/json");
}

std::string DevIdentityProvider::Impl::page(
    const std::string &requestId, const DevAccount &typed, const std::string &error) const
{
    // Escaped once and reused in the main form and in each known-account form.
    const std::string request = htmlEscape(requestId);
    std::string body
        = std::string("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                      "<title>Sign in to Quorvina (development)</title><style>")
        + kStyle + "</style></head><body><main><h1>Sign in to Quorvina</h1>"
        + "<p class=\"note\">Development identity provider: whoever you enter is signed in, without"
          " a password. Only for trying the application on this computer.</p>";
    if (!error.empty())
        body += "<p class=\"error\">" + htmlEscape(error) + "</p>";
    body += "<form method=\"post\" action=\"/authorize\">"
            "<input type=\"hidden\" name=\"request\" value=\""
        + request
        + "\"><label>E-mail address<input type=\"email\" name=\"email\" required"
          " autocomplete=\"email\" value=\""
        + htmlEscape(typed.email)
        + "\"></label><label>Display name<input type=\"text\" name=\"name\" autocomplete=\"name\" "
          "value=\""
        + htmlEscape(typed.name)
        + "\"></label><label>Photo address (optional)<input type=\"url\" name=\"photo_url\" "
          "value=\""
        + htmlEscape(typed.picture)
        + "\"></label><div class=\"buttons\">"
          "<button type=\"submit\" name=\"action\" value=\"signin\">Sign in</button>"
          "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button>"
          "</div></form>";

    // Each known account becomes its own form posting the same request id with hidden fields, so
    // picking one goes through the same checks as typed input.
    std::vector<DevAccount> known;
    if (knownAccounts)
        known = knownAccounts();
    if (known.size() > kMaxKnownAccounts)
        known.resize(kMaxKnownAccounts);
    // Runs after the resize, so dropping empty e-mails can leave fewer than kMaxKnownAccounts.
    std::erase_if(known, [](const DevAccount &a) { return a.email.empty(); });
    if (!known.empty()) {
        body += "<h2>Or continue as</h2><ul>";
        for (const auto &account : known) {
            body += "<li><form method=\"post\" action=\"/authorize\">"
                    "<input type=\"hidden\" name=\"request\" value=\""
                + request + "\"><input type=\"hidden\" name=\"email\" value=\""
                + htmlEscape(account.email) + "\"><input type=\"hidden\" name=\"name\" value=\""
                + htmlEscape(account.name) + "\"><input type=\"hidden\" name=\"photo_url\" value=\""
                + htmlEscape(account.picture)
                + "\"><button type=\"submit\" name=\"action\" value=\"signin\">"
                + htmlEscape(account.name.empty() ? account.email : account.name) + "<span>"
                + htmlEscape(account.email) + "</span></button></form></li>";
        }
        body += "</ul>";
    }
    body += "</main></body></html>";
    return body;
}

void DevIdentityProvider::Impl::authorizePage(const httplib::Request &req, httplib::Response &res)
{
    // Until client_id and redirect_uri pass, errors are shown as a page instead of being
    // redirected to an address not yet checked.
    const auto clientIdParam = single(req, "client_id");
    const auto redirectUri = single(req, "redirect_uri");
    if (!clientIdParam || !redirectUri)
        return errorPage(res, 400, "The sign-in request repeats a parameter.");
    if (*clientIdParam != clientId)
        return errorPage(res, 400, "The sign-in request names an unknown client_id.");
    if (!isLoopbackRedirect(*redirectUri))
        return errorPage(res, 400,
            "The redirect_uri must be the application's loopback address,"
            " http://127.0.0.1:<port>/... or http://localhost:<port>/...");
    // An absent state becomes empty and is accepted; an empty state is not echoed back.
    const auto state = single(req, "state");
    if (!state || state->size() > 1024 || !printableAscii(*state))
        return errorPage(res, 400, "The sign-in request has an unusable state parameter.");

    // From here on the client is known and its redirect address safe: errors go back to it.
    const auto fail = [&](const std::string &error, const std::string &description) {
        std::vector<std::pair<std::string, std::string>> params {
            {"error", error}, {"error_description", description}};
        if (!state->empty())
            params.emplace_back("state", *state);
        redirect(res, *redirectUri, params);
    };
    const auto responseType = single(req, "response_type");
    const auto challenge = single(req, "code_challenge");
    const auto method = single(req, "code_challenge_method");
    const auto scope = single(req, "scope");
    const auto nonce = single(req, "nonce");
    if (!responseType || !challenge || !method || !scope || !nonce)
        return fail("invalid_request", "a parameter is repeated");
    if (*responseType != "code")
        return fail("unsupported_response_type", "only response_type=code is supported");
    if (challenge->empty() || *method != "S256")
        return fail(
            "invalid_request", "PKCE is required: code_challenge with code_challenge_method=S256");
    if (!isPkceString(*challenge))
        return fail("invalid_request", "code_challenge is not a base64url SHA-256 digest");
    // An empty scope is accepted; otherwise openid must be a space-separated word. Padding lets
    // the first or last word match: "openid email" becomes " openid email ", which contains "
    // openid ".
    if (!scope->empty() && (" " + *scope + " ").find(" openid ") == std::string::npos)
        return fail("invalid_scope", "the scope must include openid");
    // The nonce is optional; an empty one passes and is left out of the ID token.
    if (nonce->size() > 512 || !printableAscii(*nonce))
        return fail("invalid_request", "the nonce is not usable");

    // Names the Pending entry; it travels in the form's hidden request field.
    const std::string requestId = auth::randomToken(24);
    {
        std::lock_guard lock(mutex);
        // Pruning before the insert keeps the map within kMaxPending.
        prune(pending, kRequestLifetime);
        pending[requestId] = {*redirectUri, *state, *challenge, *nonce, Clock::now()};
    }
    // First rendering: no typed values and no error.
    html(res, 200, page(requestId, {}, {}));
}

void DevIdentityProvider::Impl::authorizeSubmit(const httplib::Request &req, httplib::Response &res)
{
    const auto requestId = single(req, "request");
    const auto action = single(req, "action");
    // Copied so it stays usable after the lock is released and even after the entry is erased.
    Pending request;
    {
        std::lock_guard lock(mutex);
        prune(pending, kRequestLifetime);
        // A missing or repeated request parameter is handled as an unknown id.
        const auto it = requestId ? pending.find(*requestId) : pending.end();
        if (it == pending.end())
            return errorPage(res, 400,
                "This sign-in request is unknown or has expired. Start again from the "
                "application.");
        request = it->second;
        // Cancel consumes the entry at once; sign-in keeps it until it succeeds, so a form with a
        // problem can be corrected and sent again.
        if (action && *action == "cancel")
            pending.erase(it);
    }
    const auto back = [&](std::vector<std::pair<std::string, std::string>> params) {
        if (!request.state.empty())
            params.emplace_back("state", request.state);
        redirect(res, request.redirectUri, params);
    };
    // An empty or absent action passes this check and, not being cancel, proceeds as sign-in.
    if (!action || (*action != "signin" && *action != "cancel" && !action->empty()))
        return errorPage(res, 400, "The form was submitted with an unknown action.");
    if (*action == "cancel")
        return back({{"error", "access_denied"},
            {"error_description", "the person cancelled the sign-in"}});

    DevAccount account;
    // A repeated field becomes empty: for e-mail that fails the check below, for name and photo it
    // means none.
    account.email = trim(single(req, "email").value_or(std::string()));
    account.name = trim(single(req, "name").value_or(std::string()));
    account.picture = trim(single(req, "photo_url").value_or(std::string()));
    std::string problem;
    // Requires 3 to 254 bytes, exactly one @ neither first nor last, none of the listed
    // characters, valid UTF-8 and no controls: "a@b" passes, "@b.c" fails.
    const size_t at = account.email.find('@');
    if (account.email.size() < 3 || account.email.size() > 254 || at == std::string::npos || at == 0
        || at + 1 == account.email.size() || account.email.find('@', at + 1) != std::string::npos
        || account.email.find_first_of(" \t\"<>()[],;:\\") != std::string::npos
        || !isValidUtf8(account.email) || hasControl(account.email))
        problem = "Enter an e-mail address such as ada@example.com.";
    else if (account.name.size() > 256 || !isValidUtf8(account.name) || hasControl(account.name))
        problem = "The display name is too long or has characters that cannot be used.";
    else if (!account.picture.empty()
        && (account.picture.size() > 2048 || !printableAscii(account.picture)
            || account.picture.find(' ') != std::string::npos
            || !(account.picture.rfind("https://", 0) == 0
                || account.picture.rfind("http://", 0) == 0)))
        problem = "The photo address must be an http:// or https:// address.";
    if (!problem.empty())
        return html(res, 400, page(*requestId, account, problem));

    const std::string code = auth::randomToken(32);
    {
        std::lock_guard lock(mutex);
        // Another submission for this id may have finished between the two locks; erase then
        // returns 0, so only the first sign-in yields a code.
        if (!pending.erase(*requestId))
            return errorPage(res, 400, "This sign-in request was already answered.");
        // Pruned before the insert, keeping codes within kMaxPending.
        prune(codes, kCodeLifetime);
        codes[code]
            = {request.redirectUri, request.challenge, request.nonce, account, Clock::now()};
    }
    // The code and any state go to the redirect address stored with the request.
    back({{"code", code}});
}

void DevIdentityProvider::Impl::token(const httplib::Request &req, httplib::Response &res)
{
    const auto grantType = single(req, "grant_type");
    const auto code = single(req, "code");
    const auto redirectUri = single(req, "redirect_uri");
    const auto client = single(req, "client_id");
    const auto verifier = single(req, "code_verifier");
    if (!grantType || !code || !redirectUri || !client || !verifier)
        return tokenError(res, "invalid_request", "a parameter is repeated");
    // Any request that presents a code uses it up, so nothing about it can be tried twice.
    std::optional<Grant> grant;
    // The code is taken out before any other check, so a request with a wrong grant type, client
    // or verifier still uses it up and the client must restart sign-in.
    if (!code->empty()) {
        std::lock_guard lock(mutex);
        prune(codes, kCodeLifetime);
        if (const auto it = codes.find(*code); it != codes.end()) {
            grant = std::move(it->second);
            codes.erase(it);
        }
    }
    // These checks run only after the code is consumed, and their order decides which error is
    // reported.
    if (*grantType != "authorization_code")
        return tokenError(
            res, "unsupported_grant_type", "only grant_type=authorization_code is supported");
    if (code->empty() || verifier->empty())
        return tokenError(res, "invalid_request", "code and code_verifier are required");
    if (*client != clientId)
        return tokenError(res, "invalid_client", "unknown client_id");
    const auto secret = single(req, "client_secret");
    // A secret is required only when one is configured, and is compared in constant time.
    if (!clientSecret.empty() && (!secret || !auth::constantTimeEqual(*secret, clientSecret)))
        return tokenError(res, "invalid_client", "client_secret is missing or wrong");
    if (!grant)
        return tokenError(res, "invalid_grant", "the code is unknown, already used or expired");
    if (*redirectUri != grant->redirectUri)
        return tokenError(
            res, "invalid_grant", "redirect_uri differs from the authorisation request's");
    // S256: the verifier must itself have PKCE form, and base64url of its SHA-256 must equal the
    // stored challenge.
    if (!isPkceString(*verifier)
        || !auth::constantTimeEqual(
            auth::base64UrlEncode(auth::sha256(*verifier)), grant->challenge))
        return tokenError(res, "invalid_grant", "code_verifier does not match the code_challenge");

    // Token responses must not be cached by browsers or proxies.
    res.set_header("Cache-Control", "no-store");
    res.set_header("Pragma", "no-cache");
    // The access token is random with a "dev." prefix and is stored nowhere here; the identity is
    // carried by id_token.
    res.set_content(json {{"id_token", idToken(*grant)},
                        {"access_token", "dev." + auth::randomToken(24)}, {"token_type", "Bearer"},
                        {"expires_in", kIdTokenSeconds}, {"scope", "openid email profile"}}
                        .dump(),
        "application/json");
}

std::string DevIdentityProvider::Impl::idToken(const Grant &grant) const
{
    // Wall-clock seconds for iat and exp, unlike the steady clock used for pruning.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // sub comes from the e-mail through subjectFor, so it stays the same across runs and keys;
    // email_verified is always true.
    json claims = {{"iss", issuer}, {"aud", clientId}, {"azp", clientId},
        {"sub", DevIdentityProvider::subjectFor(grant.account.email)},
        {"email", grant.account.email}, {"email_verified", true}, {"iat", now}, {"auth_time", now},
        {"exp", now + kIdTokenSeconds}};
    if (!grant.account.name.empty())
        claims["name"] = grant.account.name;
    if (!grant.account.picture.empty())
        claims["picture"] = grant.account.picture;
    // The nonce is echoed only when the authorisation request carried one.
    if (!grant.nonce.empty())
        claims["nonce"] = grant.nonce;
    const json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid}};
    // encodeJws gets the header, claims and a callback that signs the signing input with this
    // start's key.
    return auth::encodeJws(
        header, claims, [this](std::string_view input) { return key.signRs256(input); });
}

// --- lifetime
// --------------------------------------------------------------------------------------

namespace {

// An empty path gives a fresh key each start with nothing written; otherwise ownerOnlySecret reads
// the PEM, limited to 64 KiB, and is handed a generator for a new one.
std::optional<auth::RsaKey> signingKey(const std::filesystem::path &file, std::string *error)
{
    if (file.empty())
        return auth::RsaKey::generate();
    const auto pem = auth::ownerOnlySecret(
        file, "the development sign-in key", 64 * 1024,
        [] { return auth::RsaKey::generate().privateKeyPem(); }, error);
    if (!pem)
        return std::nullopt;
    auto key = auth::RsaKey::fromPrivateKeyPem(*pem);
    // A PEM that does not parse leaves error set and key empty, so start fails.
    if (!key)
        *error = "the development sign-in key " + file.string()
            + " is damaged: remove it, and a new one is made at the next start";
    return key;
}

} // namespace

std::unique_ptr<DevIdentityProvider> DevIdentityProvider::start(
    const DevIdentityOptions &options, std::string *error)
{
    // Accepts 127.x.x.x or localhost with a port; the octets are not range-checked. Port 0 passes
    // and means any free port.
    static const std::regex addressPattern(
        R"(^(127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}|localhost):([0-9]{1,5})$)");
    std::smatch match;
    if (!std::regex_match(options.address, match, addressPattern)
        || std::stoi(match[2].str()) > 65535) {
        *error = "the development identity provider serves only on loopback (127.x.x.x:PORT or"
                 " localhost:PORT), not "
            + options.address;
        return nullptr;
    }
    if (options.clientId.empty()) {
        *error = "the development identity provider needs a client ID";
        return nullptr;
    }
    std::unique_ptr<Impl> impl;
    // Key generation and parsing may throw; the exception turns into the error message.
    try {
        auto key = signingKey(options.keyFile, error);
        if (!key)
            return nullptr;
        impl = std::make_unique<Impl>(std::move(*key));
    } catch (const std::exception &e) {
        *error = std::string("development identity provider: ") + e.what();
        return nullptr;
    }
    impl->clientId = options.clientId;
    impl->clientSecret = options.clientSecret;
    impl->knownAccounts = options.knownAccounts;
    impl->kid = "dev-" + auth::randomToken(9);
    auth::KeySet keys;
    keys.add(impl->kid, impl->key);
    impl->keySource = std::make_shared<auth::StaticKeySource>(std::move(keys));

    const std::string host = match[1].str() == "localhost" ? "127.0.0.1" : match[1].str();
    const int requested = std::stoi(match[2].str());
    // Two worker threads, request bodies of at most 64 KiB and at most 20 requests per kept-alive
    // connection.
    impl->http.new_task_queue = [] { return new httplib::ThreadPool(2); };
    impl->http.set_payload_max_length(64 * 1024);
    impl->http.set_keep_alive_max_count(20);
    // Routes must be registered before the loop starts serving.
    impl->routes();
    const int port = requested == 0 ? impl->http.bind_to_any_port(host)
                                    : (impl->http.bind_to_port(host, requested) ? requested : -1);
    if (port <= 0) {
        *error = "the development identity provider cannot listen on " + options.address;
        return nullptr;
    }
    // Set before the listen thread starts, so handlers read it without the lock.
    impl->issuer = "http://" + host + ":" + std::to_string(port);
    // The Impl object keeps its address when ownership moves into DevIdentityProvider, so the
    // thread can hold a raw pointer.
    Impl *raw = impl.get();
    impl->thread = std::thread([raw] { raw->http.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor must not come earlier.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Polls every millisecond for at most five seconds.
    while (!raw->http.is_running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stopped and joined before impl is destroyed, so the thread never outlives the Impl it uses.
    if (!raw->http.is_running()) {
        raw->http.stop();
        raw->thread.join();
        *error = "the development identity provider did not start on " + options.address;
        return nullptr;
    }
    return std::unique_ptr<DevIdentityProvider>(new DevIdentityProvider(std::move(impl)));
}

DevIdentityProvider::DevIdentityProvider(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { }

// Stops the loop, then joins the listen thread before Impl goes away.
DevIdentityProvider::~DevIdentityProvider()
{
    impl_->http.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

const std::string &DevIdentityProvider::issuer() const
{
    return impl_->issuer;
}

std::shared_ptr<auth::KeySource> DevIdentityProvider::keys() const
{
    return impl_->keySource;
}

std::string DevIdentityProvider::subjectFor(std::string_view email)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string digest
        = auth::sha256("quorvina-dev-subject:" + lower(trim(std::string(email))));
    std::string subject = "dev-";
    for (size_t i = 0; i < 16; ++i) {
        subject += kHex[static_cast<unsigned char>(digest[i]) >> 4];
        subject += kHex[static_cast<unsigned char>(digest[i]) & 15];
    }
    return subject;
}

} // namespace quorvina::server::identity
