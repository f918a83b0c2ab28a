// quorvina-bench: durable commit rates, listener latency, head-of-line blocking, unary Get, prefix
// queries over a million users and memory per idle client, each against a fresh quorvina-server
// child process over loopback TCP, and the references (Redis, PostgreSQL, raw SQLite, a bare
// gRPC server) measured the same way in the same run.

#include "bench/Children.h"
#include "bench/Clients.h"
#include "bench/References.h"
#include "bench/ServerProcess.h"
#include "bench/Stats.h"
#include "bench/Usernames.h"
#include "server/devsignin/DevSignIn.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace quorvina::bench {
namespace {

using namespace std::chrono_literals;
using devsignin::AuthorizeRequest;
using devsignin::devSignIn;
using devsignin::SignedIn;

// Defaults for a full run; main changes them from the command line, and --quick replaces several
// at once.
struct Options {
    std::string server = QUORVINA_SERVER_BINARY;
    // Sections to run, by name; --only replaces this set, and main runs the sections in a fixed
    // order whatever the order given.
    std::set<std::string> sections {
        "commits", "references", "latency", "hol", "get", "query", "memory"};
    double commitSeconds = 2.5; // measured per configuration, after a warm-up
    int users = 1000000;
    // benchMemory adds this many clients in each of its two steps, so twice this count are open at
    // the end.
    int idleClients = 1000; // per step; two steps
    std::vector<int> writerThreads {1, 8, 64};
    // Listeners, and the connections they share (0: one each).
    std::vector<std::pair<int, int>> listenerCases {{1000, 0}, {5000, 0}};
    int children = 4; // client processes the listeners are spread over
    int fanOutCommits = 200; // measured, after a warm-up of 10
    // Also sizes PostgreSQL's connection limit in benchReferences.
    int postgresListeners = 1000; // LISTEN/NOTIFY runs up to this many (a backend each)
    int holListeners = 1000;
    double holSeconds = 10; // per phase
    // Calls per server, made in blocks of 500 that switch between servers.
    int gets = 5000; // per server, in alternating blocks
};

// The figures of the closing summary table, by name; missing ones print as "not run".
std::map<std::string, std::string> figures;

std::string thousands(double value)
{
    std::string digits = std::to_string(static_cast<long long>(value + 0.5));
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// Sections that did not run left no entry, so their figure reads "not run".
std::string figure(const std::string &name)
{
    const auto it = figures.find(name);
    return it == figures.end() ? "not run" : it->second;
}

// --- values ----------------------------------------------------------------------------------

v1::Value str(std::string s)
{
    v1::Value v;
    v.set_string_value(std::move(s));
    return v;
}
v1::Value integer(std::int64_t i)
{
    v1::Value v;
    v.set_integer_value(i);
    return v;
}
// Sets only the server_timestamp case of the value, with no time of its own.
v1::Value serverTime()
{
    v1::Value v;
    v.mutable_server_timestamp();
    return v;
}

// A gRPC ClientContext serves one call, so each commit gets a fresh one with its own deadline.
grpc::Status commit(v1::Documents::Stub &stub, const v1::CommitRequest &request,
    std::chrono::milliseconds timeout = 30s)
{
    grpc::ClientContext context;
    prepare(context, timeout);
    v1::CommitResponse response;
    return stub.Commit(&context, request, &response);
}

// A benchmark cannot go on without its server, so a failed connect ends the process.
std::shared_ptr<grpc::Channel> mustConnect(const ServerProcess &server)
{
    auto channel = connect(server.address());
    if (!channel) {
        std::fprintf(stderr, "quorvina-bench: cannot connect to %s\n", server.address().c_str());
        std::exit(1);
    }
    return channel;
}

// The uid that every call of the benchmark runs as, and its access token.
std::string benchUid;
// Each section starts its own server, and startServer replaces this uid and token every time.
std::string benchToken;

// Whether the server prints "delivery: ..." lines; asked once.
bool serverLogsDelivery(const Options &options)
{
    // The function-local static runs the probe on the first call only; every later section reuses
    // the answer.
    static const bool accepted = ServerProcess::accepts(options.server, "--log-delivery");
    return accepted;
}

// A fresh server, and one signed-in user whose token every later call carries.
std::unique_ptr<ServerProcess> startServer(const Options &options)
{
    // --log-delivery is passed only when the binary accepts it, so an older server still starts.
    std::string error;
    std::vector<std::string> extra;
    if (serverLogsDelivery(options))
        extra.push_back("--log-delivery");
    auto server = ServerProcess::start(options.server, &error, extra);
    if (!server) {
        std::fprintf(stderr, "quorvina-bench: %s\n", error.c_str());
        std::exit(1);
    }
    AuthorizeRequest authorize;
    authorize.state = "bench";
    const SignedIn user = devSignIn(mustConnect(*server), server->issuer(),
        {"bench@example.com", "Bench", ""}, authorize, &error);
    if (user.accessToken.empty()) {
        std::fprintf(stderr, "quorvina-bench: %s\n", error.c_str());
        std::exit(1);
    }
    // Later calls on any stub carry this token; benchToken also goes to listener child processes
    // on their command lines.
    setAccessToken(user.accessToken);
    benchUid = user.uid;
    benchToken = user.accessToken;
    return server;
}

// A counter that one thread can wait on until it reaches a value.
class Countdown {
public:
    // fetch_add returns the old count, so n is added back before comparing with the target. The
    // mutex is taken before notifying, so a waiter between its check and its sleep cannot miss the
    // wake-up.
    void add(std::int64_t n = 1)
    {
        if (count_.fetch_add(n) + n >= target_.load()) {
            std::lock_guard lock(mutex_);
            reached_.notify_all();
        }
    }
    // The target is stored before waiting so that add knows when to notify; a count already at or
    // past the target returns at once. target_ holds one value, so only one thread should wait at
    // a time.
    bool waitFor(std::int64_t target, std::chrono::milliseconds timeout)
    {
        target_.store(target);
        std::unique_lock lock(mutex_);
        return reached_.wait_for(lock, timeout, [&] { return count_.load() >= target; });
    }
    std::int64_t value() const { return count_.load(); }

private:
    std::atomic<std::int64_t> count_ {0};
    std::atomic<std::int64_t> target_ {0};
    std::mutex mutex_;
    std::condition_variable reached_;
};

// --- machine ---------------------------------------------------------------------------------

std::string firstLineWith(const char *file, const char *key)
{
    // An unreadable file, or one with no line starting with key, gives an empty string.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return line;
    return {};
}

// The first three fields of /proc/loadavg.
std::string loadAverage()
{
    // The fields are the 1, 5 and 15 minute averages, read as words.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Every section says the load it started under: the machine may be shared.
void printLoad()
{
    std::printf("Load average at the start of this section: %s.\n\n", loadAverage().c_str());
}

void printMachine()
{
    utsname name {};
    uname(&name);
    // The CPU name starts two characters after the colon, past the separating space.
    std::string cpu = firstLineWith("/proc/cpuinfo", "model name");
    if (const size_t colon = cpu.find(':'); colon != std::string::npos)
        cpu = cpu.substr(colon + 2);
    // Skips the 9 characters of "MemTotal:"; atol skips the spaces and stops at " kB". The figure
    // is in KiB, so 16384000 KiB prints as 15.6 GiB.
    const long memKiB = std::atol(firstLineWith("/proc/meminfo", "MemTotal:").c_str() + 9);
    std::printf("# quorvina-bench\n\n");
    std::printf("machine: %u cores (nproc), %.1f GiB memory, %s, Linux %s\n",
        std::thread::hardware_concurrency(), memKiB / 1048576.0, cpu.c_str(), name.release);
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    std::getline(loadFile, load);
    std::printf(
        "load average at start (other work on the machine skews every figure): %s\n", load.c_str());
    // The references keep their data under the temporary directory, so its file system is
    // reported.
    std::printf("data folder file system: %s\n\n",
        fileSystemOf(std::filesystem::temp_directory_path()).c_str());
}

// --- commits ---------------------------------------------------------------------------------

void benchCommits(const Options &options)
{
    std::printf("## Durable commits per second (one Commit call = one transaction)\n\n");
    printLoad();
    std::printf("Each client thread has its own connection and waits for each acknowledgement "
                "before its next commit; %.1f s measured after 0.5 s of warm-up.\n\n",
        options.commitSeconds);
    std::printf("| writes/commit | client threads | commits/s | writes/s | commit p50 | commit "
                "p99 | failed |\n|---|---|---|---|---|---|---|\n");
    // One server for every configuration of this section, so later runs find the documents of
    // earlier ones.
    auto server = startServer(options);
    const std::string text(100, 'x');
    // A batch of 1 or 10 writes per commit, each with every thread count.
    for (const int batch : {1, 10}) {
        for (const int threads : options.writerThreads) {
            // One connection per client thread, created before any thread starts committing.
            std::vector<std::shared_ptr<grpc::Channel>> channels;
            for (int t = 0; t < threads; ++t)
                channels.push_back(mustConnect(*server));
            // Threads spin on go until all of them exist, so they start together.
            std::atomic<bool> go {false};
            std::vector<std::vector<double>> latencies(threads);
            std::vector<long> failures(threads, 0);
            // Written by the main thread before go becomes true; each thread reads them only after
            // seeing go, and that atomic store and load make the writes visible.
            Clock::time_point windowStart, windowEnd;
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&, t] {
                    auto stub = v1::Documents::NewStub(channels[t]);
                    while (!go.load())
                        std::this_thread::yield();
                    // The request is built once per thread; each commit only rewrites the path and
                    // n of every write.
                    v1::CommitRequest request;
                    for (int w = 0; w < batch; ++w) {
                        auto *write = request.add_writes();
                        auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
                        fields["text"] = str(text);
                        fields["at"] = serverTime();
                    }
                    // The loop ends with the first commit that would start at or after windowEnd;
                    // a commit started earlier can finish after it and still counts.
                    for (std::int64_t k = 0;; ++k) {
                        const auto start = Clock::now();
                        if (start >= windowEnd)
                            break;
                        for (int w = 0; w < batch; ++w) {
                            auto *write = request.mutable_writes(w);
                            // A small working set per thread: the table stays small.
                            write->set_path("users/" + benchUid + "/load_t" + std::to_string(t)
                                + "/d" + std::to_string((k * batch + w) % 256));
                            (*write->mutable_set()->mutable_fields()->mutable_fields())["n"]
                                = integer(k);
                        }
                        const bool ok = commit(*stub, request).ok();
                        // Commits started in the half-second warm-up are neither timed nor counted
                        // as failures.
                        if (start < windowStart)
                            continue;
                        if (!ok)
                            ++failures[t];
                        else
                            latencies[t].push_back(microsSince(start, Clock::now()));
                    }
                });
            }
            windowStart = Clock::now() + 500ms;
            windowEnd = windowStart
                + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(options.commitSeconds));
            // The window starts 500 ms after this point, which leaves time for threads to wake
            // from the spin.
            go.store(true);
            for (auto &w : workers)
                w.join();
            std::vector<double> all;
            long failed = 0;
            for (int t = 0; t < threads; ++t) {
                all.insert(all.end(), latencies[t].begin(), latencies[t].end());
                failed += failures[t];
            }
            // Successful commits divided by the window: 5000 acknowledgements in 2.5 s give 2000
            // commits/s, and with batch 10, 20000 writes/s.
            const double rate = static_cast<double>(all.size()) / options.commitSeconds;
            const Summary s = summarize(all);
            std::printf("| %d | %d | %.0f | %.0f | %s | %s | %ld |\n", batch, threads, rate,
                rate * batch, formatMicros(s.p50).c_str(), formatMicros(s.p99).c_str(), failed);
            // Only single-write figures go to the summary, under commits.<threads>.
            if (batch == 1)
                figures["commits." + std::to_string(threads)] = thousands(rate);
            std::fflush(stdout);
        }
    }
    std::printf("\n");
}

