/*
 * Implements the primitives declared alongside over OpenSSL 3: a hand-written unpadded base64url
 * codec, digests and HMAC through EVP, random values from RAND_bytes, and RSA keys held as a
 * shared EVP_PKEY. BIGNUMs and digest contexts sit in unique_ptrs with custom deleters, so early
 * returns and throws free them. Failures split by kind: generation, signing, hashing and
 * randomness throw std::runtime_error. Parsing of outside input (base64url, PEM, JWK components)
 * returns nullopt. Verification returns false after clearing OpenSSL's error queue.
 */
#include "server/auth/Crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quorvina::server::auth {

namespace {

// Index i holds the character for the 6-bit value i; decodeChar is its inverse, so the two must
// change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Any character outside the alphabet, '=' padding and whitespace included, gives -1, which makes
// base64UrlDecode fail.
int decodeChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

struct BnFree {
    void operator()(BIGNUM *bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads `bytes` as an unsigned big-endian integer.
Bn bignumOf(const std::string &bytes)
{
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.data()),
        static_cast<int>(bytes.size()), nullptr));
}

// Minimal big-endian bytes with no leading zeros; zero gives an empty string.
std::string bytesOf(const BIGNUM *bn)
{
    std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// EVP_PKEY_get_bn_param hands back a new BIGNUM; `owned` takes it, so it is freed after encoding
// and also if encoding throws.
std::string component(EVP_PKEY *key, const char *name)
{
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        throw std::runtime_error("cannot read an RSA key component");
    Bn owned(bn);
    return base64UrlEncode(bytesOf(bn));
}

} // namespace

std::string base64UrlEncode(std::string_view bytes)
{
    std::string out;
    // Upper bound of four characters per started group of three; the unpadded tail needs fewer.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each full three-byte group becomes four characters, 6 bits at a time from the top; e.g. the
    // bytes of "Man" give "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16)
            | (static_cast<unsigned char>(bytes[i + 1]) << 8)
            | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two leftover bytes give two or three characters with no '=' padding; e.g. the single
    // byte 'M' (0x4D) gives "TQ".
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16)
            | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    // A length of 4k+1 leaves a lone 6-bit character that cannot complete a byte; 4k+2 and 4k+3
    // end in one and two bytes.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = decodeChar(c);
        if (v < 0)
            return std::nullopt;
        // Unsigned shifts drop high bits on long input; only the low bits+8 bits (at most 14) are
        // ever read, and those stay intact.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // A byte is emitted once 8 bits have gathered, leaving 0, 2 or 4 bits; e.g. "TR" would
        // leave 0001 and be refused below.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // Leftover bits must be zero, so every byte string has exactly one encoding.
    if ((buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

std::string sha256(std::string_view bytes)
{
    // EVP_MAX_MD_SIZE fits any digest; the string is cut to the reported length, 32 bytes for
    // SHA-256.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<const char *>(digest.data()), length);
}

std::string hmacSha256(std::string_view key, std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac {};
    unsigned int length = 0;
    // HMAC signals failure with a null return, hence the pointer test rather than a comparison
    // with 1.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), mac.data(),
            &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<const char *>(mac.data()), length);
}

bool constantTimeEqual(std::string_view a, std::string_view b)
{
    // Inputs of different lengths return false with no byte comparison; CRYPTO_memcmp runs only
    // over equal lengths.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomBytes(size_t count)
{
    std::string out(count, '\0');
    // A count of zero returns an empty string without calling RAND_bytes.
    if (count > 0
        && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("the system's random number generator failed");
    return out;
}

std::string randomAlphanumeric(size_t count)
{
    static constexpr std::string_view kChars
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(count);
    // Each pass draws `count` fresh bytes and keeps those below 248, so a pass can fall short and
    // the loop repeats. E.g. byte 61 gives '9'; byte 250 is skipped.
    while (out.size() < count) {
        for (const char byte : randomBytes(count)) {
            const auto v = static_cast<unsigned char>(byte);
            // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
            if (v < 248 && out.size() < count)
                out += kChars[v % kChars.size()];
        }
    }
    return out;
}

std::string randomToken(size_t count)
{
    // count bytes become ceil(4*count/3) characters; 32 bytes give 43.
    return base64UrlEncode(randomBytes(count));
}

// --- RSA ---------------------------------------------------------------------------------------

RsaKey::RsaKey(EVP_PKEY *key) : key_(key, EVP_PKEY_free) { }

// The key holds both halves, so signRs256 works on it, unlike a key from fromComponents.
RsaKey RsaKey::generate(int bits)
{
    EVP_PKEY *key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (!key)
        throw std::runtime_error("RSA key generation failed");
    return RsaKey(key);
}

std::string RsaKey::privateKeyPem() const
{
    // Written unencrypted (no cipher, no pass phrase) into a memory BIO; fromPrivateKeyPem reads
    // the same text back.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio
        || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr)
            != 1)
        throw std::runtime_error("the RSA key could not be written");
    // `data` points into the BIO's buffer, so it is copied into the string before the BIO is
    // freed.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::optional<RsaKey> RsaKey::fromPrivateKeyPem(std::string_view pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio)
        return std::nullopt;
    // No pass phrase: an encrypted key is refused rather than asked for on a terminal.
    pem_password_cb *noPassphrase = [](char *, int, int, void *) { return 0; };
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr);
    if (!key)
        return std::nullopt;
    // No RsaKey owns the key yet, so a non-RSA key or one under 2048 bits is freed here.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) < 2048) {
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return RsaKey(key);
}

