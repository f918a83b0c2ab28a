/*
 * Carries measurements from child processes to the parent over pipes. In a child, reportArrival,
 * reportReady and reportFailed queue fixed-size records, and one background thread writes them to
 * standard output as raw bytes. The parent's ChildGroup spawns each child from its own executable
 * with stdin and stdout on pipes, so both sides share the Record layout. It reads each child's
 * records on a thread of its own, passes arrivals to the callback and keeps ready or failed state
 * under a mutex for waitReady. Closing a child's stdin tells it to end, and waitForParent blocks
 * until exactly that.
 */
#include "bench/Children.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quorvina::bench {

namespace {

// Sixteen bytes, two 64-bit integers, written and read as raw memory.
struct Record {
    std::int64_t seq;
    std::int64_t value; // steady_clock nanoseconds, or the ready value
};
// Negative seq values mark the ready and failed records. The parent's reader tells them from
// arrivals by seq alone, so no arrival may carry either value.
constexpr std::int64_t kReady = -1000;
constexpr std::int64_t kFailed = -1001;

void writeAll(const char *p, size_t left)
{
    // Loops because a write may take only part of the buffer, or be interrupted by a signal before
    // writing anything.
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(3); // the parent is gone
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Arrivals are buffered and written every fraction of a millisecond by a thread of their own:
// a pipe write per arrival would cost the listener thread more than the arrival itself. The
// times are taken at arrival, so the buffering delays only the parent's counting.
class Reporter {
public:
    Reporter()
    {
        std::thread([this] {
            while (true) {
                // Every 200 µs the pending records go out in one write, however many there are.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                flush();
            }
        }).detach();
    }
    void add(const Record &record)
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(record);
    }
    void flush()
    {
        // writeMutex_ serialises the background flush with those from reportReady and
        // reportFailed, so batches reach the pipe in the order they were taken. pendingMutex_ is
        // held only for the swap, so add() is not blocked while the pipe write runs.
        std::lock_guard writing(writeMutex_);
        {
            std::lock_guard lock(pendingMutex_);
            writing_.swap(pending_);
        }
        if (!writing_.empty())
            writeAll(
                reinterpret_cast<const char *>(writing_.data()), writing_.size() * sizeof(Record));
        // clear() keeps the capacity, and the next swap hands that buffer back to pending_.
        writing_.clear();
    }

private:
    std::mutex pendingMutex_, writeMutex_;
    std::vector<Record> pending_, writing_;
};

// Never destroyed: its thread runs until the process ends.
Reporter &reporter()
{
    static Reporter *instance = new Reporter();
    return *instance;
}

} // namespace

void reportArrival(std::int64_t seq, Clock::time_point at)
{
    reporter().add(
        {seq, std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count()});
}

void reportReady(std::int64_t value)
{
    reporter().add({kReady, value});
    // Flushes at once, so the parent learns of readiness without waiting for the next tick. Any
    // arrivals queued before it go out first.
    reporter().flush();
}

void reportFailed()
{
    reporter().add({kFailed, 0});
    reporter().flush();
}