// --- fan-out: ours and the references --------------------------------------------------------

// A room for the bench user's messages, created as the groups tab does, with a full window of
// messages before anyone listens.
void createRoom(v1::Documents::Stub &writer, const std::string &group, int room)
{
    // The room document holds the bench user as its only member and as Operator; a failure ends
    // the process.
    v1::CommitRequest request;
    auto *write = request.add_writes();
    write->set_path(group);
    auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
    fields["name"] = str("Room " + std::to_string(room));
    fields["operatorId"] = str(benchUid);
    fields["members"].mutable_array_value()->add_values()->set_string_value(benchUid);
    (*fields["roles"].mutable_map_value()->mutable_fields())[benchUid] = str("Operator");
    if (!commit(writer, request).ok()) {
        std::fprintf(stderr, "quorvina-bench: cannot create the room\n");
        std::exit(1);
    }
}

// Shared by room messages, the Get document and ourEventBytes, so the references' payload is as
// large as our event.
const char *const kMessageText = "a message of ordinary length, a sentence or two of chat";

v1::CommitRequest roomMessage(const std::string &collection, int seq)
{
    v1::CommitRequest request;
    auto *write = request.add_writes();
    // Documents are named m<seq + 100>: seq -20 gives m80 and seq 0 gives m100, so seeded and
    // measured messages never share a document.
    write->set_path(collection + "/m" + std::to_string(seq + 100));
    auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
    // The listener children report an arrival by this seq field.
    fields["seq"] = integer(seq);
    fields["sentAt"] = serverTime();
    fields["senderId"] = str(benchUid);
    fields["text"] = str(kMessageText);
    return request;
}

