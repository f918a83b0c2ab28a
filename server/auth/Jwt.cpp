/*
 * Splits a compact JWS into its decoded header, its claims and its raw signature, builds one from
 * JSON and a signing function, and reads typed claims. parseJws checks only the form, and
 * decodePart does the base64url and JSON-object checks for the first two parts.
 */
#include "server/auth/Jwt.h"

#include "server/auth/Crypto.h"

#include <cmath>
#include <cstdint>

namespace quorvina::server::auth {

namespace {

std::optional<nlohmann::json> decodePart(
    std::string_view part, const char *what, std::string *error)
{
    const auto bytes = base64UrlDecode(part);
    if (!bytes) {
        *error = std::string("its ") + what + " is not base64url";
        return std::nullopt;
    }
    // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing; arrays
    // and scalars are refused as well.
    nlohmann::json value = nlohmann::json::parse(*bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        *error = std::string("its ") + what + " is not a JSON object";
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<Jws> parseJws(std::string_view token, std::string *error)
{
    if (token.empty()) {
        *error = "the token is empty";
        return std::nullopt;
    }
    if (token.size() > kMaxTokenBytes) {
        *error = "the token is too long";
        return std::nullopt;
    }
    const size_t first = token.find('.');
    const size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
    // Exactly two dots are required: "a.b.c" gives first 1 and second 3, while "a.b" finds no
    // second dot and "a.b.c.d" finds a third.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        *error = "it is not a compact JWS (three dot-separated parts)";
        return std::nullopt;
    }
    Jws jws;
    auto header = decodePart(token.substr(0, first), "header", error);
    if (!header)
        return std::nullopt;
    auto claims = decodePart(token.substr(first + 1, second - first - 1), "payload", error);
    if (!claims)
        return std::nullopt;
    auto signature = base64UrlDecode(token.substr(second + 1));
    if (!signature) {
        *error = "its signature is not base64url";
        return std::nullopt;
    }
    jws.header = std::move(*header);
    jws.claims = std::move(*claims);
    // The signing input is kept as received, not re-encoded, because the signature covers those
    // exact bytes.
    jws.signingInput = std::string(token.substr(0, second));
    jws.signature = std::move(*signature);
    return jws;
}

std::string encodeJws(const nlohmann::json &header, const nlohmann::json &claims,
    const std::function<std::string(std::string_view)> &sign)
{
    // Header and claims are serialized compactly, and `sign` receives the base64url
    // "<header>.<payload>".
    std::string input = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
    const std::string signature = sign(input);
    return input + "." + base64UrlEncode(signature);
}

std::optional<std::int64_t> numericClaim(const nlohmann::json &claims, const char *name)
{
    const auto it = claims.find(name);
    if (it == claims.end())
        return std::nullopt;
    // Unsigned values are tested first because the JSON library also reports them as integers;
    // above INT64_MAX they give nothing.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    // Fractional times are floored, so 1.7 gives 1 and -1.5 gives -2; the ±9e15 bound keeps the
    // conversion in range.
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (!std::isfinite(v) || v > 9.0e15 || v < -9.0e15)
            return std::nullopt;
        return static_cast<std::int64_t>(std::floor(v));
    }
    return std::nullopt;
}

std::optional<std::string> stringClaim(const nlohmann::json &claims, const char *name)
{
    const auto it = claims.find(name);
    if (it == claims.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace quorvina::server::auth
