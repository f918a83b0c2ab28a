/*
 * Generates, inside the test process, a throwaway EC certificate authority and a localhost server
 * certificate signed by it, and hands them out as PEM text. newKey makes a P-256 key.
 * newCertificate fills in validity, subject, issuer and extensions before signing. The pem
 * overloads serialise through a memory BIO. TestCertificates::make chains these, signing the
 * server certificate with the authority's key, and writeTo puts the three PEM strings into files.
 * Each OpenSSL step is checked by check, which turns a failure into a std::runtime_error naming
 * that step.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace quorvina::testing {

namespace {

// Deleters, so that unique_ptr frees OpenSSL objects on every path, including when check throws
// partway through a certificate.
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("making a test certificate: ") + what);
}

Key newKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    // Both certificates go into the context so that value strings referring to them, such as
    // "hash" for the subject key identifier, can be worked out; the issuer is the certificate
    // itself when it is self-signed.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    check(X509_add_ext(certificate, extension, -1) == 1, "adding an extension");
    X509_EXTENSION_free(extension);
}

// Signed by `issuer` with `issuerKey`; self-signed when both are null.
Certificate newCertificate(const char *commonName, EVP_PKEY *key, long serial, X509 *issuer,
    EVP_PKEY *issuerKey, bool authority)
{
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    X509 *c = certificate.get();
    // Version field 2 is X.509 v3, the version that carries extensions.
    check(X509_set_version(c, 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from an hour before now until two days after.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 2 * 24 * 3600);
    check(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // In the self-signed case the certificate's own subject becomes its issuer name, so the CN
    // must already have been added above.
    X509 *signer = issuer ? issuer : c;
    check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
    if (authority) {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(c, signer, NID_ext_key_usage, "serverAuth");
        addExtension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    }
    // A null issuerKey means self-signed, so the certificate's own key signs it.
    check(X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return certificate;
}

std::string pem(X509 *certificate)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM");
    char *data = nullptr;
    // Points data at the BIO's buffer and returns its length; the string copies those bytes before
    // the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(size));
}

std::string pem(EVP_PKEY *key)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(size));
}

void writeFile(const std::filesystem::path &file, const std::string &content)
{
    // Truncates any earlier file; a missing directory or failed write leaves the stream bad, which
    // check turns into an exception.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    check(out.good(), "writing a file");
}

} // namespace

TestCertificates TestCertificates::make()
{
    // Serials keep rising across calls within one process: the first make uses 1 and 2, the next 3
    // and 4.
    static long serial = 1;
    const Key authorityKey = newKey();
    const Certificate authority = newCertificate(
        "Quorvina Test Authority", authorityKey.get(), serial++, nullptr, nullptr, true);
    const Key serverKey = newKey();
    const Certificate server = newCertificate(
        "localhost", serverKey.get(), serial++, authority.get(), authorityKey.get(), false);
    // Only the server's own certificate goes into serverChain; the authority is carried
    // separately.
    return {pem(authority.get()), pem(server.get()), pem(serverKey.get())};
}

void TestCertificates::writeTo(const std::filesystem::path &dir) const
{
    writeFile(dir / "ca.pem", authority);
    writeFile(dir / "server.pem", serverChain);
    writeFile(dir / "server-key.pem", serverKey);
}

} // namespace quorvina::testing
