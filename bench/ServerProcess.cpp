/*
 * Runs quorvina-server as a child process on an ephemeral loopback port with a new temporary data
 * folder, and reads its stderr until the start-up banner gives the port and issuer. After
 * start-up, a background thread keeps draining that pipe: lines of the form "delivery: ..." are
 * parsed into records under a mutex for deliveries(), and every other line is echoed to our own
 * stderr. The destructor sends SIGTERM, falls back to SIGKILL after 20 s, joins the thread, and
 * deletes the folder. The remaining helpers read /proc for the child's memory and socket counts,
 * probe a binary's --help output, and name a path's file system.
 */
#include "bench/ServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quorvina::bench {

namespace {

// The server's start-up line: "quorvina-server listening on 127.0.0.1:PORT, data in DIR,
// development identity provider at http://127.0.0.1:PORT".
int portFromBanner(const std::string &text)
{
    const std::string marker = "listening on ";
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return 0;
    const size_t comma = text.find(',', at);
    const size_t colon = text.rfind(':', comma);
    if (comma == std::string::npos || colon == std::string::npos || colon < at)
        return 0;
    return std::atoi(text.substr(colon + 1, comma - colon - 1).c_str());
}

std::string issuerFromBanner(const std::string &text)
{
    const std::string marker = "development identity provider at ";
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    // The issuer runs to the end of its line, or to the end of the text when no newline follows
    // it.
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

} // namespace

// This runs the binary with --help and reports whether the flag's text appears anywhere in its
// stdout or stderr. If the spawn fails, the text stays empty and the answer is false.
bool ServerProcess::accepts(const std::string &binary, const std::string &flag)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<std::string> args {binary, "--help"};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or read would never see end-of-file after
    // the child exits.
    close(pipeFds[1]);
    std::string text;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        int status = 0;
        // The child is reaped so that it does not linger as a zombie.
        waitpid(pid, &status, 0);
    }
    close(pipeFds[0]);
    return text.find(flag) != std::string::npos;
}

std::vector<ServerProcess::Delivery> ServerProcess::deliveries() const
{
    // The vector is copied under the lock because the drain thread appends to it concurrently.
    std::lock_guard lock(deliveriesMutex_);
    return deliveries_;
}

std::unique_ptr<ServerProcess> ServerProcess::start(
    const std::string &binary, std::string *error, const std::vector<std::string> &extraArgs)
{
    std::unique_ptr<ServerProcess> server(new ServerProcess());
    std::string pattern
        = (std::filesystem::temp_directory_path() / "quorvina-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the mutable buffer. Each early return from here
    // on destroys server, and its destructor removes this folder.
    if (!mkdtemp(pattern.data())) {
        *error = std::string("cannot create a temporary folder: ") + std::strerror(errno);
        return nullptr;
    }
    server->dataDir_ = pattern;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stderr is piped, since that is where the banner and delivery lines are read; stdout is
    // inherited.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    const std::string data = server->dataDir_.string();
    std::vector<std::string> args {
        binary, "--listen", "127.0.0.1:0", "--data", data, "--dev-identity"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc
        = posix_spawn(&server->pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    server->stderrFd_ = pipeFds[0];
    if (rc != 0) {
        server->pid_ = -1;
        *error = "cannot start " + binary + ": " + std::strerror(rc);
        return nullptr;
    }

    std::string seen;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server->port_ == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        pollfd p {server->stderrFd_, POLLIN, 0};
        // Each pass waits only for what is left of the 20 s deadline, and a timeout or poll error
        // ends start-up.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            *error = "the server did not report its port: " + seen;
            return nullptr;
        }
        char buffer[512];
        const ssize_t n = read(server->stderrFd_, buffer, sizeof buffer);
        // A read of 0 bytes means end-of-file: the child closed stderr, normally by exiting.
        if (n <= 0) {
            *error = "the server exited during start-up: " + seen;
            return nullptr;
        }
        seen.append(buffer, static_cast<size_t>(n));
        // Delivery lines are for later; the banner is what counts here.
        for (size_t at; (at = seen.find("delivery: ")) != std::string::npos
             && (at == 0 || seen[at - 1] == '\n') && seen.find('\n', at) != std::string::npos;)
            seen.erase(at, seen.find('\n', at) + 1 - at);
        if (seen.find('\n') != std::string::npos) {
            server->port_ = portFromBanner(seen);
            server->issuer_ = issuerFromBanner(seen);
        }
        // A complete first line that is not the banner means the server failed to start, and the
        // error includes its text.
        if (server->port_ == 0 && seen.find('\n') != std::string::npos
            && seen.find("listening on") == std::string::npos) {
            *error = "the server did not start: " + seen;
            return nullptr;
        }
    }
    // Whatever it logs later goes to our stderr, but for the delivery lines, which are kept; an
    // undrained pipe would block it.
    const size_t end = seen.rfind('\n');
    server->drain_ = std::thread([self = server.get(), rest = seen.substr(end + 1)]() mutable {
        char buffer[4096];
        ssize_t n;
        std::string line = std::move(rest);
        while ((n = read(self->stderrFd_, buffer, sizeof buffer)) > 0) {
            line.append(buffer, static_cast<size_t>(n));
            size_t start = 0;
            for (size_t nl; (nl = line.find('\n', start)) != std::string::npos; start = nl + 1) {
                const std::string one = line.substr(start, nl - start);
                Delivery d;
                unsigned long long version = 0;
                // For example, "delivery: version=12 streams=3 written_us=840.5" yields 12, 3 and
                // 840.5. Anything that does not fill all three fields is echoed instead.
                if (std::sscanf(one.c_str(), "delivery: version=%llu streams=%ld written_us=%lf",
                        &version, &d.streams, &d.writtenMicros)
                    == 3) {
                    d.version = version;
                    std::lock_guard lock(self->deliveriesMutex_);
                    self->deliveries_.push_back(d);
                } else {
                    std::fprintf(stderr, "%s\n", one.c_str());
                }
            }
            // The unfinished tail is kept for the next read.
            line.erase(0, start);
        }
    });
    return server;
}

ServerProcess::~ServerProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The child's exit is polled every 10 ms for up to 20 s, then it is killed and waited for
        // without a limit.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                std::fprintf(stderr, "quorvina-bench: the server did not stop; killing it\n");
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
    }
    // The join must follow the child's exit: the thread ends only when read reports end-of-file.
    if (drain_.joinable())
        drain_.join();
    if (stderrFd_ >= 0)
        close(stderrFd_);
    if (!dataDir_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dataDir_, ec);
    }
}

long ServerProcess::statusKiB(const char *key) const
{
    // The value is read from /proc/PID/status. "VmRSS:   10240 kB" gives 10240, because atol skips
    // the spaces and stops at " kB". A missing key or an unreadable file gives -1.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

int ServerProcess::openSockets() const
{
    std::error_code ec;
    int sockets = 0;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
    // Each open descriptor whose link target starts with "socket:" is counted; an unreadable fd
    // folder counts as 0.
    for (const auto &entry : std::filesystem::directory_iterator(fds, ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target.string().rfind("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

std::string fileSystemOf(const std::filesystem::path &path)
{
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0)
        return "unknown";
    // The statfs magic number is mapped to a name, and unlisted file systems are printed as hex.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
        return "ext4";
    case TMPFS_MAGIC:
        return "tmpfs (fsync is free: durability figures mean little)";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    case OVERLAYFS_SUPER_MAGIC:
        return "overlayfs";
    default: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(fs.f_type));
        return buffer;
    }
    }
}

} // namespace quorvina::bench
