#pragma once

// A quorvina-server child process on a fresh temporary data folder, listening on a free loopback
// port, with its normal (durable) settings and the development identity provider to sign in. A
// separate process, so that its memory can be read from /proc and the client side's allocations
// stay out of it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace quorvina::bench {

class ServerProcess {
public:
    // Starts `binary` (with `extraArgs` after the usual ones) and waits until it has said which
    // port it bound. Null on failure.
    static std::unique_ptr<ServerProcess> start(const std::string &binary, std::string *error,
        const std::vector<std::string> &extraArgs = {});
    // Whether `binary --help` lists `flag`, for flags that older servers do not have.
    static bool accepts(const std::string &binary, const std::string &flag);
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

    // One "delivery: version=V streams=N written_us=T" line of a server run with --log-delivery.
    struct Delivery {
        std::uint64_t version = 0;
        long streams = 0;
        double writtenMicros = 0;
    };
    // The delivery lines seen so far; they are not passed on to our stderr.
    std::vector<Delivery> deliveries() const;

private:
    ServerProcess() = default;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string issuer_;
    int stderrFd_ = -1;
    std::filesystem::path dataDir_;
    std::thread drain_;
    mutable std::mutex deliveriesMutex_;
    std::vector<Delivery> deliveries_;
};

// The file system type of `path` ("ext4", "tmpfs", ...), since it decides what an fsync costs.
std::string fileSystemOf(const std::filesystem::path &path);

} // namespace quorvina::bench
