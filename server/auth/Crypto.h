#pragma once

// The few cryptographic primitives that accounts and the development identity provider need,
// over OpenSSL 3: base64url, SHA-256, HMAC-SHA256, random bytes and RSA keys for RS256.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using EVP_PKEY = struct evp_pkey_st;

namespace quorvina::server::auth {

// Unpadded base64url, as JWS uses it.
std::string base64UrlEncode(std::string_view bytes);
// Strict: only the URL-safe alphabet, no padding, no whitespace, canonical trailing bits.
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string sha256(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view bytes);
// Compares in time independent of where the inputs differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

// From the operating system's CSPRNG; throws std::runtime_error if it fails.
std::string randomBytes(size_t count);
// Uniform over [A-Za-z0-9].
std::string randomAlphanumeric(size_t count);
// `count` random bytes, base64url-encoded.
std::string randomToken(size_t count);

class RsaKey {
public:
    // A new key pair; throws std::runtime_error on failure.
    static RsaKey generate(int bits = 2048);
    // The public key of a JWK's base64url "n" and "e"; null when they do not make a usable key
    // (moduli below 2048 bits are refused).
    static std::optional<RsaKey> fromComponents(std::string_view n, std::string_view e);
    // The key pair as PEM (PKCS #8), and back; null when the text is no RSA private key of at
    // least 2048 bits.
    std::string privateKeyPem() const;
    static std::optional<RsaKey> fromPrivateKeyPem(std::string_view pem);

    // Base64url "n" and "e" of the public key.
    std::string modulus() const;
    std::string exponent() const;

    std::string signRs256(std::string_view data) const; // needs the private key
    bool verifyRs256(std::string_view data, std::string_view signature) const;

private:
    explicit RsaKey(EVP_PKEY *key);
    std::shared_ptr<EVP_PKEY> key_;
};

} // namespace quorvina::server::auth
