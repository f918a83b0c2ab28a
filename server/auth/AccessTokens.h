#pragma once

// Our own short-lived access tokens: compact JWS, HS256 under a 32-byte key that the server
// creates in its data folder at first start (mode 0600) and never logs.

#include <grpcpp/support/status.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvina::server::auth {

struct AccessClaims {
    std::string uid;
    std::string session;
    std::string email; // the account's verified address, empty without one
    std::int64_t expiresAt = 0; // seconds since the Unix epoch
};

class AccessTokens {
public:
    // The longest an access token may last. Sign-out and deletion end a token's session at
    // once, but a copied token works until it expires: this bounds that. A token made to last
    // longer is refused even though it is signed.
    static constexpr std::chrono::seconds kMaxLifetime {3600};

    // Reads the key at `keyFile`, creating it when missing. Refuses a key file that others may
    // read or that is not a plain file of the right size.
    static std::unique_ptr<AccessTokens> open(
        const std::filesystem::path &keyFile, std::string *error);

    std::string mint(const AccessClaims &claims, std::chrono::system_clock::time_point now) const;
    // UNAUTHENTICATED with the reason when the token is not one of ours, has expired or was
    // made to last longer than kMaxLifetime.
    grpc::Status verify(std::string_view token, std::chrono::system_clock::time_point now,
        AccessClaims *claims) const;

private:
    explicit AccessTokens(std::string key) : key_(std::move(key)) { }
    struct Verified {
        AccessClaims claims;
        std::int64_t issuedAt = 0;
    };
    static constexpr size_t kMaxVerified = 4096;
    struct TokenHash {
        using is_transparent = void;
        size_t operator()(std::string_view token) const
        {
            return std::hash<std::string_view>()(token);
        }
    };

    std::string key_;
    mutable std::mutex verifiedMutex_;
    // Tokens whose signature and claims were checked, with what they claim.
    mutable std::unordered_map<std::string, Verified, TokenHash, std::equal_to<>> verified_;
};

} // namespace quorvina::server::auth
