/*
 * Turns the listen-address option into a host, port and loopback flag, and into gRPC server
 * credentials: TLS from PEM files whose key must match the first certificate, or plain text when
 * the host is loopback or plain text is allowed. listenCredentials calls parseListenAddress and
 * then loadTlsFiles, and each reports its reason through the caller's error string. bindFailure
 * stands apart: after a failed start it binds a throwaway socket itself to turn the operating
 * system's errno into a readable reason.
 */
#include "server/Transport.h"

#include "server/Server.h"

#include <grpcpp/security/server_credentials.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvina::server {

namespace {

// Accepts dot-separated labels of letters, digits and hyphens, each 1 to 63 long and neither
// starting nor ending with a hyphen; a dotted IPv4 address passes because its labels are all
// digits.
bool isHostName(const std::string &host)
{
    if (host.empty() || host.size() > 253)
        return false;
    size_t start = 0;
    // After the last label end equals size, so start becomes size + 1 and the loop ends; "host."
    // instead leaves start at size, giving an empty label that is refused.
    while (start <= host.size()) {
        const size_t end = std::min(host.find('.', start), host.size());
        const std::string_view label(host.data() + start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label) {
            const bool alnum
                = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!alnum && c != '-')
                return false;
        }
        start = end + 1;
    }
    return true;
}

// Maps the common bind errors to advice, falling back to the system's message for the rest.
std::string describeBindError(int error, int port)
{
    switch (error) {
    case EADDRINUSE:
        return "the port is already in use (is another server running on it?)";
    case EACCES:
        return port < 1024 ? "permission denied (ports below 1024 need privileges)"
                           : "permission denied";
    case EADDRNOTAVAIL:
        return "this machine has no such address";
    default:
        return std::strerror(error);
    }
}

// Reads the whole file in binary; on an open failure it names the file and the errno reason.
std::optional<std::string> readFile(
    const std::filesystem::path &file, const char *what, std::string *problem)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *problem = std::string("cannot read the ") + what + " " + file.string() + ": "
            + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

// Refuses to ask for a passphrase on the terminal: an encrypted key is an error.
int noPassphrase(char *, int, int, void *)
{
    return -1;
}

} // namespace

std::optional<ListenAddress> parseListenAddress(const std::string &text, std::string *problem)
{
    const auto fail = [&](const std::string &why) -> std::optional<ListenAddress> {
        *problem = "listen address \"" + text + "\" " + why;
        return std::nullopt;
    };
    const char *needsPort = "needs a port from 1 to 65535 (0 picks a free one): give HOST:PORT";
    // The last colon is the one before the port, so an IPv6 host keeps its own colons.
    const size_t colon = text.rfind(':');
    // A text ending in ']' is a bracketed IPv6 host with no port, as in "[::1]".
    if (colon == std::string::npos || text.back() == ']')
        return fail(needsPort);
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // At most five digits keeps stoi from overflowing; "99999" then fails the range check below,
    // and port 0 is accepted.
    if (port.empty() || port.size() > 5
        || port.find_first_not_of("0123456789") != std::string::npos)
        return fail(needsPort);
    ListenAddress address;
    address.port = std::stoi(port);
    if (address.port > 65535)
        return fail(needsPort);

    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr ip {};
        if (inet_pton(AF_INET6, host.c_str(), &ip) != 1)
            return fail("has no valid IPv6 address in its brackets");
        address.loopback
            = IN6_IS_ADDR_LOOPBACK(&ip) || (IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127);
    } else if (host.find(':') != std::string::npos) {
        return fail("needs its IPv6 host in brackets, as in [::1]:7450");
    } else if (!isHostName(host)) {
        return fail(host.empty() ? "needs a host" : "has no valid host name");
    } else {
        in_addr ip {};
        address.loopback = inet_pton(AF_INET, host.c_str(), &ip) == 1
            ? (ntohl(ip.s_addr) >> 24) == 127
            : strcasecmp(host.c_str(), "localhost") == 0;
    }
    address.host = std::move(host);
    return address;
}