void seedRoom(v1::Documents::Stub &writer, const std::string &collection)
{
    // Seeds seq -20 to -1, twenty messages, as many as the listeners' limit of 20, so their window
    // is full before they listen; measureFanOut ignores negative seqs.
    for (int i = -20; i < 0; ++i)
        if (!commit(writer, roomMessage(collection, i)).ok()) {
            std::fprintf(stderr, "quorvina-bench: cannot seed the room\n");
            std::exit(1);
        }
}

// The size of the event one of our listeners gets for a new message: what the references send.
size_t ourEventBytes()
{
    // The encoded size of one added document with the four message fields, its path and its times,
    // as a listener would get for a new message.
    v1::ListenResponse response;
    auto *change = response.mutable_change();
    change->set_target_id(1);
    change->set_version(123456);
    auto *added = change->add_changes();
    added->set_kind(v1::DocumentChange::ADDED);
    auto *document = added->mutable_document();
    document->set_path("groups/g1/messages/m1234");
    auto &fields = *document->mutable_fields()->mutable_fields();
    fields["seq"] = integer(1234);
    fields["sentAt"].mutable_timestamp_value()->set_seconds(1800000000);
    fields["senderId"] = str(benchUid.empty() ? std::string(28, 'u') : benchUid);
    fields["text"] = str(kMessageText);
    document->mutable_create_time()->set_seconds(1800000000);
    document->mutable_update_time()->set_seconds(1800000000);
    return response.ByteSizeLong();
}

struct FanOut {
    // Stays false when the listener processes did not start or a send failed, and the row then
    // prints as failed.
    bool ok = false;
    Summary all; // every arrival
    Summary last; // the last listener of each message
    Summary ack; // the sender's acknowledgement
    int lost = 0; // messages not seen by every listener within 10 s
};

// Listeners in the child processes of `childArgs` (`listeners` in all); `send(seq)` sends one
// message and returns when it is acknowledged (false on failure). Each message goes out once
// every listener has the previous one; the first `warmUp` are not measured. `measuring` runs
// just before the first measured message.
FanOut measureFanOut(const std::vector<std::vector<std::string>> &childArgs, int listeners,
    int commits, int warmUp, const std::function<bool(int)> &send,
    const std::function<void()> &measuring = {})
{
    FanOut result;
    // Per message, the steady-clock ticks of its send and of its latest arrival; atomics because
    // the send loop writes sentAt while the arrival callback reads both.
    std::vector<std::atomic<std::int64_t>> sentAt(static_cast<size_t>(commits));
    std::vector<std::atomic<std::int64_t>> lastAt(static_cast<size_t>(commits));
    // One sample list per child process, so each child's arrivals only append to their own list.
    std::vector<std::vector<double>> samples(childArgs.size());
    Countdown arrivals;
    ChildGroup group(childArgs, [&](int child, std::int64_t seq, Clock::time_point at) {
        // Seeded messages, with negative seqs, and anything past the last message are not counted.
        if (seq < 0 || seq >= commits)
            return;
        const auto index = static_cast<size_t>(seq);
        const std::int64_t ticks = at.time_since_epoch().count();
        const Clock::time_point sent(Clock::duration(sentAt[index].load()));
        // Warm-up arrivals are not sampled but still counted and still update lastAt.
        if (seq >= warmUp)
            samples[static_cast<size_t>(child)].push_back(microsSince(sent, at));
        // Keeps the latest arrival: compare_exchange fails and reloads seen when another arrival
        // stored first, and the loop stops once the stored time is at least this one.
        std::int64_t seen = lastAt[index].load();
        while (seen < ticks && !lastAt[index].compare_exchange_weak(seen, ticks)) { }
        // Every arrival counts, warm-up included, which is why the wait below targets listeners *
        // (seq + 1).
        arrivals.add();
    });
    if (!group.waitReady(180s)) {
        std::printf("(the listener processes did not all start)\n\n");
        return result;
    }
    std::vector<double> acks, lasts;
    // Each message is sent only after every listener has the previous one, or after 10 s.
    for (int seq = 0; seq < commits; ++seq) {
        if (seq == warmUp && measuring)
            measuring();
        const auto start = Clock::now();
        // Stored before the send, so an arrival can never read a missing send time.
        sentAt[static_cast<size_t>(seq)].store(start.time_since_epoch().count());
        if (!send(seq)) {
            std::printf("(a message failed)\n\n");
            return result;
        }
        if (seq >= warmUp)
            acks.push_back(microsSince(start, Clock::now()));
        // The count is cumulative: with 1000 listeners, message 4 waits for 5000 arrivals in all.
        // A lost message's late arrivals still count toward later targets.
        if (!arrivals.waitFor(static_cast<std::int64_t>(listeners) * (seq + 1), 10s))
            ++result.lost;
        else if (seq >= warmUp)
            lasts.push_back(microsSince(start,
                Clock::time_point(Clock::duration(lastAt[static_cast<size_t>(seq)].load()))));
    }
    std::vector<double> all;
    for (auto &s : samples)
        all.insert(all.end(), s.begin(), s.end());
    result.ok = true;
    result.all = summarize(all);
    result.last = summarize(lasts);
    result.ack = summarize(acks);
    return result;
}

// One child process per share that shares() returns for min(children, listeners) processes, so a
// single listener gets a single process.
std::vector<std::vector<std::string>> childArgsFor(
    const Options &options, int listeners, const std::function<std::vector<std::string>(int)> &args)
{
    std::vector<std::vector<std::string>> all;
    for (const int share : shares(listeners, std::min(options.children, listeners)))
        all.push_back(args(share));
    return all;
}

// Thirteen columns; printFanOut's failed row fills the same number.
const char *const kFanOutHeader
    = "| system | listeners | connections | messages | arrivals | p50 | p90 | p99 | max | last "
      "listener p50 | last listener p99 | ack p50 | server writes done p50 / p99 |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";

void printFanOut(const char *system, int listeners, const std::string &connections, const FanOut &f,
    const std::string &serverSide)
{
    if (!f.ok) {
        std::printf("| %s | %d | %s | failed | | | | | | | | | |\n", system, listeners,
            connections.c_str());
        return;
    }
    // The messages column is the number of measured acknowledgements, and arrivals counts every
    // listener's measured events.
    std::printf("| %s | %d | %s | %zu | %zu | %s | %s | %s | %s | %s | %s | %s | %s |\n", system,
        listeners, connections.c_str(), f.ack.count, f.all.count, formatMicros(f.all.p50).c_str(),
        formatMicros(f.all.p90).c_str(), formatMicros(f.all.p99).c_str(),
        formatMicros(f.all.max).c_str(), formatMicros(f.last.p50).c_str(),
        formatMicros(f.last.p99).c_str(), formatMicros(f.ack.p50).c_str(), serverSide.c_str());
    if (f.lost > 0)
        std::printf("\n(%d messages not seen by every listener within 10 s)\n\n", f.lost);
    std::fflush(stdout);
}

