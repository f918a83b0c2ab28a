#pragma once

// A quorvina-server child process on a fresh temporary data folder, listening on a free loopback
// port, with its normal (durable) settings and the development identity provider to sign in. A
// separate process, so that its memory can be read from /proc and the client side's allocations
// stay out of it.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <sys/types.h>

namespace quorvina::bench {

class ServerProcess {
public:
    // Starts `binary` and waits until it has said which port it bound. Null on failure.
    static std::unique_ptr<ServerProcess> start(const std::string &binary, std::string *error);
    ~ServerProcess(); // SIGTERM, wait, remove the data folder

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The development identity provider it serves, "http://127.0.0.1:<port>".
    const std::string &issuer() const { return issuer_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path &dataDir() const { return dataDir_; }

    // A "Vm..." or "Rss..." line of /proc/<pid>/status, in KiB; -1 when it cannot be read.
    long statusKiB(const char *key) const;
    // Open sockets of the process (its listener plus one per accepted connection).
    int openSockets() const;

private:
    ServerProcess() = default;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string issuer_;
    int stderrFd_ = -1;
    std::filesystem::path dataDir_;
    std::thread drain_;
};

// The file system type of `path` ("ext4", "tmpfs", ...), since it decides what an fsync costs.
std::string fileSystemOf(const std::filesystem::path &path);

} // namespace quorvina::bench