std::string bindFailure(const ListenAddress &address)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return "cannot resolve " + address.host + ": " + gai_strerror(rc);
    std::string why;
    bool bound = false;
    // Stops at the first resolved address that binds; why keeps the reason of the last one that
    // failed.
    for (const addrinfo *a = found; a && !bound; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        // As gRPC binds: address reuse (a port in TIME_WAIT is free), no port sharing.
        const int on = 1;
        (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // listen runs too, so a port refused only at listen is also reported.
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0)
            bound = true;
        else
            why = describeBindError(errno, address.port);
        ::close(fd);
    }
    freeaddrinfo(found);
    // Empty means the address binds now, so the failure lies elsewhere and the caller falls back
    // to a generic message.
    return bound ? std::string() : why;
}

std::optional<TlsFiles> loadTlsFiles(const std::filesystem::path &certificateChain,
    const std::filesystem::path &privateKey, std::string *problem)
{
    TlsFiles files;
    auto chain = readFile(certificateChain, "TLS certificate chain", problem);
    if (!chain)
        return std::nullopt;
    auto key = readFile(privateKey, "TLS private key", problem);
    if (!key)
        return std::nullopt;

    // Both files are parsed before either result is checked, so one ERR_clear_error drops whatever
    // the failed reads queued and leaves nothing for later OpenSSL calls on this thread.
    std::unique_ptr<BIO, BioFree> chainBio(BIO_new_mem_buf(chain->data(), int(chain->size())));
    std::unique_ptr<X509, X509Free> certificate(
        PEM_read_bio_X509(chainBio.get(), nullptr, noPassphrase, nullptr));
    std::unique_ptr<BIO, BioFree> keyBio(BIO_new_mem_buf(key->data(), int(key->size())));
    std::unique_ptr<EVP_PKEY, KeyFree> parsedKey(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    if (!certificate) {
        *problem = "the TLS certificate chain " + certificateChain.string()
            + " holds no PEM certificate";
        return std::nullopt;
    }
    if (!parsedKey) {
        *problem = "the TLS private key " + privateKey.string()
            + " holds no unencrypted PEM private key";
        return std::nullopt;
    }
    // Compares the key with the first certificate only; the rest of the chain is not checked here.
    if (X509_check_private_key(certificate.get(), parsedKey.get()) != 1) {
        ERR_clear_error();
        *problem = "the TLS private key " + privateKey.string()
            + " does not belong to the first certificate of " + certificateChain.string();
        return std::nullopt;
    }
    // The raw PEM text is what is returned and later handed to gRPC; the parsed objects are freed
    // when this returns.
    files.certificateChain = std::move(*chain);
    files.privateKey = std::move(*key);
    return files;
}

std::shared_ptr<grpc::ServerCredentials> listenCredentials(
    const ServerOptions &options, ListenAddress *address, std::string *error)
{
    auto parsed = parseListenAddress(options.listenAddress, error);
    if (!parsed)
        return nullptr;
    *address = *parsed;
    // With neither file given, plain text is served only on loopback or with insecureListen.
    if (options.tlsCertificateChain.empty() && options.tlsPrivateKey.empty()) {
        if (!address->loopback && !options.insecureListen) {
            *error = "refusing to listen on " + options.listenAddress
                + " without TLS: anyone on the network could read the traffic and its access"
                  " tokens. Give a certificate and key (--tls-cert FILE --tls-key FILE), listen"
                  " on loopback, or pass --insecure-listen on a network you trust";
            return nullptr;
        }
        return grpc::InsecureServerCredentials();
    }
    // Exactly one of the two files given is an error rather than a fallback to plain text.
    if (options.tlsCertificateChain.empty() || options.tlsPrivateKey.empty()) {
        *error = "TLS needs both a certificate chain and its private key";
        return nullptr;
    }
    const auto files = loadTlsFiles(options.tlsCertificateChain, options.tlsPrivateKey, error);
    if (!files)
        return nullptr;
    grpc::SslServerCredentialsOptions ssl;
    // The pair's order is private key first, then the certificate chain.
    ssl.pem_key_cert_pairs.push_back({files->privateKey, files->certificateChain});
    return grpc::SslServerCredentials(ssl);
}

} // namespace quorvina::server
