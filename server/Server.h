#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace grpc {
class Channel;
namespace experimental {
class ClientInterceptorFactoryInterface;
}
} // namespace grpc

namespace quorvina::server {

// Two: with more, more threads take turns on the same connections, and a busy room's write
// completions hold back everyone's replies (4 and 8 queues tripled the room writer's own ack
// at 1,000 listeners; 1 queue cannot keep up with 5,000).
inline size_t defaultCompletionQueues()
{
    return 2;
}

// An OpenID Connect issuer to trust: its address ("iss"), whose discovery document
// (<issuer>/.well-known/openid-configuration) names its keys, and the client ID its ID tokens
// must be issued to.
struct OidcIssuer {
    std::string issuer;
    std::string clientId;
};

struct ServerOptions {
    std::filesystem::path dataDir; // created when missing; holds the SQLite database
    // SQLite's quick check of every database before the start. It reads all of each file, so
    // the embedded server (started on the application's main thread) goes without it.
    bool quickCheckDatabases = false;
    std::string listenAddress; // "127.0.0.1:0" picks a free port; empty: in-process only
    // PEM files of the certificate chain and its private key: set both to serve TLS.
    std::filesystem::path tlsCertificateChain;
    std::filesystem::path tlsPrivateKey;
    // Plain text on an address other than loopback (a trusted network, or TLS ended in front
    // of the server); refused otherwise.
    bool insecureListen = false;
    // gRPC completion queues, each drained by its own thread: calls spread over them.
    size_t completionQueues = defaultCompletionQueues();
    // Events queued for one Listen stream before a client that reads too slowly is cut off.
    size_t maxQueuedListenEvents = 10000;
    // A listener event larger than this goes out in parts of about this size, which the client
    // joins (a client accepts messages of 4 MiB by default).
    size_t listenEventPartBytes = 1u << 20;
    // One line on standard error per delivered commit version: how many streams it went to and
    // how long from durable to the last of its stream writes done.
    bool logDelivery = false;

    // Audience required of ID tokens; empty: "quorvina-dev" when devIdentity is on.
    std::string oauthClientId;
    // Serve the development identity provider on loopback and trust its tokens.
    bool devIdentity = false;
    std::string devIdentityAddress = "127.0.0.1:0";
    // Google's published keys; Google is trusted only when oauthClientId is set.
    std::string googleKeysUrl = "https://www.googleapis.com/oauth2/v3/certs";
    // Further issuers; https only, except on loopback.
    std::vector<OidcIssuer> oidcIssuers;
    // How long a sign-in waits for keys of its issuer not known yet before it fails UNAVAILABLE.
    std::chrono::milliseconds idTokenKeyWait {3000};
    // Sign-ins (and, apart, other auth calls) waiting for a worker beyond which more are refused.
    size_t maxQueuedAuthCalls = 256;
    // Capped at auth::AccessTokens::kMaxLifetime (an hour), and at the session's end.
    std::chrono::seconds accessTokenLifetime {3600};
    // The administrators, each a uid or a verified e-mail address (any letter case): they record
    // and lift bans, reset profiles and see everyone's e-mail address.
    std::vector<std::string> administrators;
    // A session's absolute lifetime from its sign-in; refreshes do not extend it. After it the
    // person signs in again: a copied refresh token that is never replayed works no longer.
    std::chrono::seconds sessionLifetime {std::chrono::hours(24 * 30)};
    // A silent client is dropped (and its on-disconnect values written) within about 2x this.
    std::chrono::milliseconds presenceKeepAlive {2000};
};

// The whole backend behind one gRPC endpoint. Used by quorvina-server's main and, in the
// application's embedded mode and in tests, in-process.
class Server {
public:
    // Opens the storage and starts serving. Returns null and sets `error` when it cannot.
    static std::unique_ptr<Server> start(const ServerOptions &options, std::string *error);
    ~Server(); // shuts down: ends every stream, waits for running calls

    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // A channel to this server that does not touch the network.
    std::shared_ptr<grpc::Channel> inProcessChannel();
    // The same with client interceptors (tests attach access tokens with one).
    std::shared_ptr<grpc::Channel> inProcessChannel(
        std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
            interceptors);
    // The TCP port actually bound, 0 when listenAddress was empty.
    int port() const;
    // "http://127.0.0.1:<port>" of the development identity provider, empty when it is off.
    std::string devIdentityIssuer() const;
    void shutdown();

    struct Impl;

private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvina::server
