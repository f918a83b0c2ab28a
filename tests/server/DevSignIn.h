#pragma once

// Plays the browser and the client against the development identity provider over HTTP:
// authorisation page, form, redirect, token endpoint; then the server's Auth service.

#include "auth.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// One HTTP/1.1 exchange over a plain socket. (cpp-httplib's client decodes the Location header,
// which hides exactly what these tests look at.) `base` is "http://127.0.0.1:<port>".
inline HttpAnswer httpExchange(const std::string &base, const std::string &method,
    const std::string &target, const std::string &body = {}, const std::string &contentType = {})
{
    HttpAnswer answer;
    const int port = std::stoi(base.substr(base.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return answer;
    }
    std::string request = method + " " + target
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
    if (!contentType.empty())
        request += "Content-Type: " + contentType + "\r\n";
    if (method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        reply.append(chunk, static_cast<size_t>(n));
    ::close(fd);

    const size_t headersEnd = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || headersEnd == std::string::npos)
        return answer;
    answer.status = std::stoi(reply.substr(9, 3));
    answer.body = reply.substr(headersEnd + 4);
    size_t line = reply.find("\r\n") + 2;
    while (line < headersEnd) {
        const size_t next = reply.find("\r\n", line);
        const std::string header = reply.substr(line, next - line);
        const size_t colon = header.find(':');
        std::string name = header.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
            [](unsigned char c) { return std::tolower(c); });
        std::string value = colon == std::string::npos ? std::string() : header.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "location")
            answer.location = value;
        else if (name == "content-type")
            answer.contentType = value;
        line = next + 2;
    }
    return answer;
}

inline HttpAnswer httpGet(const std::string &base, const std::string &target)
{
    return httpExchange(base, "GET", target);
}

inline HttpAnswer httpPost(
    const std::string &base, const std::string &target, const FormFields &fields)
{
    return httpExchange(
        base, "POST", target, formEncode(fields), "application/x-www-form-urlencoded");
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
