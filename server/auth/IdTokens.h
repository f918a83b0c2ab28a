#pragma once

// Verification of OpenID Connect ID tokens (RS256) from the issuers this server trusts: Google
// when an OAuth client ID is configured, the OpenID Connect issuers the operator names, the
// development identity provider when it is on.

#include "server/auth/Keys.h"

#include <grpcpp/support/status.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvina::server::auth {

// Who the issuer says signed in. `provider` names the issuer stably (the development issuer's
// address changes with its port), so accounts map (provider, subject) to a uid.
struct VerifiedIdentity {
    std::string provider;
    std::string subject;
    std::string email; // empty unless the issuer vouches for it
    std::string name;
    std::string picture;
};

struct TrustedIssuer {
    std::vector<std::string> issuers; // accepted "iss" values
    std::string audience; // the client ID its tokens must be issued to
    std::string provider;
    std::shared_ptr<KeySource> keys;
};

inline constexpr const char *kGoogleProvider = "google";
inline constexpr const char *kDevelopmentProvider = "quorvina-dev";

// An OpenID Connect issuer the operator trusts, and the client ID its tokens must be issued to.
struct IssuerSetting {
    std::string issuer;
    std::string clientId;
};

inline constexpr const char *kGoogleIssuer = "https://accounts.google.com";

// The issuers to trust: Google when `googleClientId` is set (its keys at `googleKeysUrl`), then
// each of `oidc`, its keys found through its discovery document. Null with `error` naming the
// setting when one is unusable. Fetches nothing yet.
std::optional<std::vector<TrustedIssuer>> trustedIssuers(const std::string &googleClientId,
    const std::string &googleKeysUrl, const std::vector<IssuerSetting> &oidc, std::string *error);

class IdTokenVerifier {
public:
    explicit IdTokenVerifier(std::vector<TrustedIssuer> issuers,
        std::chrono::milliseconds keyWait = std::chrono::seconds(3))
        : issuers_(std::move(issuers)), keyWait_(keyWait)
    { }

    // UNAUTHENTICATED with the reason when the token is not acceptable; UNAVAILABLE when the
    // issuer's keys cannot be had within the key wait.
    grpc::Status verify(std::string_view token, std::chrono::system_clock::time_point now,
        VerifiedIdentity *identity) const;
    // Ends waits for keys at once (the server stops).
    void stop();

private:
    std::vector<TrustedIssuer> issuers_;
    std::chrono::milliseconds keyWait_;
};

} // namespace quorvina::server::auth
