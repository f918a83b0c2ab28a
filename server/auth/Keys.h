#pragma once

// An issuer's published signing keys (a JWKS document), and where they come from: fetched over
// HTTP(S) and cached, or held in memory for the development identity provider.

#include "server/auth/Crypto.h"
#include "server/auth/Http.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvina::server::auth {

class KeySet {
public:
    // The RSA signing keys of a JWKS document; keys of other types or uses are skipped. Fails
    // (with `error`) when the document is not a JWKS at all.
    static std::optional<KeySet> fromJwks(const nlohmann::json &jwks, std::string *error);

    void add(std::string kid, RsaKey key)
    {
        keys_.insert_or_assign(std::move(kid), std::move(key));
    }
    const RsaKey *find(const std::string &kid) const;
    nlohmann::json toJwks() const;
    bool empty() const { return keys_.empty(); }

private:
    std::map<std::string, RsaKey> keys_;
};

class KeySource {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~KeySource() = default;
    // The keys, to verify a token signed with key `kid`. When none are known yet, or `kid` is
    // not among them (the issuer may have rotated), waits until `deadline` at most for a fetch.
    // Null with `error` when no keys could be had.
    virtual std::shared_ptr<const KeySet> keysFor(
        const std::string &kid, Clock::time_point deadline, std::string *error)
        = 0;
    // Ends every wait and fetch at once; later calls fail.
    virtual void stop() { }
};

class StaticKeySource final : public KeySource {
public:
    explicit StaticKeySource(KeySet keys) : keys_(std::make_shared<const KeySet>(std::move(keys)))
    { }
    std::shared_ptr<const KeySet> keysFor(
        const std::string &, Clock::time_point, std::string *) override
    {
        return keys_;
    }

private:
    std::shared_ptr<const KeySet> keys_;
};

struct RemoteKeyOptions {
    // Either the JWKS address itself, or the issuer whose discovery document
    // (<issuer>/.well-known/openid-configuration) names it in "jwks_uri".
    std::string jwksUrl;
    std::string issuer;
    // A token naming an unknown key fetches again at most this often.
    std::chrono::seconds minRefetch {30};
    // Failed fetches are retried after 1, 2, 4, ... seconds, up to the maximum.
    std::chrono::milliseconds firstBackOff {1000};
    std::chrono::milliseconds maxBackOff {60000};
    // Bounds on the Cache-Control max-age the keys are kept for.
    std::chrono::seconds minLifetime {60};
    std::chrono::seconds maxLifetime {24 * 3600};
};

// Keys fetched over HTTP(S) on a thread of their own, so that no caller ever waits on the network
// for longer than its deadline, and a slow or failing issuer is asked again only after a
// back-off, not once per caller. Kept for their Cache-Control max-age; expired keys stay in use
// while newer ones are fetched.
class RemoteKeySource final : public KeySource {
public:
    explicit RemoteKeySource(RemoteKeyOptions options);
    ~RemoteKeySource() override;
    std::shared_ptr<const KeySet> keysFor(
        const std::string &kid, Clock::time_point deadline, std::string *error) override;
    void stop() override;

private:
    void run();
    std::shared_ptr<const KeySet> fetch(std::chrono::seconds *lifetime, std::string *error);
    std::string source() const;

    const RemoteKeyOptions options_;
    std::string jwksUrl_; // the fetch thread's own: found through discovery when not given
    HttpCancel cancel_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const KeySet> cached_;
    Clock::time_point expires_ {};
    Clock::time_point lastSuccess_ {};
    Clock::time_point retryAt_ {}; // no fetch starts before this
    std::chrono::milliseconds backOff_ {0};
    std::string lastError_;
    bool wanted_ = false;
    bool fetching_ = false;
    bool stopping_ = false;
    std::uint64_t attempts_ = 0; // fetches finished
    std::thread thread_;
};

} // namespace quorvina::server::auth
