/*
 * Turns JWKS documents into key sets and keeps an issuer's keys fresh on a background thread.
 * keysFor reads the cache under mutex_; when the cache is stale or lacks a key id, it sets wanted_
 * and waits on changed_ until its deadline. run waits for wanted_, honours the back-off in
 * retryAt_ and calls fetch with the lock released, then publishes the result, counts it in
 * attempts_ and wakes every waiter. stop ends both sides.
 */
#include "server/auth/Keys.h"

#include "server/Log.h"

#include <pthread.h>

#include <algorithm>
#include <regex>

namespace quorvina::server::auth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDefaultLifetime = std::chrono::hours(1);

std::chrono::seconds maxAge(const std::string &cacheControl)
{
    // Matches max-age at the start or after a comma or space, in any case, with at most nine
    // digits so stoll cannot overflow; "public, max-age=3600" gives 3600 s, and no match gives one
    // hour.
    static const std::regex pattern(R"((?:^|[,\s])max-age\s*=\s*(\d{1,9}))", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(cacheControl, match, pattern))
        return kDefaultLifetime;
    return std::chrono::seconds(std::stoll(match[1].str()));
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
    // Entries that are not RSA objects, lack a kid, name another use or algorithm, or whose
    // components RsaKey rejects are skipped silently, so a document without a usable key still
    // yields an empty set; a repeated kid keeps the later key.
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

RemoteKeySource::RemoteKeySource(RemoteKeyOptions options)
    : options_(std::move(options)), jwksUrl_(options_.jwksUrl)
{
    thread_ = std::thread([this] { run(); });
}

RemoteKeySource::~RemoteKeySource()
{
    stop();
    thread_.join();
}

void RemoteKeySource::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // cancel_ is the handle that fetch passes to httpGet, so a request under way ends too.
    cancel_.cancel();
}

std::string RemoteKeySource::source() const
{
    return options_.jwksUrl.empty() ? "issuer " + options_.issuer : options_.jwksUrl;
}

std::shared_ptr<const KeySet> RemoteKeySource::keysFor(
    const std::string &kid, Clock::time_point deadline, std::string *error)
{
    std::unique_lock lock(mutex_);
    const auto now = Clock::now();
    const bool fresh = cached_ && now < expires_;
    // A known key is returned at once even when stale; a stale set only asks the thread for a
    // refetch in the background.
    if (cached_ && cached_->find(kid)) {
        if (!fresh && !wanted_) {
            wanted_ = true;
            changed_.notify_all();
        }
        return cached_;
    }
    // Unknown key ids are the caller's to make up: they cost a fetch only now and then.
    if (cached_ && fresh && now - lastSuccess_ < options_.minRefetch)
        return cached_;
    if (!stopping_ && !wanted_) {
        wanted_ = true;
        changed_.notify_all();
    }
    const auto failure = [&] {
        if (stopping_)
            *error = "the server is shutting down";
        else if (!lastError_.empty())
            *error = lastError_ + "; trying again shortly";
        else
            *error = "the keys of " + source() + " are still being fetched; try again shortly";
        return cached_;
    };
    // After a failure, nothing is fetched before the back-off ends: no point in waiting for it.
    if (stopping_ || (!fetching_ && retryAt_ > deadline))
        return cached_ ? cached_ : failure();
    // Waits for enough finished attempts: with attempts_ at 5 and a fetch running, until is 7, so
    // if fetch 6 lacks the key the caller also waits for fetch 7. It stops early once an attempt
    // brings the key, or when a failure pushes the next try past the deadline.
    const std::uint64_t before = attempts_;
    // A fetch already under way may predate a rotation: if it lacks the key, wait for the next.
    const std::uint64_t until = before + (fetching_ ? 2 : 1);
    changed_.wait_until(lock, deadline, [&] {
        if (stopping_ || attempts_ >= until)
            return true;
        if (attempts_ == before)
            return false;
        return (cached_ && cached_->find(kid)) || (!fetching_ && retryAt_ > deadline);
    });
    if (cached_ && cached_->find(kid))
        return cached_;
    // With no keys at all, or while stopping, *error is set; a set that merely lacks the key comes
    // back without an error, and verify reports the missing key.
    if (!cached_ || stopping_)
        return failure();
    return cached_;
}

