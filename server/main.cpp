// quorvina-server: the document database behind one gRPC endpoint.

#include "server/Server.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <pthread.h>

namespace {

void usage(std::FILE *out)
{
    std::fprintf(out,
        "Usage: quorvina-server [--listen HOST:PORT] [--data DIR]\n"
        "  --listen HOST:PORT  address to serve on (default 127.0.0.1:7450; port 0 picks one)\n"
        "  --data DIR          data folder, created when missing (default ./quorvina-data)\n"
        "  --help              show this help\n");
}

} // namespace

int main(int argc, char **argv)
{
    quorvina::server::ServerOptions options;
    options.listenAddress = "127.0.0.1:7450";
    options.dataDir = "quorvina-data";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
        } else if (arg == "--data") {
            options.dataDir = value("--data");
        } else {
            std::fprintf(stderr, "quorvina-server: unknown argument %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (options.listenAddress.empty()) {
        std::fprintf(stderr, "quorvina-server: --listen needs HOST:PORT\n");
        return 2;
    }

    // Every thread, gRPC's included, inherits this mask; only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string error;
    auto server = quorvina::server::Server::start(options, &error);
    if (!server) {
        std::fprintf(stderr, "quorvina-server: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    const auto data = std::filesystem::absolute(options.dataDir, ec);
    const std::string host = options.listenAddress.substr(0, options.listenAddress.rfind(':'));
    std::fprintf(stderr, "quorvina-server listening on %s:%d, data in %s\n", host.c_str(),
        server->port(), (ec ? options.dataDir : data).c_str());
    std::fflush(stderr);

    int received = 0;
    sigwait(&signals, &received);
    server->shutdown();
    return 0;
}