void benchLatency(const Options &options)
{
    std::printf("## Commit to listener event latency\n\n");
    printLoad();
    std::printf(
        "Every listener has its own Listen stream with one query target (a chat's last 20 "
        "messages: orderBy sentAt desc, limit 20) on the same collection; the streams have a "
        "connection each (\"own\") or share a few, and live in %d client processes. One more "
        "client commits a new message, then waits until every listener has it; latency runs "
        "from just before that Commit call to the event's arrival at each listener (so it "
        "includes the durable commit), each arrival timed in its process on the system-wide "
        "monotonic clock. \"Server writes done\" is the server's own time from the commit to "
        "the last stream write of that version (its `--log-delivery` lines).\n\n",
        options.children);
    std::printf("%s", kFanOutHeader);
    // One server for every listener case, with a new room per case, g1, g2 and so on, so one
    // case's listeners never see another's messages.
    auto server = startServer(options);
    auto writerChannel = mustConnect(*server);
    auto writer = v1::Documents::NewStub(writerChannel);
    int room = 0;
    for (const auto &[listeners, shared] : options.listenerCases) {
        const std::string group = "groups/g" + std::to_string(++room);
        const std::string collection = group + "/messages";
        createRoom(*writer, group, room);
        seedRoom(*writer, collection);
        // Shared connections are split among the child processes: 8 over 4 children gives 2 each,
        // 2 over 4 gives at least 1, and 0 means a connection per listener.
        const int perChild = shared > 0 ? std::max(1, shared / options.children) : 0;
        const auto childArgs = childArgsFor(options, listeners, [&](int share) {
            return std::vector<std::string> {"ours", server->address(), benchToken, collection,
                std::to_string(share), std::to_string(perChild)};
        });
        size_t deliveriesBefore = 0;
        // Ten warm-up messages precede fanOutCommits measured ones.
        const FanOut f = measureFanOut(
            childArgs, listeners, options.fanOutCommits + 10, 10,
            [&](int seq) { return commit(*writer, roomMessage(collection, seq)).ok(); },
            [&] { deliveriesBefore = server->deliveries().size(); });
        std::string serverSide = "n/a (the server has no --log-delivery)";
        std::string serverP99;
        if (serverLogsDelivery(options)) {
            const auto lines = server->deliveries();
            std::vector<double> written;
            // Delivery lines that wrote to no stream are left out.
            for (size_t i = deliveriesBefore; i < lines.size(); ++i)
                if (lines[i].streams > 0)
                    written.push_back(lines[i].writtenMicros);
            const Summary w = summarize(written);
            serverSide = formatMicros(w.p50) + " / " + formatMicros(w.p99);
            serverP99 = formatMicros(w.p99);
        }
        // The shared count is per child times the number of children, so 1000:8 over 4 children
        // shows 8.
        const std::string connections
            = shared > 0 ? std::to_string(perChild * static_cast<int>(childArgs.size())) : "own";
        printFanOut("quorvina-server", listeners, connections, f, serverSide);
        // Only cases with a connection per listener enter the summary, as latency.<listeners>.
        if (f.ok && shared == 0)
            figures["latency." + std::to_string(listeners)] = "p99 " + formatMicros(f.all.p99)
                + (serverP99.empty() ? std::string()
                                     : " (server writes done p99 " + serverP99 + ")");
    }
    std::printf("\n");
}

void benchReferences(const Options &options)
{
    std::printf("## References, same machine, same run\n\n");
    printLoad();
    const size_t payload = ourEventBytes();
    std::printf("Each started by the benchmark as a child process on a temporary folder and "
                "loopback, and stopped after. Pub/sub messages are %zu bytes (the size of our "
                "listener's event for one new message) and carry their sequence number; the "
                "subscribers live in %d client processes as ours do, and the publisher waits "
                "until all have a message before the next.\n\n",
        payload, options.children);

    // Durable commit rates.
    std::printf("### Durable commits per second, one small INSERT per transaction\n\n");
    std::printf("| system | writers | tx/s | p50 | p99 | failed |\n|---|---|---|---|---|---|\n");
    {
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        // A single writer on the temporary directory.
        const Rate r = sqliteCommitRate(folder, options.commitSeconds);
        std::printf("| raw SQLite, WAL, synchronous=FULL | 1 | %.0f | %s | %s | %ld |\n",
            r.perSecond, formatMicros(r.latency.p50).c_str(), formatMicros(r.latency.p99).c_str(),
            r.failed);
        figures["sqlite"] = thousands(r.perSecond);
        std::fflush(stdout);
    }
    std::unique_ptr<PostgresServer> postgres;
    std::string error;
    if (havePostgres()) {
        // Room for a backend per listener and per writer thread, plus 50: with defaults of 1000
        // listeners and 64 writers, 1050.
        int most = options.postgresListeners;
        for (const int w : options.writerThreads)
            most = std::max(most, w);
        postgres = PostgresServer::start(most + 50, &error);
    } else {
        error = "not built with libpq, or no PostgreSQL server installed";
    }
    std::vector<std::string> postgresRates;
    if (postgres) {
        for (const int writers : options.writerThreads) {
            const Rate r = postgresCommitRate(postgres->conninfo(), writers, options.commitSeconds);
            std::printf("| PostgreSQL | %d | %.0f | %s | %s | %ld |\n", writers, r.perSecond,
                formatMicros(r.latency.p50).c_str(), formatMicros(r.latency.p99).c_str(), r.failed);
            postgresRates.push_back(thousands(r.perSecond));
            std::fflush(stdout);
        }
    } else {
        std::printf("| PostgreSQL | | n/a: %s | | | |\n", error.c_str());
    }
    std::string joined;
    // The rates in the order of writerThreads, as "a / b / c", for the summary.
    for (const auto &r : postgresRates)
        joined += (joined.empty() ? "" : " / ") + r;
    if (!joined.empty())
        figures["postgres.commits"] = joined;
    if (postgres)
        std::printf("\nPostgreSQL settings: %s.\n", postgres->settings().c_str());
    std::printf("\n### Message to every subscriber\n\n%s", kFanOutHeader);

    // Redis pub/sub.
    std::unique_ptr<RedisServer> redis;
    std::string redisError = "not built with hiredis";
    if (haveRedis())
        redis = RedisServer::start(&redisError);
    // Redis runs only the cases with a connection per listener.
    for (const auto &[listeners, shared] : options.listenerCases) {
        if (shared > 0)
            continue;
        if (!redis) {
            std::printf("| Redis pub/sub | %d | own | n/a: %s | | | | | | | | | |\n", listeners,
                redisError.c_str());
            continue;
        }
        // A new publisher per case; if it cannot connect, the case is left out without a row.
        auto publisher = RedisPublisher::connect(redis->port(), &redisError);
        if (!publisher)
            continue;
        const std::string channel = "room" + std::to_string(listeners);
        const auto childArgs = childArgsFor(options, listeners, [&](int share) {
            return std::vector<std::string> {
                "redis", std::to_string(redis->port()), channel, std::to_string(share)};
        });
        const FanOut f = measureFanOut(childArgs, listeners, options.fanOutCommits + 10, 10,
            [&](int seq) { return publisher->publish(channel, payloadFor(seq, payload)) >= 0; });
        printFanOut("Redis pub/sub", listeners, "own", f, "");
        if (f.ok)
            figures["redis." + std::to_string(listeners)] = "p99 " + formatMicros(f.all.p99);
    }

    // PostgreSQL LISTEN/NOTIFY.
    for (const auto &[listeners, shared] : options.listenerCases) {
        // Every LISTEN is its own backend, so cases above postgresListeners are skipped.
        if (shared > 0 || listeners > options.postgresListeners)
            continue;
        if (!postgres) {
            std::printf("| PostgreSQL NOTIFY | %d | own | n/a: %s | | | | | | | | | |\n", listeners,
                error.c_str());
            continue;
        }
        const std::string channel = "room" + std::to_string(listeners);
        auto notifier = PostgresNotifier::connect(postgres->conninfo(), channel, &error);
        if (!notifier) {
            std::printf("| PostgreSQL NOTIFY | %d | own | n/a: %s | | | | | | | | | |\n", listeners,
                error.c_str());
            continue;
        }
        const auto childArgs = childArgsFor(options, listeners, [&](int share) {
            return std::vector<std::string> {
                "postgres", postgres->conninfo(), channel, std::to_string(share)};
        });
        const FanOut f = measureFanOut(childArgs, listeners, options.fanOutCommits + 10, 10,
            [&](int seq) { return notifier->notify(payloadFor(seq, payload)); });
        printFanOut(
            "PostgreSQL NOTIFY (INSERT + pg_notify, one transaction)", listeners, "own", f, "");
        if (f.ok)
            figures["postgres." + std::to_string(listeners)] = "p99 " + formatMicros(f.all.p99);
    }
    std::printf("\n");
}

