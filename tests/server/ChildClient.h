#pragma once

// A client program run as a process of its own, so that a test can kill or freeze it the way a
// machine goes away: it is handed the server's address, a token and one argument, and writes
// "ready" on its standard output once it is connected.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

class ChildClient {
public:
    ChildClient(
        const char *program, int port, const std::string &token, const std::string &argument)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            setenv("QUORVINA_TEST_TOKEN", token.c_str(), 1);
            const std::string address = "127.0.0.1:" + std::to_string(port);
            execl(program, program, address.c_str(), argument.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        output_ = fds[0];
    }
    ~ChildClient()
    {
        kill();
        close(output_);
    }
    ChildClient(const ChildClient &) = delete;
    ChildClient &operator=(const ChildClient &) = delete;

    bool ready(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (seen.find("ready\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd {output_, POLLIN, 0};
            char chunk[64];
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            const ssize_t n = read(output_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            seen.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }
    void signal(int number) { ::kill(pid_, number); }
    // Its socket closes at once, with no word to the server (a frozen one is woken to die).
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::kill(pid_, SIGCONT);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};
