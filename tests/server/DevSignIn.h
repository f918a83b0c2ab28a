#pragma once

// Plays the browser and the client against the development identity provider over HTTP:
// authorisation page, form, redirect, token endpoint; then the server's Auth service.

#include "auth.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace quorvina::testing {

namespace v1 = ::quorvina::v1;

using FormFields = std::vector<std::pair<std::string, std::string>>;

inline std::string percentEncode(const std::string &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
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

inline std::string formEncode(const FormFields &fields)
{
    std::string out;
    for (const auto &[name, value] : fields)
        out += (out.empty() ? "" : "&") + percentEncode(name) + "=" + percentEncode(value);
    return out;
}

inline std::string percentDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// A query parameter of an address (the redirect's Location); nothing when absent.
inline std::optional<std::string> queryParam(const std::string &url, const std::string &name)
{
    const size_t question = url.find('?');
    if (question == std::string::npos)
        return std::nullopt;
    std::string query = url.substr(question + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t equals = item.find('=');
        if (percentDecode(item.substr(0, equals)) == name)
            return equals == std::string::npos ? std::string()
                                               : percentDecode(item.substr(equals + 1));
        start = end + 1;
    }
    return std::nullopt;
}

struct HttpAnswer {
    int status = 0; // 0: no answer at all
    std::string body;
    std::string location;
    std::string contentType;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// `base` is "http://127.0.0.1:<port>".
inline HttpAnswer httpGet(const std::string &base, const std::string &target)
{
    httplib::Client client(base);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    HttpAnswer answer;
    if (auto response = client.Get(target)) {
        answer.status = response->status;
        answer.body = response->body;
        answer.location = response->get_header_value("Location");
        answer.contentType = response->get_header_value("Content-Type");
    }
    return answer;
}

inline HttpAnswer httpPost(
    const std::string &base, const std::string &target, const FormFields &fields)
{
    httplib::Client client(base);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    HttpAnswer answer;
    if (auto response
        = client.Post(target, formEncode(fields), "application/x-www-form-urlencoded")) {
        answer.status = response->status;
        answer.body = response->body;
        answer.location = response->get_header_value("Location");
        answer.contentType = response->get_header_value("Content-Type");
    }
    return answer;
}

// The value of a hidden input of the first form on a page.
inline std::optional<std::string> hiddenField(const std::string &html, const std::string &name)
{
    const std::regex pattern("<input type=\"hidden\" name=\"" + name + "\" value=\"([^\"]*)\"");
    std::smatch match;
    if (!std::regex_search(html, match, pattern))
        return std::nullopt;
    return match[1].str();
}

// A PKCE pair, the challenge computed with openssl's command line (base64url of SHA-256).
inline constexpr const char *kVerifier = "dBjftJeZ4CVP-mB92K9uhvmJ9Vg8gxYEU_xd8wvRHfE";
inline constexpr const char *kChallenge = "aXeuJxmZG0btx3UcsoUZspCCXzZ-Ueh_YEVXWfGXFec";
inline constexpr const char *kRedirect = "http://127.0.0.1:9/callback";

struct AuthorizeRequest {
    std::string clientId = "quorvina-dev";
    std::string redirectUri = kRedirect;
    std::string state = "state-1";
    std::string challenge = kChallenge;
    std::string method = "S256";
};

inline std::string authorizeTarget(const AuthorizeRequest &r)
{
    return "/authorize?"
        + formEncode({{"response_type", "code"}, {"client_id", r.clientId},
            {"redirect_uri", r.redirectUri}, {"state", r.state}, {"code_challenge", r.challenge},
            {"code_challenge_method", r.method}, {"scope", "openid email profile"}});
}

struct DevAccountInput {
    std::string email;
    std::string name;
    std::string photo;
};

// The authorisation code for `account`, as the browser gets it in the redirect; empty (with a
// test failure) when the page does not play along.
inline std::string devAuthorizationCode(
    const std::string &issuer, const DevAccountInput &account, const AuthorizeRequest &request = {})
{
    const HttpAnswer page = httpGet(issuer, authorizeTarget(request));
    EXPECT_EQ(page.status, 200) << page.body;
    const auto requestId = hiddenField(page.body, "request");
    EXPECT_TRUE(requestId) << page.body;
    if (!requestId)
        return {};
    const HttpAnswer submitted = httpPost(issuer, "/authorize",
        {{"request", *requestId}, {"email", account.email}, {"name", account.name},
            {"photo_url", account.photo}, {"action", "signin"}});
    EXPECT_EQ(submitted.status, 302) << submitted.body;
    const auto code = queryParam(submitted.location, "code");
    EXPECT_TRUE(code) << submitted.location;
    return code.value_or(std::string());
}

inline HttpAnswer redeemCode(const std::string &issuer, const std::string &code,
    const std::string &verifier = kVerifier, const std::string &redirectUri = kRedirect,
    const std::string &clientId = "quorvina-dev")
{
    return httpPost(issuer, "/token",
        {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirectUri},
            {"client_id", clientId}, {"code_verifier", verifier}});
}

inline std::string devIdToken(const std::string &issuer, const DevAccountInput &account)
{
    const HttpAnswer token = redeemCode(issuer, devAuthorizationCode(issuer, account));
    EXPECT_EQ(token.status, 200) << token.body;
    const auto json = token.json();
    if (!json.is_object() || !json.contains("id_token"))
        return {};
    return json["id_token"].get<std::string>();
}

inline std::unique_ptr<grpc::ClientContext> authContext(const std::string &accessToken = {})
{
    auto context = std::make_unique<grpc::ClientContext>();
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    if (!accessToken.empty())
        context->AddMetadata("authorization", "Bearer " + accessToken);
    return context;
}

inline grpc::Status signInWithIdToken(
    const std::shared_ptr<grpc::Channel> &channel, const std::string &idToken, v1::Session *session)
{
    v1::SignInWithIdTokenRequest request;
    request.set_id_token(idToken);
    request.set_access_token("provider-access-token");
    return v1::Auth::NewStub(channel)->SignInWithIdToken(authContext().get(), request, session);
}

} // namespace quorvina::testing
