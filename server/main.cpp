// quorvina-server: the document database, accounts and presence behind one gRPC endpoint.

#include "server/Log.h"
#include "server/Server.h"
#include "server/Transport.h"

#include <grpc/support/log.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <pthread.h>

namespace {

// Written to stdout for --help, and to stderr before exiting with 2 on an unknown argument.
void usage(std::FILE *out)
{
    std::fprintf(out,
        "Usage: quorvina-server [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE]\n"
        "                       [--insecure-listen] [--data DIR] [--oauth-client-id ID]\n"
        "                       [--oidc-issuer URL --oidc-client-id ID]...\n"
        "                       [--dev-identity [--dev-identity-listen HOST:PORT]] [--admin "
        "UID|EMAIL]...\n"
        "                       [--log-delivery]\n"
        "  --listen HOST:PORT      address to serve on (default 127.0.0.1:7450; port 0 picks one;\n"
        "                          an IPv6 host in brackets); other than loopback needs TLS\n"
        "  --tls-cert FILE         PEM certificate chain to serve TLS with (the server's first)\n"
        "  --tls-key FILE          PEM private key of that certificate\n"
        "  --insecure-listen       allow plain text on an address other than loopback\n"
        "  --data DIR              data folder, created when missing (default ./quorvina-data)\n"
        "  --oauth-client-id ID    Google OAuth client ID: accept Google ID tokens issued to it\n"
        "  --oidc-issuer URL       also accept ID tokens of this OpenID Connect issuer (https;\n"
        "                          http only on loopback); its keys come from its discovery\n"
        "                          document. Repeatable; each is followed by\n"
        "  --oidc-client-id ID     the client ID its tokens must be issued to\n"
        "  --dev-identity          serve the development identity provider on loopback and\n"
        "                          accept its ID tokens (anyone can sign in as anyone)\n"
        "  --dev-identity-listen HOST:PORT\n"
        "                          its loopback address (default 127.0.0.1:0, a free port)\n"
        "  --admin UID|EMAIL       an administrator, by uid or verified e-mail address: records\n"
        "                          and lifts bans, resets profiles, sees e-mail addresses\n"
        "                          (repeat for more)\n"
        "  --log-delivery          log each commit's listener delivery: its streams and the time\n"
        "                          from durable to the last write done\n"
        "  --help                  show this help\n");
}

// Set only after start-up has succeeded and its summary is printed. Until then grpcLog drops
// gRPC's errors, so the single message from Server::start stands alone.
std::atomic<bool> started {false};

// gRPC's own errors become our single lines; during start-up our message says it all.
void grpcLog(gpr_log_func_args *args)
{
    // Only errors are logged, and only once serving; every other gRPC log line is dropped.
    if (args->severity == GPR_LOG_SEVERITY_ERROR && started.load())
        quorvina::server::logError(std::string("grpc: ") + args->message);
}

} // namespace

int main(int argc, char **argv)
{
    quorvina::server::ServerOptions options;
    // Defaults, each replaced by its option below; the data folder is relative to the working
    // directory.
    options.listenAddress = "127.0.0.1:7450";
    options.dataDir = "quorvina-data";
    options.quickCheckDatabases = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it. A missing value
        // exits with status 2 from inside the loop.
        const auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quorvina-server: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--listen") {
            options.listenAddress = value("--listen");
        } else if (arg == "--tls-cert") {
            options.tlsCertificateChain = value("--tls-cert");
        } else if (arg == "--tls-key") {
            options.tlsPrivateKey = value("--tls-key");
        } else if (arg == "--insecure-listen") {
            options.insecureListen = true;
        } else if (arg == "--data") {
            options.dataDir = value("--data");
        } else if (arg == "--oauth-client-id") {
            options.oauthClientId = value("--oauth-client-id");
        } else if (arg == "--oidc-issuer") {
            // Each --oidc-issuer opens an entry with an empty client ID, which the next
            // --oidc-client-id fills.
            options.oidcIssuers.push_back({value("--oidc-issuer"), {}});
        } else if (arg == "--oidc-client-id") {
            const char *id = value("--oidc-client-id");
            // Refused when there is no issuer yet or the last issuer already has its client ID.
            // For example, `--oidc-issuer A --oidc-client-id X --oidc-client-id Y` fails on Y.
            if (options.oidcIssuers.empty() || !options.oidcIssuers.back().clientId.empty()) {
                std::fprintf(
                    stderr, "quorvina-server: --oidc-client-id %s follows no --oidc-issuer\n", id);
                return 2;
            }
            options.oidcIssuers.back().clientId = id;
        } else if (arg == "--dev-identity") {
            options.devIdentity = true;
        } else if (arg == "--dev-identity-listen") {
            options.devIdentityAddress = value("--dev-identity-listen");
            // Giving the provider's address also turns the provider on.
            options.devIdentity = true;
        } else if (arg == "--log-delivery") {
            options.logDelivery = true;
        } else if (arg == "--admin") {
            options.administrators.emplace_back(value("--admin"));
        } else {
            std::fprintf(stderr, "quorvina-server: unknown argument %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    std::string problem;
    // The address is checked before anything starts. Its loopback flag is kept for the plain-text
    // warning printed after start-up.
    const auto address = quorvina::server::parseListenAddress(options.listenAddress, &problem);
    if (!address) {
        std::fprintf(stderr, "quorvina-server: %s\n", problem.c_str());
        return 2;
    }

    // Every thread, gRPC's included, inherits this mask; only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before Server::start creates any thread, so every thread it starts inherits the
    // mask. Otherwise a signal could reach another thread and end the process by its default
    // action without shutdown.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    gpr_set_log_function(grpcLog);
    std::string error;
    auto server = quorvina::server::Server::start(options, &error);
    if (!server) {
        std::fprintf(stderr, "quorvina-server: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    const auto data = std::filesystem::absolute(options.dataDir, ec);
    // The host is everything before the last colon, so an IPv6 host keeps its brackets. The
    // printed port is the one the server bound, which is the one actually in use when 0 was given.
    const std::string host = options.listenAddress.substr(0, options.listenAddress.rfind(':'));
    const std::string issuer = server->devIdentityIssuer();
    // Falls back to the folder as given when it cannot be made absolute.
    std::fprintf(stderr, "quorvina-server listening on %s:%d, data in %s%s%s\n", host.c_str(),
        server->port(), (ec ? options.dataDir : data).c_str(),
        issuer.empty() ? "" : ", development identity provider at ", issuer.c_str());
    // A non-loopback address with no certificate means the server is serving plain text, so this
    // warning goes out after start-up.
    if (!address->loopback && options.tlsCertificateChain.empty())
        std::fprintf(stderr, "quorvina-server: serving without TLS (--insecure-listen)\n");
    if (options.oauthClientId.empty() && options.oidcIssuers.empty() && !options.devIdentity)
        std::fprintf(stderr,
            "quorvina-server: no --oauth-client-id, --oidc-issuer or --dev-identity: nobody can"
            " sign in\n");
    std::fflush(stderr);
    // From here on, gRPC errors are logged.
    started.store(true);

    int received = 0;
    // Waits for SIGINT or SIGTERM, which only this call can receive because they are blocked.
    // Either signal leads to the same shutdown and exit status 0.
    sigwait(&signals, &received);
    server->shutdown();
    return 0;
}