// --- head-of-line blocking -------------------------------------------------------------------

// Unrelated commits, one after another for `seconds`: their acknowledgements' latency.
Summary unrelatedAcks(v1::Documents::Stub &stub, double seconds, const std::string &folder)
{
    // One request is reused, and each commit moves it to one of 256 documents in folder; the first
    // 20 commits are not timed and any failure ends the process.
    std::vector<double> acks;
    const auto end = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    v1::CommitRequest request;
    auto *write = request.add_writes();
    auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
    fields["text"] = str(std::string(100, 'x'));
    fields["at"] = serverTime();
    for (std::int64_t k = 0; Clock::now() < end; ++k) {
        write->set_path("users/" + benchUid + "/" + folder + "/d" + std::to_string(k % 256));
        fields["n"] = integer(k);
        const auto start = Clock::now();
        if (!commit(stub, request).ok()) {
            std::fprintf(stderr, "quorvina-bench: an unrelated commit failed\n");
            std::exit(1);
        }
        if (k >= 20)
            acks.push_back(microsSince(start, Clock::now()));
    }
    return summarize(acks);
}

void benchHeadOfLine(const Options &options)
{
    std::printf("## An unrelated commit's acknowledgement beside a busy room\n\n");
    printLoad();
    std::printf("One client commits small documents of its own one after another for %.0f s and "
                "times each acknowledgement: first alone, then while a room with %d listeners "
                "(own connections, in %d client processes) gets a message every 200 ms from "
                "another client.\n\n",
        options.holSeconds, options.holListeners, options.children);
    auto server = startServer(options);
    auto unrelatedChannel = mustConnect(*server);
    auto unrelated = v1::Documents::NewStub(unrelatedChannel);
    auto roomChannel = mustConnect(*server);
    auto roomWriter = v1::Documents::NewStub(roomChannel);
    const std::string group = "groups/hol";
    const std::string collection = group + "/messages";
    createRoom(*roomWriter, group, 1);
    seedRoom(*roomWriter, collection);

    // Measured alone first, before any listener starts, so the second phase differs only by the
    // busy room.
    const Summary alone = unrelatedAcks(*unrelated, options.holSeconds, "hol_alone");

    Countdown arrivals;
    // The listeners' "0" gives each its own connection; the callback only counts arrivals, and it
    // is not timed.
    ChildGroup listeners(childArgsFor(options, options.holListeners,
                             [&](int share) {
                                 return std::vector<std::string> {"ours", server->address(),
                                     benchToken, collection, std::to_string(share), "0"};
                             }),
        [&](int, std::int64_t, Clock::time_point) { arrivals.add(); });
    if (!listeners.waitReady(180s)) {
        std::printf("(the listener processes did not all start)\n\n");
        return;
    }
    std::atomic<bool> stop {false};
    std::atomic<int> sent {0}, roomFailures {0};
    // The schedule advances 200 ms from the previous target, not from when the commit ended, so a
    // slow commit makes the next start sooner, and one over 200 ms makes sleep_until return at
    // once.
    std::thread room([&] {
        auto next = Clock::now();
        for (int seq = 0; !stop.load(); ++seq) {
            if (const auto status = commit(*roomWriter, roomMessage(collection, seq));
                !status.ok()) {
                std::fprintf(stderr, "quorvina-bench: room message %d failed: %d %s\n", seq,
                    static_cast<int>(status.error_code()), status.error_message().c_str());
                roomFailures.fetch_add(1);
            } else {
                sent.fetch_add(1);
            }
            next += 200ms;
            std::this_thread::sleep_until(next);
        }
    });
    // The room gets a second of messages before the unrelated commits are timed beside it.
    std::this_thread::sleep_for(1s); // the room's first fan-outs
    const Summary busy = unrelatedAcks(*unrelated, options.holSeconds, "hol_busy");
    stop.store(true);
    room.join();
    // Up to 10 s for the last messages to reach every listener; the counts are printed below
    // whatever the outcome.
    arrivals.waitFor(static_cast<std::int64_t>(sent.load()) * options.holListeners, 10s);

    std::printf(
        "| unrelated commits | acks | p50 | p90 | p99 | max |\n|---|---|---|---|---|---|\n");
    for (const auto &[name, s] : {std::pair {"alone", alone}, std::pair {"beside the room", busy}})
        std::printf("| %s | %zu | %s | %s | %s | %s |\n", name, s.count,
            formatMicros(s.p50).c_str(), formatMicros(s.p90).c_str(), formatMicros(s.p99).c_str(),
            formatMicros(s.max).c_str());
    std::printf("\nThe room: %d messages (%d failed), %" PRId64 " of %" PRId64 " arrivals.\n\n",
        sent.load(), roomFailures.load(), arrivals.value(),
        static_cast<std::int64_t>(sent.load()) * options.holListeners);
    figures["hol.busy"] = "p99 " + formatMicros(busy.p99);
    figures["hol.alone"] = "alone: p99 " + formatMicros(alone.p99);
    std::fflush(stdout);
}

// --- unary Get -------------------------------------------------------------------------------

