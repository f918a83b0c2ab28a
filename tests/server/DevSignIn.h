#pragma once

// The development sign-in flow (server/devsignin) with each step checked as a test expectation.

#include "auth.grpc.pb.h"
#include "server/devsignin/DevSignIn.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvina::testing {

namespace v1 = ::quorvina::v1;

using devsignin::authContext;
using devsignin::AuthorizeRequest;
using devsignin::authorizeTarget;
using devsignin::DevAccountInput;
using devsignin::hiddenField;
using devsignin::HttpAnswer;
using devsignin::httpExchange;
using devsignin::httpGet;
using devsignin::httpPost;
using devsignin::kChallenge;
using devsignin::kRedirect;
using devsignin::kVerifier;
using devsignin::queryParam;
using devsignin::redeemCode;
using server::formEncode;
using server::FormFields;
using server::percentDecode;
using server::percentEncode;

// The authorisation code for `account`, as the browser gets it in the redirect; empty (with a
// test failure) when the page does not play along.
inline std::string devAuthorizationCode(
    const std::string &issuer, const DevAccountInput &account, const AuthorizeRequest &request = {})
{
    const auto steps = devsignin::requestAuthorizationCode(issuer, account, request);
    EXPECT_EQ(steps.page.status, 200) << steps.page.body;
    EXPECT_TRUE(steps.requestId) << steps.page.body;
    if (!steps.requestId)
        return {};
    EXPECT_EQ(steps.submitted.status, 302) << steps.submitted.body;
    EXPECT_TRUE(steps.code) << steps.submitted.location;
    return steps.code.value_or(std::string());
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

inline grpc::Status signInWithIdToken(
    const std::shared_ptr<grpc::Channel> &channel, const std::string &idToken, v1::Session *session)
{
    return devsignin::signInWithIdToken(channel, idToken, "provider-access-token", session);
}

} // namespace quorvina::testing
