#pragma once

// The development identity provider: an OpenID-style issuer on loopback that lets a person
// sign in as any account they type or pick, with properly signed ID tokens, so that the whole
// sign-in runs without Google. Authorisation code flow with PKCE (S256) only; redirects only to
// loopback addresses. Its RSA key lives in its key file, or in memory for one run.

#include "server/auth/Keys.h"

#include <filesystem>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvina::server::identity {

struct DevAccount {
    std::string email;
    std::string name;
    std::string picture;
};

struct DevIdentityOptions {
    std::string address = "127.0.0.1:0"; // loopback only; port 0 picks one
    std::string clientId; // the one client it serves, and the audience of its ID tokens
    // When set, the token endpoint also wants it (client_secret_post), as Google's does for
    // desktop applications.
    std::string clientSecret;
    // Accounts that signed in before, offered on the chooser page.
    std::function<std::vector<DevAccount>()> knownAccounts;
    // Where its signing key is kept, owner-only, so that a start does not wait for a new RSA
    // key; empty: a new key for this run.
    std::filesystem::path keyFile;
};

class DevIdentityProvider {
public:
    static std::unique_ptr<DevIdentityProvider> start(
        const DevIdentityOptions &options, std::string *error);
    ~DevIdentityProvider(); // stops serving

    DevIdentityProvider(const DevIdentityProvider &) = delete;
    DevIdentityProvider &operator=(const DevIdentityProvider &) = delete;

    // "http://127.0.0.1:<port>"
    const std::string &issuer() const;
    // Its published keys, for the auth service to trust without a round trip over HTTP.
    std::shared_ptr<auth::KeySource> keys() const;

    // The subject of an e-mail address: the same address (in any letter case) gives the same one.
    static std::string subjectFor(std::string_view email);

    struct Impl;

private:
    explicit DevIdentityProvider(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvina::server::identity
