#pragma once

// An issuer's published signing keys (a JWKS document), and where they come from: fetched over
// HTTP(S) and cached, or held in memory for the development identity provider.

#include "server/auth/Crypto.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
    virtual ~KeySource() = default;
    // The keys as known now; null with `error` when none could be had.
    virtual std::shared_ptr<const KeySet> keys(std::string *error) = 0;
    // Asked after a token named a key id that keys() lacks: the issuer may have rotated.
    virtual std::shared_ptr<const KeySet> refreshed(std::string *error) { return keys(error); }
};

class StaticKeySource final : public KeySource {
public:
    explicit StaticKeySource(KeySet keys) : keys_(std::make_shared<const KeySet>(std::move(keys)))
    { }
    std::shared_ptr<const KeySet> keys(std::string *) override { return keys_; }

private:
    std::shared_ptr<const KeySet> keys_;
};

// Fetches the JWKS at an http:// or https:// address, keeps it for its Cache-Control max-age
// (within bounds), and fetches again early, at most once per `minRefetch`, when a token names
// an unknown key.
class HttpKeySource final : public KeySource {
public:
    explicit HttpKeySource(
        std::string url, std::chrono::seconds minRefetch = std::chrono::seconds(30));
    std::shared_ptr<const KeySet> keys(std::string *error) override;
    std::shared_ptr<const KeySet> refreshed(std::string *error) override;

private:
    std::shared_ptr<const KeySet> fetch(std::string *error);

    const std::string url_;
    const std::chrono::seconds minRefetch_;
    std::mutex mutex_;
    std::shared_ptr<const KeySet> cached_;
    std::chrono::steady_clock::time_point expires_ {};
    std::chrono::steady_clock::time_point lastFetch_ {};
};

} // namespace quorvina::server::auth
