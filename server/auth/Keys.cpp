#include "server/auth/Keys.h"

#include "server/auth/Http.h"

#include <algorithm>
#include <regex>

namespace quorvina::server::auth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDefaultLifetime = std::chrono::hours(1);
constexpr auto kMinLifetime = std::chrono::minutes(1);
constexpr auto kMaxLifetime = std::chrono::hours(24);

std::chrono::seconds maxAge(const std::string &cacheControl)
{
    static const std::regex pattern(R"((?:^|[,\s])max-age\s*=\s*(\d{1,9}))", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(cacheControl, match, pattern))
        return kDefaultLifetime;
    const std::chrono::seconds age(std::stoll(match[1].str()));
    return std::clamp<std::chrono::seconds>(age, kMinLifetime, kMaxLifetime);
}

} // namespace

std::optional<KeySet> KeySet::fromJwks(const nlohmann::json &jwks, std::string *error)
{
    const auto keys = jwks.is_object() ? jwks.find("keys") : jwks.end();
    if (!jwks.is_object() || keys == jwks.end() || !keys->is_array()) {
        *error = "the key document has no \"keys\" array";
        return std::nullopt;
    }
    KeySet set;
    for (const auto &jwk : *keys) {
        if (!jwk.is_object())
            continue;
        const auto text = [&](const char *name) -> std::string {
            const auto it = jwk.find(name);
            return it != jwk.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        if (text("kty") != "RSA" || text("kid").empty())
            continue;
        if (const auto use = text("use"); !use.empty() && use != "sig")
            continue;
        if (const auto alg = text("alg"); !alg.empty() && alg != "RS256")
            continue;
        if (auto key = RsaKey::fromComponents(text("n"), text("e")))
            set.add(text("kid"), std::move(*key));
    }
    return set;
}

const RsaKey *KeySet::find(const std::string &kid) const
{
    const auto it = keys_.find(kid);
    return it == keys_.end() ? nullptr : &it->second;
}

nlohmann::json KeySet::toJwks() const
{
    nlohmann::json keys = nlohmann::json::array();
    for (const auto &[kid, key] : keys_)
        keys.push_back({{"kty", "RSA"}, {"use", "sig"}, {"alg", "RS256"}, {"kid", kid},
            {"n", key.modulus()}, {"e", key.exponent()}});
    return {{"keys", keys}};
}

HttpKeySource::HttpKeySource(std::string url, std::chrono::seconds minRefetch)
    : url_(std::move(url)), minRefetch_(minRefetch)
{ }

std::shared_ptr<const KeySet> HttpKeySource::keys(std::string *error)
{
    std::lock_guard lock(mutex_);
    if (cached_ && Clock::now() < expires_)
        return cached_;
    auto fresh = fetch(error);
    // An issuer that is briefly unreachable should not sign everyone out of new sessions.
    return fresh ? fresh : cached_;
}

std::shared_ptr<const KeySet> HttpKeySource::refreshed(std::string *error)
{
    std::lock_guard lock(mutex_);
    if (cached_ && Clock::now() - lastFetch_ < minRefetch_)
        return cached_;
    auto fresh = fetch(error);
    return fresh ? fresh : cached_;
}

std::shared_ptr<const KeySet> HttpKeySource::fetch(std::string *error)
{
    lastFetch_ = Clock::now();
    const HttpResult result = httpGet(url_);
    if (!result.error.empty()) {
        *error = "cannot fetch the issuer's keys from " + url_ + ": " + result.error;
        return nullptr;
    }
    if (result.status != 200) {
        *error = "the issuer's keys at " + url_ + " answered HTTP " + std::to_string(result.status);
        return nullptr;
    }
    const auto document = nlohmann::json::parse(result.body, nullptr, false);
    std::string problem;
    auto set = document.is_discarded() ? std::nullopt : KeySet::fromJwks(document, &problem);
    if (!set) {
        *error = "the issuer's keys at " + url_ + " are not a JWKS document"
            + (problem.empty() ? std::string() : ": " + problem);
        return nullptr;
    }
    cached_ = std::make_shared<const KeySet>(std::move(*set));
    expires_ = lastFetch_ + maxAge(result.cacheControl);
    return cached_;
}

} // namespace quorvina::server::auth