void benchGet(const Options &options)
{
    std::printf("## Unary Get round trip\n\n");
    printLoad();
    auto server = startServer(options);
    auto channel = mustConnect(*server);
    auto stub = v1::Documents::NewStub(channel);
    // The document sits under the bench user and holds the same fields as a room message.
    const std::string path = "users/" + benchUid + "/get/d1";
    {
        v1::CommitRequest request;
        auto *write = request.add_writes();
        write->set_path(path);
        auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
        fields["seq"] = integer(1);
        fields["sentAt"] = serverTime();
        fields["senderId"] = str(benchUid);
        fields["text"] = str(kMessageText);
        if (!commit(*stub, request).ok()) {
            std::fprintf(stderr, "quorvina-bench: cannot write the document to get\n");
            std::exit(1);
        }
    }
    v1::GetRequest request;
    request.set_path(path);
    // Each call gets a fresh context with a 10 s deadline, on whichever stub is given.
    const auto get = [&](v1::Documents::Stub &target, v1::GetResponse *response) {
        grpc::ClientContext context;
        prepare(context, 10s);
        return target.Get(&context, request, response);
    };
    v1::GetResponse first;
    if (!get(*stub, &first).ok() || !first.exists()) {
        std::fprintf(stderr, "quorvina-bench: the document cannot be read back\n");
        std::exit(1);
    }
    // The bare server answers the same call on the same stub with our server's response bytes.
    ChildGroup echo(
        {{"echo", toHex(first.SerializeAsString())}}, [](int, std::int64_t, Clock::time_point) {});
    if (!echo.waitReady(20s)) {
        std::printf("(the bare gRPC server did not start)\n\n");
        return;
    }
    auto echoChannel = connect("127.0.0.1:" + std::to_string(echo.readyValues()[0]));
    if (!echoChannel) {
        std::printf("(cannot connect to the bare gRPC server)\n\n");
        return;
    }
    auto echoStub = v1::Documents::NewStub(echoChannel);
    std::printf(
        "One client, one call at a time, the same generated stub, request and access "
        "token for both; the bare gRPC server (a generic service on completion queues in a child "
        "process, plain text over loopback as ours) answers with the %zu bytes our "
        "server returned. %d calls each after 200 unmeasured, in alternating blocks of "
        "500.\n\n",
        first.ByteSizeLong(), options.gets);
    std::vector<double> ours, bare;
    long failed = 0;
    // 200 calls to each server, interleaved, whose results are discarded.
    for (int i = 0; i < 200; ++i) {
        v1::GetResponse r;
        get(*stub, &r);
        get(*echoStub, &r);
    }
    // Blocks of 500 switch between our server and the bare one, so drift during the run affects
    // both; the last block can be smaller, for example 1200 calls give 500, 500 and 200.
    for (int done = 0; done < options.gets; done += 500) {
        for (auto [target, samples] :
            {std::pair {stub.get(), &ours}, std::pair {echoStub.get(), &bare}}) {
            for (int i = 0; i < std::min(500, options.gets - done); ++i) {
                v1::GetResponse r;
                const auto start = Clock::now();
                const bool ok = get(*target, &r).ok();
                const double micros = microsSince(start, Clock::now());
                if (ok)
                    samples->push_back(micros);
                else
                    ++failed;
            }
        }
    }
    const Summary o = summarize(ours), b = summarize(bare);
    std::printf("| server | calls | p50 | p90 | p99 | max |\n|---|---|---|---|---|---|\n");
    for (const auto &[name, s] :
        {std::pair {"quorvina-server Get", o}, std::pair {"bare gRPC server, same call", b}})
        std::printf("| %s | %zu | %s | %s | %s | %s |\n", name, s.count,
            formatMicros(s.p50).c_str(), formatMicros(s.p90).c_str(), formatMicros(s.p99).c_str(),
            formatMicros(s.max).c_str());
    if (failed > 0)
        std::printf("\n(%ld calls failed)\n", failed);
    std::printf("\n");
    figures["get.ours"] = "p50 " + formatMicros(o.p50) + ", p99 " + formatMicros(o.p99);
    figures["get.bare"] = "p50 " + formatMicros(b.p50) + ", p99 " + formatMicros(b.p99);
    std::fflush(stdout);
}

// --- the closing table -----------------------------------------------------------------------

void printSummary(const Options &options)
{
    std::printf("## Summary: ours against the references of this run\n\n");
    std::printf("| figure | ours | reference in the same run | target |\n|---|---|---|---|\n");
    // Only cases with a connection per listener have latency figures, so shared cases get no row.
    for (const auto &[listeners, shared] : options.listenerCases) {
        if (shared > 0)
            continue;
        const std::string n = std::to_string(listeners);
        std::string reference = "Redis pub/sub " + figure("redis." + n);
        if (listeners <= options.postgresListeners)
            reference += "; PostgreSQL NOTIFY " + figure("postgres." + n);
        // Targets exist only for 1000 and 5000 listeners; other counts leave the column empty.
        const std::string target = listeners == 1000 ? "under 10 ms, within 2x of Redis"
            : listeners == 5000                      ? "under 60 ms: cost linear in listeners"
                                                     : "";
        std::printf("| commit to other clients' listener events, p99, %s listener%s (%d "
                    "client processes) | %s | %s | %s |\n",
            thousands(listeners).c_str(), listeners == 1 ? "" : "s", options.children,
            figure("latency." + n).c_str(), reference.c_str(), target.c_str());
    }
    std::printf("| an unrelated commit's ack while a %s-listener room gets a message every 200 "
                "ms | %s | %s | p99 under 5 ms |\n",
        thousands(options.holListeners).c_str(), figure("hol.busy").c_str(),
        figure("hol.alone").c_str());
    std::string ours, writers;
    for (const int w : options.writerThreads) {
        ours += (ours.empty() ? "" : " / ") + figure("commits." + std::to_string(w));
        writers += (writers.empty() ? "" : " / ") + std::to_string(w);
    }
    std::printf("| durable commits/s, %s writers | %s | PostgreSQL %s; raw SQLite WAL FULL %s "
                "tx/s | at least PostgreSQL's at every writer count |\n",
        writers.c_str(), ours.c_str(), figure("postgres.commits").c_str(),
        figure("sqlite").c_str());
    std::printf("| unary Get round trip | %s | bare gRPC %s | p50 within 1.5x of bare gRPC |\n",
        figure("get.ours").c_str(), figure("get.bare").c_str());
    std::printf("| application first frame (embedded default) | not measured by quorvina-bench "
                "| | under 150 ms |\n");
    std::printf("| application idle wake-ups | not measured by quorvina-bench | | under 1/s |\n\n");
    std::printf("Load average at the end: %s.\n\n", loadAverage().c_str());
}

// --- prefix queries --------------------------------------------------------------------------

// users/{uid} is written only by its own user; a million sign-ins would be the set-up, so the
// users live in a collection under the bench user's own document. Same table, same indexes.
std::string usersCollection()
{
    return "users/" + benchUid + "/people";
}

