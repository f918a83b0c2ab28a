#pragma once

// Listeners in several client processes: the benchmark starts itself again in a child mode
// ("--child KIND ..."), each child holds its share of the listeners and reports every arrival's
// steady_clock time (CLOCK_MONOTONIC, the same clock in every process) to the parent over a
// pipe, and the parent computes the percentiles. A child ends when its standard input closes.

#include "bench/Stats.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace quorvina::bench {

// --- in a child ------------------------------------------------------------------------------

// One record to the parent: message `seq` arrived at `at`. Safe from any thread (one pipe write
// of a few bytes is atomic).
void reportArrival(std::int64_t seq, Clock::time_point at);
// All listeners are set up (with a value, e.g. a port); or they could not be.
void reportReady(std::int64_t value = 0);
void reportFailed();
// Blocks until the parent closes our standard input.
void waitForParent();

// Runs the child mode named by argv[2] ("--child" is argv[1]); its exit code.
int childMain(int argc, char **argv);

// --- in the parent ---------------------------------------------------------------------------

class ChildGroup {
public:
    // `child` runs on a reader thread of the child that reported; one thread per child.
    using OnArrival = std::function<void(int child, std::int64_t seq, Clock::time_point at)>;

    // Starts one child per argument list (each after "--child").
    ChildGroup(const std::vector<std::vector<std::string>> &childArgs, OnArrival onArrival);
    ~ChildGroup(); // closes their standard input and waits for them

    ChildGroup(const ChildGroup &) = delete;
    ChildGroup &operator=(const ChildGroup &) = delete;

    // True once every child said it is ready; false when one failed, ended or time ran out.
    bool waitReady(std::chrono::milliseconds timeout);
    // The values the children reported with reportReady().
    std::vector<std::int64_t> readyValues();
    size_t size() const { return children_.size(); }

private:
    struct Child {
        pid_t pid = -1;
        int in = -1, out = -1;
        bool ready = false, ended = false;
        std::int64_t readyValue = 0;
        std::thread reader;
    };
    void read(int index);

    OnArrival onArrival_;
    std::vector<Child> children_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Splits `total` into `parts` near-equal shares.
std::vector<int> shares(int total, int parts);

} // namespace quorvina::bench
