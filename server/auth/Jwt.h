#pragma once

// Compact JWS (header.payload.signature) for ID tokens and our own access tokens. Parsing checks
// only the form; what the header and claims must say is up to the caller.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvina::server::auth {

inline constexpr size_t kMaxTokenBytes = 16384;

struct Jws {
    nlohmann::json header; // an object
    nlohmann::json claims; // an object
    std::string signingInput; // "<header>.<payload>" as received
    std::string signature; // raw bytes
};

// On failure returns nothing and says why in `error`.
std::optional<Jws> parseJws(std::string_view token, std::string *error);

// `sign` turns the signing input into raw signature bytes.
std::string encodeJws(const nlohmann::json &header, const nlohmann::json &claims,
    const std::function<std::string(std::string_view)> &sign);

// A numeric claim ("exp", "iat") as whole seconds; nothing when absent or not a number.
std::optional<std::int64_t> numericClaim(const nlohmann::json &claims, const char *name);
// A string claim; nothing when absent or not a string.
std::optional<std::string> stringClaim(const nlohmann::json &claims, const char *name);

} // namespace quorvina::server::auth
