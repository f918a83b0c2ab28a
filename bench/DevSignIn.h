#pragma once

// Signs in through the server's development identity provider, as a browser and the client do
// (authorisation page, form, redirect, token endpoint, then the Auth service), so that the
// benchmark's calls carry a real access token.

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

namespace quorvina::bench {

struct SignedIn {
    std::string accessToken; // empty on failure
    std::string uid;
};

// A session for `email`; on failure an empty token and `error` set. `issuer` is
// "http://127.0.0.1:<port>" of the provider.
SignedIn devSignIn(const std::shared_ptr<grpc::Channel> &channel, const std::string &issuer,
    const std::string &email, std::string *error);

} // namespace quorvina::bench