std::optional<RsaKey> RsaKey::fromComponents(std::string_view n, std::string_view e)
{
    const auto modulus = base64UrlDecode(n);
    const auto exponent = base64UrlDecode(e);
    // Empty strings decode to empty bytes and are refused before any BIGNUM is built.
    if (!modulus || !exponent || modulus->empty() || exponent->empty())
        return std::nullopt;
    const Bn bnN = bignumOf(*modulus), bnE = bignumOf(*exponent);
    // Passes moduli of 2048 to 8192 bits and odd exponents of at most 64 bits; bit counts skip
    // leading zero bytes.
    if (!bnN || !bnE || BN_num_bits(bnN.get()) < 2048 || BN_num_bits(bnN.get()) > 8192
        || !BN_is_odd(bnE.get()) || BN_num_bits(bnE.get()) > 64)
        return std::nullopt;

    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    if (!builder)
        return std::nullopt;
    OSSL_PARAM *params = nullptr;
    if (OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, bnN.get()) == 1
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, bnE.get()) == 1)
        params = OSSL_PARAM_BLD_to_param(builder);
    OSSL_PARAM_BLD_free(builder);
    if (!params)
        return std::nullopt;
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // Selection EVP_PKEY_PUBLIC_KEY builds a key from n and e only, so signRs256 on the result
    // throws.
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    // Any failed step leaves `key` null; the error queue is cleared as in verifyRs256.
    if (!key) {
        ERR_clear_error();
        return std::nullopt;
    }
    return RsaKey(key);
}

std::string RsaKey::modulus() const
{
    // Base64url output, so modulus() and exponent() feed straight back into fromComponents.
    return component(key_.get(), OSSL_PKEY_PARAM_RSA_N);
}

std::string RsaKey::exponent() const
{
    return component(key_.get(), OSSL_PKEY_PARAM_RSA_E);
}

std::string RsaKey::signRs256(std::string_view data) const
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // Two passes: the first, with no buffer, reports the largest signature length; the second
    // signs, then the string is cut to the length written.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length,
               reinterpret_cast<const unsigned char *>(data.data()), data.size())
            != 1)
        throw std::runtime_error("RS256 signing failed");
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
            reinterpret_cast<const unsigned char *>(data.data()), data.size())
        != 1)
        throw std::runtime_error("RS256 signing failed");
    signature.resize(length);
    return signature;
}

bool RsaKey::verifyRs256(std::string_view data, std::string_view signature) const
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Setup errors and a bad or wrongly sized signature all yield false; nothing here throws.
    const bool ok = ctx
        && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1
        && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()),
               signature.size(), reinterpret_cast<const unsigned char *>(data.data()), data.size())
            == 1;
    // A failed check leaves entries on this thread's error queue, which TLS code reads later.
    if (!ok)
        ERR_clear_error();
    return ok;
}

} // namespace quorvina::server::auth