void loadUsers(const ServerProcess &server, int users)
{
    // Four threads, each on its own connection, take batches of 5000 documents by fetch_add on
    // next; a million users make 200 commits.
    constexpr int kBatch = 5000;
    constexpr int kLoaders = 4;
    const auto start = Clock::now();
    std::atomic<int> next {0};
    std::atomic<bool> failed {false};
    std::vector<std::thread> loaders;
    for (int l = 0; l < kLoaders; ++l) {
        loaders.emplace_back([&] {
            auto stub = v1::Documents::NewStub(mustConnect(server));
            while (true) {
                const int first = next.fetch_add(kBatch);
                // A thread stops when the users run out or another thread has failed.
                if (first >= users || failed.load())
                    return;
                v1::CommitRequest request;
                for (int i = first; i < std::min(users, first + kBatch); ++i) {
                    char id[16];
                    // Seven zero-padded digits, for example u0000042, keep the ids in the order of
                    // i up to 9,999,999.
                    std::snprintf(id, sizeof id, "u%07d", i);
                    auto *write = request.add_writes();
                    write->set_path(usersCollection() + "/" + id);
                    auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
                    // benchQuery calls usernameOf again with an index below users to pick the
                    // names it searches for.
                    const std::string name = usernameOf(static_cast<std::uint64_t>(i));
                    fields["uid"] = str(id);
                    fields["username"] = str(name);
                    fields["usernameLower"] = str(lower(name));
                    fields["avatar"] = str("av" + std::to_string(i % 40));
                    fields["createdAt"] = integer(1700000000 + i);
                }
                // A large deadline, since each commit carries up to 5000 documents.
                if (const auto status = commit(*stub, request, 120s); !status.ok()) {
                    std::fprintf(stderr, "quorvina-bench: loading users failed: %s\n",
                        status.error_message().c_str());
                    failed.store(true);
                }
            }
        });
    }
    for (auto &l : loaders)
        l.join();
    if (failed.load())
        std::exit(1);
    const double seconds = microsSince(start, Clock::now()) / 1e6;
    std::printf(
        "Set-up, not measured: %d user documents in %s (5 fields each, all indexed) loaded in "
        "%.1f s (%.0f documents/s, %d writes per commit, %d loaders).\n\n",
        users, usersCollection().c_str(), seconds, users / seconds, kBatch, kLoaders);
}

void benchQuery(const Options &options)
{
    std::printf("## Prefix query over %d users\n\n", options.users);
    printLoad();
    std::printf("`usernameLower >= q && usernameLower <= q + \"\\uf8ff\"`, limit 20, q a 1 to 4 "
                "character prefix of a random user's name, one client, one query at a time, "
                "measured at the client (so including the loopback round trip).\n\n");
    auto server = startServer(options);
    loadUsers(*server, options.users);
    auto stub = v1::Documents::NewStub(mustConnect(*server));

    std::printf("| shape | queries | mean results | p50 | p90 | p99 | max |\n"
                "|---|---|---|---|---|---|---|\n");
    struct Shape {
        const char *name;
        bool ordered;
        int minPrefix, maxPrefix, queries;
    };
    // Each shape runs its queries plus 20 unmeasured ones first.
    const Shape shapes[] = {
        {"orderBy usernameLower, prefixes of 1-4", true, 1, 4, 4000},
        {"no orderBy (id order), prefixes of 4", false, 4, 4, 1000},
        {"no orderBy (id order), prefixes of 3", false, 3, 3, 300},
    };
    // A fixed starting seed, stepped before every draw.
    std::uint64_t seed = 7;
    for (const Shape &shape : shapes) {
        std::vector<double> samples;
        long results = 0, wrong = 0;
        for (int k = 0; k < shape.queries + 20; ++k) {
            // A user's name picked by an index below users, lowered as usernameLower is stored.
            const std::string name
                = lower(usernameOf(mix(++seed) % static_cast<std::uint64_t>(options.users)));
            // A length from minPrefix to maxPrefix: for 1 to 4 it is 1 plus a draw modulo 4;
            // substr returns the whole name if it is shorter.
            const size_t length = static_cast<size_t>(shape.minPrefix)
                + mix(++seed) % static_cast<std::uint64_t>(shape.maxPrefix - shape.minPrefix + 1);
            const std::string prefix = name.substr(0, length);
            v1::RunQueryRequest request;
            auto *query = request.mutable_query();
            query->set_collection_path(usersCollection());
            query->set_limit(20);
            // Two filters on usernameLower: at least the prefix, and at most the prefix followed
            // by the suffix that the printed description shows.
            for (const auto &[op, bound] : {std::pair {v1::Filter::GREATER_THAN_OR_EQUAL, prefix},
                     std::pair {v1::Filter::LESS_THAN_OR_EQUAL, prefix + "\xef\xa3\xbf"}}) {
                auto *filter = query->add_filters();
                filter->mutable_field()->add_segments("usernameLower");
                filter->set_op(op);
                *filter->mutable_value() = str(bound);
            }
            if (shape.ordered)
                query->mutable_order_by()->mutable_field()->add_segments("usernameLower");
            grpc::ClientContext context;
            prepare(context, 30s);
            v1::RunQueryResponse response;
            const auto start = Clock::now();
            const auto status = stub->RunQuery(&context, request, &response);
            const double micros = microsSince(start, Clock::now());
            if (!status.ok()) {
                std::fprintf(
                    stderr, "quorvina-bench: query failed: %s\n", status.error_message().c_str());
                std::exit(1);
            }
            // The first 20 queries are left out of the times, the results and the checks.
            if (k < 20)
                continue; // warm-up
            samples.push_back(micros);
            results += response.documents_size();
            std::string previous;
            for (const auto &d : response.documents()) {
                // Each result must start with the prefix, and for ordered shapes must not sort
                // below the one before; a miss is counted but does not stop the run.
                const std::string &got = d.fields().fields().at("usernameLower").string_value();
                if (got.rfind(prefix, 0) != 0 || (shape.ordered && got < previous))
                    ++wrong;
                previous = got;
            }
        }
        const Summary s = summarize(samples);
        // The mean is the measured results divided by the measured queries.
        std::printf("| %s | %zu | %.1f | %s | %s | %s | %s |\n", shape.name, s.count,
            static_cast<double>(results) / static_cast<double>(s.count),
            formatMicros(s.p50).c_str(), formatMicros(s.p90).c_str(), formatMicros(s.p99).c_str(),
            formatMicros(s.max).c_str());
        if (wrong > 0)
            std::printf("\n(%ld results outside the prefix or out of order)\n\n", wrong);
        std::fflush(stdout);
    }
    std::printf("\n");
}

// --- memory per idle client ------------------------------------------------------------------

