#include "server/auth/AccessTokens.h"

#include "server/auth/Crypto.h"
#include "server/auth/Jwt.h"
#include "server/auth/KeyFile.h"

namespace quorvina::server::auth {

namespace {

using grpc::Status;
using grpc::StatusCode;

constexpr size_t kKeyBytes = 32;
constexpr const char *kIssuer = "quorvina-server";

} // namespace

std::unique_ptr<AccessTokens> AccessTokens::open(
    const std::filesystem::path &keyFile, std::string *error)
{
    auto key = ownerOnlySecret(
        keyFile, "the server key", kKeyBytes, [] { return randomBytes(kKeyBytes); }, error);
    if (!key)
        return nullptr;
    if (key->size() != kKeyBytes) {
        *error = "the server key " + keyFile.string() + " is damaged (wrong size)";
        return nullptr;
    }
    return std::unique_ptr<AccessTokens>(new AccessTokens(std::move(*key)));
}

std::string AccessTokens::mint(
    const AccessClaims &claims, std::chrono::system_clock::time_point now) const
{
    const std::int64_t issuedAt
        = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "at+jwt"}};
    const nlohmann::json body = {{"iss", kIssuer}, {"sub", claims.uid}, {"sid", claims.session},
        {"email", claims.email}, {"iat", issuedAt}, {"exp", claims.expiresAt}};
    return encodeJws(header, body, [&](std::string_view input) { return hmacSha256(key_, input); });
}

Status AccessTokens::verify(
    std::string_view token, std::chrono::system_clock::time_point now, AccessClaims *claims) const
{
    const std::int64_t seconds
        = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Every call carries its token: a token already checked skips the signature and the
    // parsing (the key is the whole token, so its bytes are the ones checked); its times are
    // checked again at every call.
    const auto timely = [&](const Verified &verified) {
        // One second more for the expiry's rounding up; a token issued "later" would last longer.
        if (verified.issuedAt < 0 || verified.issuedAt > seconds + 1
            || verified.claims.expiresAt - verified.issuedAt > kMaxLifetime.count() + 1)
            return Status(StatusCode::UNAUTHENTICATED,
                "the access token is made to last longer than this server allows; sign in again");
        if (verified.claims.expiresAt <= seconds)
            return Status(
                StatusCode::UNAUTHENTICATED, "the access token has expired; refresh the session");
        *claims = verified.claims;
        return Status::OK;
    };
    {
        std::lock_guard lock(verifiedMutex_);
        if (const auto it = verified_.find(token); it != verified_.end())
            return timely(it->second);
    }

    std::string problem;
    const auto jws = parseJws(token, &problem);
    if (!jws || stringClaim(jws->header, "alg") != "HS256"
        || !constantTimeEqual(jws->signature, hmacSha256(key_, jws->signingInput)))
        return Status(StatusCode::UNAUTHENTICATED, "the access token is not valid; sign in again");
    const auto uid = stringClaim(jws->claims, "sub");
    const auto session = stringClaim(jws->claims, "sid");
    const auto exp = numericClaim(jws->claims, "exp");
    const auto iat = numericClaim(jws->claims, "iat");
    if (stringClaim(jws->claims, "iss") != kIssuer || !uid || uid->empty() || !session || !exp
        || !iat)
        return Status(StatusCode::UNAUTHENTICATED, "the access token is not valid; sign in again");
    Verified verified;
    verified.claims.uid = *uid;
    verified.claims.session = *session;
    // The rules compare the user document's address with it; a token without one claims none.
    verified.claims.email = stringClaim(jws->claims, "email").value_or(std::string());
    verified.claims.expiresAt = *exp;
    verified.issuedAt = *iat;
    Status status = timely(verified);
    if (status.ok()) {
        std::lock_guard lock(verifiedMutex_);
        // Tokens live an hour at most: a full table is mostly of expired ones.
        if (verified_.size() >= kMaxVerified)
            verified_.clear();
        verified_.emplace(std::string(token), std::move(verified));
    }
    return status;
}

} // namespace quorvina::server::auth