void RemoteKeySource::run()
{
    pthread_setname_np(pthread_self(), "quorvina-keys");
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || wanted_; });
        if (stopping_)
            return;
        // Inside a back-off the thread sleeps until retryAt_ and then loops, checking stopping_
        // and wanted_ again before fetching.
        if (Clock::now() < retryAt_) {
            changed_.wait_until(lock, retryAt_, [&] { return stopping_; });
            continue;
        }
        // wanted_ is cleared before the fetch, so a request arriving during it sets the flag again
        // and triggers one more fetch afterwards.
        wanted_ = false;
        fetching_ = true;
        lock.unlock();
        const auto started = Clock::now();
        std::chrono::seconds lifetime {0};
        std::string error;
        auto keys = fetch(&lifetime, &error);
        lock.lock();
        fetching_ = false;
        ++attempts_;
        const auto now = Clock::now();
        if (keys) {
            if (!lastError_.empty())
                logError("keys of " + source() + " fetched again");
            cached_ = std::move(keys);
            // Lifetime counts from when the fetch started, so time spent on the network is not
            // added to it.
            expires_ = started + lifetime;
            lastSuccess_ = started;
            lastError_.clear();
            backOff_ = std::chrono::milliseconds(0);
            retryAt_ = now;
        } else if (!stopping_) {
            // One line per episode, not one per attempt.
            if (lastError_.empty())
                logError(error + " (retrying with back-off)");
            lastError_ = std::move(error);
            // Back-off doubles from firstBackOff up to maxBackOff: with the defaults 1, 2, 4 … 32
            // s, then 60 s instead of 64. Nothing is recorded for a failure during stopping, and
            // cached keys are kept after failures.
            backOff_ = backOff_.count() == 0
                ? options_.firstBackOff
                : std::min<std::chrono::milliseconds>(backOff_ * 2, options_.maxBackOff);
            retryAt_ = now + backOff_;
        }
        changed_.notify_all();
    }
}

std::shared_ptr<const KeySet> RemoteKeySource::fetch(
    std::chrono::seconds *lifetime, std::string *error)
{
    // Returns a null JSON value with *error set on any failure; a parsed document is always an
    // object, so callers test is_null.
    const auto json = [&](const std::string &url, const char *what, HttpResult *result) {
        *result = httpGet(url, &cancel_);
        if (!result->error.empty()) {
            *error
                = std::string("cannot fetch the ") + what + " from " + url + ": " + result->error;
            return nlohmann::json();
        }
        if (result->status != 200) {
            *error = std::string("the ") + what + " at " + url + " answered HTTP "
                + std::to_string(result->status);
            return nlohmann::json();
        }
        auto document = nlohmann::json::parse(result->body, nullptr, false);
        if (document.is_discarded() || !document.is_object()) {
            *error = std::string("the ") + what + " at " + url + " is not a JSON object";
            return nlohmann::json();
        }
        return document;
    };
    HttpResult answer;
    if (jwksUrl_.empty()) {
        std::string base = options_.issuer;
        // One trailing slash is dropped before the well-known path is added, yet the document's
        // "issuer" must equal the configured issuer exactly.
        if (!base.empty() && base.back() == '/')
            base.pop_back();
        const std::string url = base + "/.well-known/openid-configuration";
        const auto discovery = json(url, "issuer's discovery document", &answer);
        if (discovery.is_null())
            return nullptr;
        const auto issuer = discovery.find("issuer");
        if (issuer == discovery.end() || !issuer->is_string()
            || issuer->get<std::string>() != options_.issuer) {
            *error = "the discovery document at " + url + " names another issuer than "
                + options_.issuer;
            return nullptr;
        }
        const auto jwks = discovery.find("jwks_uri");
        const std::string jwksUrl
            = jwks != discovery.end() && jwks->is_string() ? jwks->get<std::string>() : "";
        if (const auto problem = checkFetchUrl(jwksUrl); !problem.empty()) {
            *error = "the jwks_uri of the discovery document at " + url + " " + problem;
            return nullptr;
        }
        jwksUrl_ = jwksUrl;
    }
    // `answer` is reused, so after this fetch it holds the JWKS response, whose max-age is clamped
    // to the lifetime bounds: max-age=10 keeps the keys 60 s, no header one hour, and
    // max-age=999999 one day.
    const std::string url = jwksUrl_;
    const auto document = json(url, "issuer's keys", &answer);
    std::string problem;
    auto set = document.is_null() ? std::nullopt : KeySet::fromJwks(document, &problem);
    if (!set) {
        if (!document.is_null())
            *error = "the issuer's keys at " + url + " are not a JWKS document: " + problem;
        // The issuer may have moved them: look again next time.
        if (options_.jwksUrl.empty())
            jwksUrl_.clear();
        return nullptr;
    }
    *lifetime = std::clamp<std::chrono::seconds>(
        maxAge(answer.cacheControl), options_.minLifetime, options_.maxLifetime);
    return std::make_shared<const KeySet>(std::move(*set));
}

} // namespace quorvina::server::auth