void waitForParent()
{
    char buffer[64];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Ends on end of file, which comes when the parent closes its end, or on any read error
        // other than an interrupt. The data read is discarded.
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

std::vector<int> shares(int total, int parts)
{
    std::vector<int> out;
    // The first total % parts shares get one extra: 10 in 3 parts gives 4, 3, 3. Zero parts gives
    // an empty vector without dividing.
    for (int i = 0; i < parts; ++i)
        out.push_back(total / parts + (i < total % parts ? 1 : 0));
    return out;
}

// children_ is sized once here and never resized, so each reader thread's index and its Child
// reference stay valid.
ChildGroup::ChildGroup(const std::vector<std::vector<std::string>> &childArgs, OnArrival onArrival)
    : onArrival_(std::move(onArrival)), children_(childArgs.size())
{
    for (size_t i = 0; i < childArgs.size(); ++i) {
        Child &child = children_[i];
        int in[2], out[2];
        // Close-on-exec keeps every pipe end out of the children. Only the two duplicated onto
        // stdin and stdout survive the exec, so no child holds another child's pipe ends.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "quorvina-bench: pipe: %s\n", std::strerror(errno));
            std::exit(1);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args {"quorvina-bench", "--child"};
        args.insert(args.end(), childArgs[i].begin(), childArgs[i].end());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // By its own path rather than /proc/self/exe, so that ps and perf name it.
        std::error_code ec;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        const int rc = posix_spawn(&child.pid, ec ? "/proc/self/exe" : self.c_str(), &actions,
            nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Closing the parent's copies of the child's ends has two effects: the child sees end of
        // file when the parent closes in, and the parent sees end of file once the child's stdout
        // closes.
        close(in[0]);
        close(out[1]);
        child.in = in[1];
        child.out = out[0];
        if (rc != 0) {
            std::fprintf(stderr, "quorvina-bench: cannot start a child: %s\n", std::strerror(rc));
            std::exit(1);
        }
    }
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i].reader = std::thread([this, i] { read(static_cast<int>(i)); });
}

void ChildGroup::read(int index)
{
    Child &child = children_[static_cast<size_t>(index)];
    Record records[512];
    size_t have = 0; // bytes in `records`
    while (true) {
        // Appends after any partial record left over from the previous read.
        const ssize_t n
            = ::read(child.out, reinterpret_cast<char *>(records) + have, sizeof records - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
        const size_t whole = have / sizeof(Record);
        for (size_t r = 0; r < whole; ++r) {
            const Record &record = records[r];
            if (record.seq == kReady || record.seq == kFailed) {
                std::lock_guard lock(mutex_);
                child.ready = record.seq == kReady;
                child.ended = record.seq == kFailed;
                child.readyValue = record.value;
                changed_.notify_all();
            } else {
                // The callback runs on this child's reader thread, without mutex_ held.
                onArrival_(index, record.seq,
                    Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                        std::chrono::nanoseconds(record.value))));
            }
        }
        // A partial record moves to the front. For example, 40 bytes read hold two 16-byte
        // records, and the remaining 8 bytes wait for the rest.
        const size_t used = whole * sizeof(Record);
        std::memmove(records, reinterpret_cast<char *>(records) + used, have - used);
        have -= used;
    }
    // End of file or a read error marks the child ended, which makes waitReady give up if the
    // child never reported ready.
    std::lock_guard lock(mutex_);
    child.ended = true;
    changed_.notify_all();
}

bool ChildGroup::waitReady(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Stops waiting as soon as one child has ended without reporting ready, since then not all of
    // them can be ready.
    const auto done = [&] {
        bool all = true;
        for (const Child &c : children_) {
            if (c.ended && !c.ready)
                return true;
            all = all && c.ready;
        }
        return all;
    };
    if (!changed_.wait_for(lock, timeout, done))
        return false;
    for (const Child &c : children_)
        if (!c.ready)
            return false;
    return true;
}

std::vector<std::int64_t> ChildGroup::readyValues()
{
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> values;
    for (const Child &c : children_)
        values.push_back(c.readyValue);
    return values;
}

ChildGroup::~ChildGroup()
{
    // Every child is told to end first, so they shut down in parallel rather than one after
    // another.
    for (Child &c : children_)
        close(c.in);
    for (Child &c : children_) {
        int status = 0;
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        // Polls every 5 ms for up to 20 s per child, then kills and reaps it.
        while (waitpid(c.pid, &status, WNOHANG) == 0) {
            if (Clock::now() > giveUp) {
                kill(c.pid, SIGKILL);
                waitpid(c.pid, &status, 0);
                break;
            }
            usleep(5000);
        }
    }
    for (Child &c : children_) {
        // Each reader ends at end of file on its child's stdout, which comes once the child has
        // exited, so the join after the reaping loop can complete.
        if (c.reader.joinable())
            c.reader.join();
        close(c.out);
    }
}

} // namespace quorvina::bench
