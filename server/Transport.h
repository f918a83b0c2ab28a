#pragma once

// How the server listens: its address, its TLS credentials, and why binding failed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace grpc {
class ServerCredentials;
}

namespace quorvina::server {

struct ServerOptions;

struct ListenAddress {
    std::string host; // a name, an IPv4 address or an IPv6 address (without brackets)
    int port = 0; // 0 picks a free one
    bool loopback = false;
};

// "HOST:PORT" (an IPv6 host in brackets, a port 0..65535). Sets `problem` on failure.
std::optional<ListenAddress> parseListenAddress(const std::string &text, std::string *problem);

// Why the operating system refuses to bind `address`, found by trying it; empty when it binds.
std::string bindFailure(const ListenAddress &address);

struct TlsFiles {
    std::string certificateChain; // PEM
    std::string privateKey; // PEM
};

// Reads the PEM files and checks that the key belongs to the first certificate. Sets `problem`,
// naming the file, on failure.
std::optional<TlsFiles> loadTlsFiles(const std::filesystem::path &certificateChain,
    const std::filesystem::path &privateKey, std::string *problem);

// How `options` listen: sets `address` and returns the credentials (TLS, or plain text on
// loopback or when allowed); null with `error` set when they are unusable.
std::shared_ptr<grpc::ServerCredentials> listenCredentials(
    const ServerOptions &options, ListenAddress *address, std::string *error);

} // namespace quorvina::server
