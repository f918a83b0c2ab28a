/*
 * Builds the list of trusted issuers from settings and checks OpenID Connect ID tokens against it.
 * trustedIssuers validates each client ID and issuer, gives each one its own RemoteKeySource, and
 * fails on the first unusable or repeated setting. verify parses the token, picks the trusted
 * issuer that accepts its "iss", gets that issuer's keys within keyWait_ and checks the RS256
 * signature. It then checks audience, times and subject before filling the identity.
 */
#include "server/auth/IdTokens.h"

#include "server/auth/Http.h"
#include "server/auth/Jwt.h"
#include "server/documents/Paths.h"

#include <algorithm>

namespace quorvina::server::auth {

namespace {

using grpc::Status;
using grpc::StatusCode;

// Clocks of the issuer and of this machine disagree a little.
constexpr std::int64_t kLeewaySeconds = 60;
constexpr size_t kMaxClaimBytes = 2048;

Status rejected(const std::string &why)
{
    return Status(StatusCode::UNAUTHENTICATED, "ID token rejected: " + why);
}

// A printable quote of an untrusted value for an error message.
std::string quote(std::string_view text)
{
    std::string out = "\"";
    // Caps the quoted text at 80 bytes and turns control characters, DEL and double quotes into
    // '?', so an untrusted value cannot break the message; a 100-byte value prints its first 80
    // bytes followed by "...".
    for (const char c : text.substr(0, 80))
        out += (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == 0x7f) ? '?' : c;
    if (text.size() > 80)
        out += "...";
    return out + "\"";
}

bool emailVerified(const nlohmann::json &claims)
{
    // A missing flag counts as unverified, and a string counts only when it is exactly "true", so
    // "True" or "1" leave the email unvouched.
    const auto it = claims.find("email_verified");
    if (it == claims.end())
        return false;
    // Some issuers send the flag as a string.
    return (it->is_boolean() && it->get<bool>())
        || (it->is_string() && it->get<std::string>() == "true");
}

// A profile claim worth keeping: valid UTF-8, no control characters, not huge.
std::string profileClaim(const nlohmann::json &claims, const char *name)
{
    // A missing or non-string claim becomes "", and so does any value over kMaxClaimBytes, failing
    // the UTF-8 check or holding a control character or DEL; a bad profile field is dropped but
    // never rejects the token.
    auto value = stringClaim(claims, name).value_or(std::string());
    if (value.size() > kMaxClaimBytes || !isValidUtf8(value))
        return {};
    if (std::any_of(value.begin(), value.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return {};
    return value;
}

// A client ID goes into error messages and compares byte for byte: printable, no spaces.
bool usableClientId(const std::string &id)
{
    // Requires 1 to 256 bytes, each from '!' (0x21) to '~' (0x7e); a space, tab or any non-ASCII
    // byte fails.
    return !id.empty() && id.size() <= 256
        && std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

} // namespace

std::optional<std::vector<TrustedIssuer>> trustedIssuers(const std::string &googleClientId,
    const std::string &googleKeysUrl, const std::vector<IssuerSetting> &oidc, std::string *error)
{
    std::vector<TrustedIssuer> trusted;
    const auto google = [](const std::string &clientId, std::shared_ptr<KeySource> keys) {
        // Google's tokens name it with and without the scheme; accounts stay Google's either way.
        return TrustedIssuer {
            {kGoogleIssuer, "accounts.google.com"}, clientId, kGoogleProvider, std::move(keys)};
    };
    // An empty Google client ID leaves Google untrusted; when it is set, its keys come straight
    // from googleKeysUrl rather than through discovery.
    if (!googleClientId.empty()) {
        if (!usableClientId(googleClientId)) {
            *error = "the Google OAuth client ID " + quote(googleClientId)
                + " must be printable characters without spaces";
            return std::nullopt;
        }
        RemoteKeyOptions keys;
        keys.jwksUrl = googleKeysUrl;
        trusted.push_back(google(googleClientId, std::make_shared<RemoteKeySource>(keys)));
    }
    for (const auto &setting : oidc) {
        const std::string name = "OpenID issuer " + quote(setting.issuer);
        if (const auto problem = checkIssuerUrl(setting.issuer); !problem.empty()) {
            *error = name + " " + problem;
            return std::nullopt;
        }
        if (setting.clientId.empty()) {
            *error = name + " needs the client ID its tokens are issued to";
            return std::nullopt;
        }
        if (!usableClientId(setting.clientId)) {
            *error = name + ": the client ID " + quote(setting.clientId)
                + " must be printable characters without spaces";
            return std::nullopt;
        }
        const bool isGoogle = setting.issuer == kGoogleIssuer;
        // Compares the new issuer with every "iss" value accepted so far, so the same issuer
        // listed twice, or the Google issuer after a configured Google client ID, is refused;
        // verify would only ever use the first match.
        const bool twice = std::any_of(trusted.begin(), trusted.end(), [&](const auto &t) {
            return std::find(t.issuers.begin(), t.issuers.end(), setting.issuer) != t.issuers.end();
        });
        if (twice) {
            *error = name + " is configured twice";
            return std::nullopt;
        }
        RemoteKeyOptions keys;
        keys.issuer = setting.issuer;
        auto source = std::make_shared<RemoteKeySource>(keys);
        if (isGoogle)
            trusted.push_back(google(setting.clientId, std::move(source)));
        else
            // The issuer's own address names its accounts: (issuer, subject) stays one person.
            trusted.push_back(
                {{setting.issuer}, setting.clientId, setting.issuer, std::move(source)});
    }
    return trusted;
}

Status IdTokenVerifier::verify(std::string_view token, std::chrono::system_clock::time_point now,
    VerifiedIdentity *identity) const
{
    std::string problem;
    const auto jws = parseJws(token, &problem);
    if (!jws)
        return rejected(problem);

    // Only RS256 passes, so any other algorithm name is turned away before a key is looked up.
    const auto alg = stringClaim(jws->header, "alg");
    if (!alg)
        return rejected("its header names no algorithm");
    if (*alg != "RS256")
        return rejected("algorithm " + quote(*alg) + " is not accepted (only RS256)");
    if (jws->header.contains("crit"))
        return rejected("it has critical header extensions this server does not know");

    const auto iss = stringClaim(jws->claims, "iss");
    if (!iss)
        return rejected("it names no issuer");
    // The issuer comes from claims not yet verified, but it only chooses which key source to ask;
    // the token passes only if the signature verifies with a key of that issuer.
    const auto trusted
        = std::find_if(issuers_.begin(), issuers_.end(), [&](const TrustedIssuer &t) {
              return std::find(t.issuers.begin(), t.issuers.end(), *iss) != t.issuers.end();
          });
    if (trusted == issuers_.end())
        return rejected("issuer " + quote(*iss) + " is not trusted by this server");

    const auto kid = stringClaim(jws->header, "kid");
    if (!kid || kid->empty())
        return rejected("its header names no key id");
    // The key wait runs on the steady clock of KeySource; `now` serves only the time claims below.
    const auto keys = trusted->keys->keysFor(*kid, KeySource::Clock::now() + keyWait_, &problem);
    // Having no key set at all is reported as UNAVAILABLE so the client may retry; a set that
    // merely lacks the key id is the token's fault.
    if (!keys)
        return Status(StatusCode::UNAVAILABLE,
            "sign-in is unavailable: the keys of issuer " + quote(*iss)
                + " cannot be had: " + problem);
    const RsaKey *key = keys->find(*kid);
    if (!key)
        return rejected("key id " + quote(*kid) + " is not among the issuer's published keys");
    if (!key->verifyRs256(jws->signingInput, jws->signature))
        return rejected("its signature does not verify against the issuer's key");

    // From here on the claims are the issuer's own.
    const auto &claims = jws->claims;
    // A string "aud" must equal the client ID, and an array must contain it. An array of more than
    // one element also needs "azp" equal to it: aud ["x","y"] with client ID "x" and no azp is
    // rejected, while ["x"] alone passes. Any other type of aud rejects.
    const auto aud = claims.find("aud");
    bool forUs = false;
    if (aud != claims.end() && aud->is_string()) {
        forUs = aud->get<std::string>() == trusted->audience;
    } else if (aud != claims.end() && aud->is_array()) {
        forUs = std::any_of(aud->begin(), aud->end(), [&](const nlohmann::json &a) {
            return a.is_string() && a.get<std::string>() == trusted->audience;
        });
        // With several audiences, the party it was issued to must be us.
        if (const auto azp = stringClaim(claims, "azp");
            forUs && aud->size() > 1 && azp != trusted->audience)
            forUs = false;
    }
    if (!forUs)
        return rejected(
            "its audience is not this application's OAuth client ID " + quote(trusted->audience));

    // Expiry allows kLeewaySeconds of skew: with exp 1000 a token is accepted at second 1059 and
    // rejected at 1060 as expired 60 seconds ago.
    const std::int64_t seconds
        = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const auto exp = numericClaim(claims, "exp");
    if (!exp)
        return rejected("it has no expiry time");
    if (*exp + kLeewaySeconds <= seconds)
        return rejected("it expired " + std::to_string(seconds - *exp) + " seconds ago");
    const auto iat = numericClaim(claims, "iat");
    if (!iat)
        return rejected("it has no issue time");
    if (*iat > seconds + kLeewaySeconds)
        return rejected("it was issued in the future");
    if (const auto nbf = numericClaim(claims, "nbf"); nbf && *nbf > seconds + kLeewaySeconds)
        return rejected("it is not valid yet");

    const auto sub = stringClaim(claims, "sub");
    if (!sub || sub->empty() || sub->size() > 255)
        return rejected("it names no usable subject");

    // The identity is written only after every check has passed, so a rejection leaves the
    // caller's struct as it was; the email is kept only when the issuer marks it verified.
    identity->provider = trusted->provider;
    identity->subject = *sub;
    identity->email = emailVerified(claims) ? profileClaim(claims, "email") : std::string();
    identity->name = profileClaim(claims, "name");
    identity->picture = profileClaim(claims, "picture");
    return Status::OK;
}

void IdTokenVerifier::stop()
{
    for (auto &issuer : issuers_)
        issuer.keys->stop();
}

} // namespace quorvina::server::auth
