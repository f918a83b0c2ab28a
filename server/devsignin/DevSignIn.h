#pragma once

// Plays the browser and the client against the development identity provider over HTTP:
// authorisation page, form, redirect, token endpoint; then the server's Auth service. The
// server's tests and the benchmark sign in through this.

#include "auth.pb.h"
#include "server/common/FormEncoding.h"

#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace quorvina::devsignin {

namespace v1 = ::quorvina::v1;
using server::FormFields;

struct HttpAnswer {
    int status = 0; // 0: no answer at all
    std::string body;
    std::string location;
    std::string contentType;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One HTTP/1.1 exchange over a plain socket. (cpp-httplib's client decodes the Location header,
// which hides exactly what the tests look at.) `base` is "http://127.0.0.1:<port>".
HttpAnswer httpExchange(const std::string &base, const std::string &method,
    const std::string &target, const std::string &body = {}, const std::string &contentType = {});
HttpAnswer httpGet(const std::string &base, const std::string &target);
HttpAnswer httpPost(const std::string &base, const std::string &target, const FormFields &fields);

// The value of a hidden input of the first form on a page.
std::optional<std::string> hiddenField(const std::string &html, const std::string &name);
// A query parameter of an address (the redirect's Location); nothing when absent.
std::optional<std::string> queryParam(const std::string &url, const std::string &name);

// A PKCE pair, the challenge computed with openssl's command line (base64url of SHA-256).
inline constexpr const char *kVerifier = "dBjftJeZ4CVP-mB92K9uhvmJ9Vg8gxYEU_xd8wvRHfE";
inline constexpr const char *kChallenge = "aXeuJxmZG0btx3UcsoUZspCCXzZ-Ueh_YEVXWfGXFec";
inline constexpr const char *kRedirect = "http://127.0.0.1:9/callback";
inline constexpr const char *kClientId = "quorvina-dev";

struct AuthorizeRequest {
    std::string clientId = kClientId;
    std::string redirectUri = kRedirect;
    std::string state = "state-1";
    std::string challenge = kChallenge;
    std::string method = "S256";
};

std::string authorizeTarget(const AuthorizeRequest &r);

struct DevAccountInput {
    std::string email;
    std::string name;
    std::string photo;
};

// Each step on the way to an authorisation code, so that a caller can say which one failed.
struct AuthorizationSteps {
    HttpAnswer page; // the sign-in form
    std::optional<std::string> requestId; // its hidden "request" field
    HttpAnswer submitted; // the form sent (status 0 when there was no form)
    std::optional<std::string> code; // from the redirect
};

// Opens the authorisation page and signs in as `account`, as the browser does.
AuthorizationSteps requestAuthorizationCode(const std::string &issuer,
    const DevAccountInput &account, const AuthorizeRequest &request = {});

HttpAnswer redeemCode(const std::string &issuer, const std::string &code,
    const std::string &verifier = kVerifier, const std::string &redirectUri = kRedirect,
    const std::string &clientId = kClientId);

// A context with a ten-second deadline, with the bearer token when there is one.
std::unique_ptr<grpc::ClientContext> authContext(const std::string &accessToken = {});

grpc::Status signInWithIdToken(const std::shared_ptr<grpc::Channel> &channel,
    const std::string &idToken, const std::string &providerAccessToken, v1::Session *session);

struct SignedIn {
    std::string accessToken; // empty on failure
    std::string uid;
};

// The whole flow for `account`; on failure an empty token and `error` set. `issuer` is
// "http://127.0.0.1:<port>" of the provider.
SignedIn devSignIn(const std::shared_ptr<grpc::Channel> &channel, const std::string &issuer,
    const DevAccountInput &account, const AuthorizeRequest &request, std::string *error);

} // namespace quorvina::devsignin
