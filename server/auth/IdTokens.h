#pragma once

// Verification of OpenID Connect ID tokens (RS256) from the issuers this server trusts: Google
// when an OAuth client ID is configured, the development identity provider when it is on.

#include "server/auth/Keys.h"

#include <grpcpp/support/status.h>

#include <chrono>
#include <memory>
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
    std::string provider;
    std::shared_ptr<KeySource> keys;
};

inline constexpr const char *kGoogleProvider = "google";
inline constexpr const char *kDevelopmentProvider = "quorvina-dev";

class IdTokenVerifier {
public:
    IdTokenVerifier(std::string audience, std::vector<TrustedIssuer> issuers)
        : audience_(std::move(audience)), issuers_(std::move(issuers))
    { }

    // UNAUTHENTICATED with the reason when the token is not acceptable; UNAVAILABLE when the
    // issuer's keys cannot be had.
    grpc::Status verify(std::string_view token, std::chrono::system_clock::time_point now,
        VerifiedIdentity *identity) const;

    const std::string &audience() const { return audience_; }

private:
    std::string audience_;
    std::vector<TrustedIssuer> issuers_;
};

} // namespace quorvina::server::auth
