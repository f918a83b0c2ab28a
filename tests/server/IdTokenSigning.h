#pragma once

// What a test issuer needs to publish its keys and sign ID tokens with them.

#include "server/auth/Crypto.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvina::testing {

inline nlohmann::json jwk(const server::auth::RsaKey &key, const std::string &kid)
{
    return {{"kty", "RSA"}, {"alg", "RS256"}, {"use", "sig"}, {"kid", kid}, {"n", key.modulus()},
        {"e", key.exponent()}};
}

inline std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A compact JWS; without a signer its signature part is empty.
inline std::string token(
    const nlohmann::json &header, const nlohmann::json &claims, const server::auth::RsaKey *signer)
{
    using server::auth::base64UrlEncode;
    const std::string input = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
    return input + "." + (signer ? base64UrlEncode(signer->signRs256(input)) : "");
}

} // namespace quorvina::testing