void benchMemory(const Options &options)
{
    std::printf("## Server memory per idle client\n\n");
    printLoad();
    std::printf("A fresh server process; each client opens its own connection and one Listen "
                "stream with one document target, then stays idle. VmRSS of the server from "
                "/proc/<pid>/status after all initial events arrived and 1 s of rest.\n\n");
    auto server = startServer(options);
    {
        // One call first, so that one-time start-up of the serving threads is in the baseline.
        auto stub = v1::Documents::NewStub(mustConnect(*server));
        grpc::ClientContext context;
        prepare(context, 10s);
        v1::GetRequest request;
        request.set_path("users/none");
        v1::GetResponse response;
        stub->Get(&context, request, &response);
    }
    std::this_thread::sleep_for(1s);
    std::printf("| step | clients | server sockets | VmRSS | RssAnon | RSS per added client "
                "|\n|---|---|---|---|---|---|\n");
    // The baseline in KiB from the server's /proc status.
    long rss = server->statusKiB("VmRSS"), anon = server->statusKiB("RssAnon");
    std::printf("| start | 0 | %d | %ld KiB | %ld KiB | |\n", server->openSockets(), rss, anon);

    std::vector<std::shared_ptr<grpc::Channel>> channels;
    std::vector<std::unique_ptr<v1::Documents::Stub>> stubs;
    std::vector<std::unique_ptr<ListenClient>> clients;
    Countdown initial;
    // Clients accumulate over two steps: with 1000 per step, 1000 are open after the first and
    // 2000 after the second.
    for (int step = 1; step <= 2; ++step) {
        for (int i = 0; i < options.idleClients; ++i) {
            v1::AddTarget target;
            target.set_target_id(1);
            // Every client listens to a document of its own, users/idle<n>, with n counting across
            // both steps.
            target.set_document_path("users/idle" + std::to_string(clients.size()));
            channels.push_back(mustConnect(*server));
            stubs.push_back(v1::Documents::NewStub(channels.back()));
            clients.push_back(std::make_unique<ListenClient>(*stubs.back(), target,
                [&](const v1::ListenResponse &, Clock::time_point) { initial.add(); }));
        }
        // Waits until the total count reaches every client opened so far, 2000 on the second step.
        if (!initial.waitFor(static_cast<std::int64_t>(clients.size()), 60s)) {
            std::fprintf(stderr, "quorvina-bench: idle clients did not all start\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(1s);
        const long nowRss = server->statusKiB("VmRSS"), nowAnon = server->statusKiB("RssAnon");
        std::printf("| %d | %zu | %d | %ld KiB | %ld KiB | %.1f KiB |\n", step, clients.size(),
            server->openSockets(), nowRss, nowAnon,
            static_cast<double>(nowRss - rss) / options.idleClients);
        rss = nowRss;
        std::fflush(stdout);
    }
    clients.clear();
    std::printf("\n");
}

std::vector<std::string> splitList(const std::string &list)
{
    std::vector<std::string> items;
    // One item per comma plus the last: "1,8,64" gives three items, an empty string gives one
    // empty item, and a trailing comma adds an empty last item.
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

int usage(const char *self)
{
    std::fprintf(stderr,
        "Usage: %s [--server PATH]\n"
        "          [--only commits,references,latency,hol,get,query,memory] [--users N]\n"
        "          [--commit-seconds S] [--threads 1,8,64] [--listeners 1000,5000,1000:8]\n"
        "          [--children N] [--messages N] [--hol-seconds S] [--postgres-listeners N]\n"
        "          [--quick]\n"
        "  --listeners  listener counts; N:C puts N listeners on C shared connections\n"
        "  --children   client processes the listeners are spread over (default 4)\n"
        "  --messages   measured messages per listener count (default 200)\n"
        "  --postgres-listeners  LISTEN/NOTIFY up to this many listeners (default 1000; 0: none)\n"
        "  --quick  a small run (100,000 users, short windows, up to 100 listeners), as a smoke "
        "test\n",
        self);
    // The exit status of a wrong command line.
    return 2;
}

} // namespace
} // namespace quorvina::bench

int main(int argc, char **argv)
{
    using namespace quorvina::bench;
    answerPingsWhileIdle();
    // The benchmark starts its own child processes with --child; childMain reads their mode from
    // argv[2].
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag that needs a value and comes last has none, so it falls through to usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--server" && hasValue) {
            options.server = argv[++i];
        } else if (arg == "--only" && hasValue) {
            options.sections.clear();
            for (const std::string &item : splitList(argv[++i]))
                options.sections.insert(item);
        } else if (arg == "--users" && hasValue) {
            // Numbers are clamped, so an unparsed value becomes the smallest allowed, 1 user here.
            options.users = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--commit-seconds" && hasValue) {
            options.commitSeconds = std::max(0.1, std::atof(argv[++i]));
        } else if (arg == "--threads" && hasValue) {
            options.writerThreads.clear();
            for (const std::string &item : splitList(argv[++i]))
                options.writerThreads.push_back(std::max(1, std::atoi(item.c_str())));
        } else if (arg == "--listeners" && hasValue) {
            options.listenerCases.clear();
            for (const std::string &item : splitList(argv[++i])) {
                const size_t colon = item.find(':');
                // "1000:8" gives 1000 listeners on 8 shared connections, and "500" gives 500 with
                // a connection each.
                const int shared
                    = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
                options.listenerCases.emplace_back(
                    std::max(1, std::atoi(item.c_str())), std::max(0, shared));
            }
        } else if (arg == "--children" && hasValue) {
            options.children = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--messages" && hasValue) {
            options.fanOutCommits = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--hol-seconds" && hasValue) {
            options.holSeconds = std::max(1.0, std::atof(argv[++i]));
        } else if (arg == "--postgres-listeners" && hasValue) {
            options.postgresListeners = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--quick") {
            options.users = 100000;
            options.commitSeconds = 0.5;
            options.idleClients = 200;
            options.listenerCases = {{1, 0}, {100, 0}, {100, 4}};
            options.fanOutCommits = 50;
            options.postgresListeners = 100;
            options.holListeners = 100;
            options.holSeconds = 2;
            options.gets = 1000;
        } else {
            return usage(argv[0]);
        }
    }
    // Thousands of connections: the server child inherits the raised limit.
    rlimit files {};
    // The soft limit is raised to the hard one; the server and listener children inherit it.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    printMachine();
    const auto start = Clock::now();
    if (options.sections.count("commits"))
        benchCommits(options);
    if (options.sections.count("references"))
        benchReferences(options);
    if (options.sections.count("latency"))
        benchLatency(options);
    if (options.sections.count("hol"))
        benchHeadOfLine(options);
    if (options.sections.count("get"))
        benchGet(options);
    if (options.sections.count("query"))
        benchQuery(options);
    if (options.sections.count("memory"))
        benchMemory(options);
    // The summary prints even when sections were skipped; their figures read "not run".
    printSummary(options);
    std::printf("whole run: %.0f s\n", microsSince(start, Clock::now()) / 1e6);
    return 0;
}
