/*
 * Runs the development identity provider's browser-style sign-in over plain HTTP, then trades the
 * ID token it issues for a server session over gRPC. httpExchange() does one raw HTTP/1.1 exchange
 * on loopback; requestAuthorizationCode() fetches the authorize page, reads its hidden request
 * field, posts the account and reads the code from the redirect's Location; redeemCode() posts
 * that code to /token. devSignIn() chains these steps with signInWithIdToken(), and at the first
 * failed step sets *error and returns an empty SignedIn.
 */
#include "server/devsignin/DevSignIn.h"

#include "auth.grpc.pb.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <regex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvina::devsignin {

using server::formEncode;
using server::percentDecode;

HttpAnswer httpExchange(const std::string &base, const std::string &method,
    const std::string &target, const std::string &body, const std::string &contentType)
{
    HttpAnswer answer;
    const int port = std::stoi(base.substr(base.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The 10-second receive timeout bounds a read from a provider that stalls.
    timeval timeout {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return answer;
    }
    // "Connection: close" lets the reply be read until the peer closes.
    std::string request = method + " " + target
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
    if (!contentType.empty())
        request += "Content-Type: " + contentType + "\r\n";
    // Content-Length is sent only for POST.
    if (method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    // send() may write only part, so it loops; MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE.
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
    // The reply must begin with "HTTP/1.1 " and have a blank line; characters 9 to 11 are the
    // code, e.g. 302 in "HTTP/1.1 302 Found".
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || headersEnd == std::string::npos)
        return answer;
    answer.status = std::stoi(reply.substr(9, 3));
    answer.body = reply.substr(headersEnd + 4);
    // Header lines start after the status line and stop at the blank line.
    size_t line = reply.find("\r\n") + 2;
    while (line < headersEnd) {
        const size_t next = reply.find("\r\n", line);
        const std::string header = reply.substr(line, next - line);
        const size_t colon = header.find(':');
        std::string name = header.substr(0, colon);
        // Names are lowercased so that Location and Content-Type match in any case.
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

HttpAnswer httpGet(const std::string &base, const std::string &target)
{
    return httpExchange(base, "GET", target);
}

HttpAnswer httpPost(const std::string &base, const std::string &target, const FormFields &fields)
{
    return httpExchange(
        base, "POST", target, formEncode(fields), "application/x-www-form-urlencoded");
}

std::optional<std::string> hiddenField(const std::string &html, const std::string &name)
{
    // Matches only this exact attribute order and quoting, and returns the first match; name is
    // put into the pattern as regex text.
    const std::regex pattern("<input type=\"hidden\" name=\"" + name + "\" value=\"([^\"]*)\"");
    std::smatch match;
    if (!std::regex_search(html, match, pattern))
        return std::nullopt;
    return match[1].str();
}

// Both sides are percent-decoded, e.g. "cb?state=x&code=a%2Fb" with name "code" gives "a/b"; an
// item without '=' gives "", and a URL without '?' gives nullopt.
std::optional<std::string> queryParam(const std::string &url, const std::string &name)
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

std::string authorizeTarget(const AuthorizeRequest &r)
{
    return "/authorize?"
        + formEncode({{"response_type", "code"}, {"client_id", r.clientId},
            {"redirect_uri", r.redirectUri}, {"state", r.state}, {"code_challenge", r.challenge},
            {"code_challenge_method", r.method}, {"scope", "openid email profile"}});
}

// Steps are returned partly filled, so the caller can tell which step failed.
AuthorizationSteps requestAuthorizationCode(
    const std::string &issuer, const DevAccountInput &account, const AuthorizeRequest &request)
{
    AuthorizationSteps steps;
    steps.page = httpGet(issuer, authorizeTarget(request));
    steps.requestId = hiddenField(steps.page.body, "request");
    if (!steps.requestId)
        return steps;
    steps.submitted = httpPost(issuer, "/authorize",
        {{"request", *steps.requestId}, {"email", account.email}, {"name", account.name},
            {"photo_url", account.photo}, {"action", "signin"}});
    steps.code = queryParam(steps.submitted.location, "code");
    return steps;
}

HttpAnswer redeemCode(const std::string &issuer, const std::string &code,
    const std::string &verifier, const std::string &redirectUri, const std::string &clientId)
{
    return httpPost(issuer, "/token",
        {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirectUri},
            {"client_id", clientId}, {"code_verifier", verifier}});
}

std::unique_ptr<grpc::ClientContext> authContext(const std::string &accessToken)
{
    auto context = std::make_unique<grpc::ClientContext>();
    // Every call gets a 10-second deadline; the bearer header is added only for a non-empty token.
    context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    if (!accessToken.empty())
        context->AddMetadata("authorization", "Bearer " + accessToken);
    return context;
}

grpc::Status signInWithIdToken(const std::shared_ptr<grpc::Channel> &channel,
    const std::string &idToken, const std::string &providerAccessToken, v1::Session *session)
{
    v1::SignInWithIdTokenRequest request;
    request.set_id_token(idToken);
    if (!providerAccessToken.empty())
        request.set_access_token(providerAccessToken);
    // The temporary context lives until the end of this full expression, so it outlasts the
    // blocking call.
    return v1::Auth::NewStub(channel)->SignInWithIdToken(authContext().get(), request, session);
}

SignedIn devSignIn(const std::shared_ptr<grpc::Channel> &channel, const std::string &issuer,
    const DevAccountInput &account, const AuthorizeRequest &request, std::string *error)
{
    const AuthorizationSteps steps = requestAuthorizationCode(issuer, account, request);
    // The form page must answer 200 and carry the hidden request field.
    if (steps.page.status != 200 || !steps.requestId) {
        *error = "the development identity provider showed no sign-in form";
        return {};
    }
    if (!steps.code || steps.code->empty()) {
        *error = "the development identity provider gave no authorisation code";
        return {};
    }
    // The token response must be a JSON object whose id_token is a string.
    const nlohmann::json json = redeemCode(issuer, *steps.code).json();
    if (!json.is_object() || !json.contains("id_token") || !json["id_token"].is_string()) {
        *error = "the development identity provider gave no ID token";
        return {};
    }
    v1::Session session;
    // No provider access token is passed, so the request leaves that field unset.
    const grpc::Status status
        = signInWithIdToken(channel, json["id_token"].get<std::string>(), {}, &session);
    if (!status.ok()) {
        *error = "sign-in failed: " + status.error_message();
        return {};
    }
    return {session.access_token(), session.account().uid()};
}

} // namespace quorvina::devsignin
