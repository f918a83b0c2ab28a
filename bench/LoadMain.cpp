// quorvina-bench: durable commit rates, listener latency, prefix queries over a million users and
// memory per idle client, each against a fresh quorvina-server child process over loopback TCP.

#include "bench/Clients.h"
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

struct Options {
    std::string server = QUORVINA_SERVER_BINARY;
    std::set<std::string> sections {"commits", "latency", "query", "get", "memory"};
    double commitSeconds = 2.5; // measured per configuration, after a warm-up
    int users = 1000000;
    int idleClients = 1000; // per step; two steps
    std::vector<int> writerThreads {1, 8, 16, 64};
    // Listeners, and the connections they share (0: one each).
    std::vector<std::pair<int, int>> listenerCases {{1, 0}, {100, 0}, {1000, 0}, {1000, 8}};
};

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
v1::Value serverTime()
{
    v1::Value v;
    v.mutable_server_timestamp();
    return v;
}

grpc::Status commit(v1::Documents::Stub &stub, const v1::CommitRequest &request,
    std::chrono::milliseconds timeout = 30s)
{
    grpc::ClientContext context;
    prepare(context, timeout);
    v1::CommitResponse response;
    return stub.Commit(&context, request, &response);
}

std::shared_ptr<grpc::Channel> mustConnect(const ServerProcess &server)
{
    auto channel = connect(server.address());
    if (!channel) {
        std::fprintf(stderr, "quorvina-bench: cannot connect to %s\n", server.address().c_str());
        std::exit(1);
    }
    return channel;
}

// The uid that every call of the benchmark runs as.
std::string benchUid;

// A fresh server, and one signed-in user whose token every later call carries.
std::unique_ptr<ServerProcess> startServer(const Options &options)
{
    std::string error;
    auto server = ServerProcess::start(options.server, &error);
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
    setAccessToken(user.accessToken);
    benchUid = user.uid;
    return server;
}

// A counter that one thread can wait on until it reaches a value.
class Countdown {
public:
    void add(std::int64_t n = 1)
    {
        if (count_.fetch_add(n) + n >= target_.load()) {
            std::lock_guard lock(mutex_);
            reached_.notify_all();
        }
    }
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
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return line;
    return {};
}

void printMachine()
{
    utsname name {};
    uname(&name);
    std::string cpu = firstLineWith("/proc/cpuinfo", "model name");
    if (const size_t colon = cpu.find(':'); colon != std::string::npos)
        cpu = cpu.substr(colon + 2);
    const long memKiB = std::atol(firstLineWith("/proc/meminfo", "MemTotal:").c_str() + 9);
    std::printf("# quorvina-bench\n\n");
    std::printf("machine: %u cores (nproc), %.1f GiB memory, %s, Linux %s\n",
        std::thread::hardware_concurrency(), memKiB / 1048576.0, cpu.c_str(), name.release);
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    std::getline(loadFile, load);
    std::printf(
        "load average at start (other work on the machine skews every figure): %s\n", load.c_str());
    std::printf("data folder file system: %s\n\n",
        fileSystemOf(std::filesystem::temp_directory_path()).c_str());
}

// --- commits ---------------------------------------------------------------------------------

void benchCommits(const Options &options)
{
    std::printf("## Durable commits per second (one Commit call = one transaction)\n\n");
    std::printf("Each client thread has its own connection and waits for each acknowledgement "
                "before its next commit; %.1f s measured after 0.5 s of warm-up.\n\n",
        options.commitSeconds);
    std::printf("| writes/commit | client threads | commits/s | writes/s | commit p50 | commit "
                "p99 | failed |\n|---|---|---|---|---|---|---|\n");
    auto server = startServer(options);
    const std::string text(100, 'x');
    for (const int batch : {1, 10}) {
        for (const int threads : options.writerThreads) {
            std::vector<std::shared_ptr<grpc::Channel>> channels;
            for (int t = 0; t < threads; ++t)
                channels.push_back(mustConnect(*server));
            std::atomic<bool> go {false};
            std::vector<std::vector<double>> latencies(threads);
            std::vector<long> failures(threads, 0);
            Clock::time_point windowStart, windowEnd;
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&, t] {
                    auto stub = v1::Documents::NewStub(channels[t]);
                    while (!go.load())
                        std::this_thread::yield();
                    v1::CommitRequest request;
                    for (int w = 0; w < batch; ++w) {
                        auto *write = request.add_writes();
                        auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
                        fields["text"] = str(text);
                        fields["at"] = serverTime();
                    }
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
            go.store(true);
            for (auto &w : workers)
                w.join();
            std::vector<double> all;
            long failed = 0;
            for (int t = 0; t < threads; ++t) {
                all.insert(all.end(), latencies[t].begin(), latencies[t].end());
                failed += failures[t];
            }
            const double rate = static_cast<double>(all.size()) / options.commitSeconds;
            const Summary s = summarize(all);
            std::printf("| %d | %d | %.0f | %.0f | %s | %s | %ld |\n", batch, threads, rate,
                rate * batch, formatMicros(s.p50).c_str(), formatMicros(s.p99).c_str(), failed);
            std::fflush(stdout);
        }
    }
    std::printf("\n");
}

// --- listener latency ------------------------------------------------------------------------

void benchLatency(const Options &options)
{
    std::printf("## Commit to listener event latency\n\n");
    std::printf(
        "Every listener has its own Listen stream with one query target (a chat's last 20 "
        "messages: orderBy sentAt desc, limit 20) on the same collection; the streams have a "
        "connection each (\"own\") or share a few. One more client commits a new message, then "
        "waits until every listener has it; latency runs from just before that Commit call to "
        "the event's arrival at each listener (so it includes the durable commit).\n\n");
    std::printf("| listeners | connections | commits | events | p50 | p90 | p99 | max | commit "
                "ack p50 |\n|---|---|---|---|---|---|---|---|---|\n");
    auto server = startServer(options);
    auto writerChannel = mustConnect(*server);
    auto writer = v1::Documents::NewStub(writerChannel);
    int room = 0;
    for (const auto &[listeners, shared] : options.listenerCases) {
        const int connections = shared > 0 ? std::min(shared, listeners) : listeners;
        const std::string group = "groups/g" + std::to_string(++room);
        const std::string collection = group + "/messages";
        const int commits = listeners >= 1000 ? 200 : 400;
        const int warmUp = 10;
        const auto message = [&](int seq) {
            v1::CommitRequest request;
            auto *write = request.add_writes();
            write->set_path(collection + "/m" + std::to_string(seq + 100));
            auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
            fields["seq"] = integer(seq);
            fields["sentAt"] = serverTime();
            fields["senderId"] = str(benchUid);
            fields["text"] = str("a message of ordinary length, a sentence or two of chat");
            return request;
        };
        {
            // Messages are for members: the bench user creates the group, as the groups tab does.
            v1::CommitRequest request;
            auto *write = request.add_writes();
            write->set_path(group);
            auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
            fields["name"] = str("Room " + std::to_string(room));
            fields["operatorId"] = str(benchUid);
            fields["members"].mutable_array_value()->add_values()->set_string_value(benchUid);
            (*fields["roles"].mutable_map_value()->mutable_fields())[benchUid] = str("Operator");
            if (!commit(*writer, request).ok()) {
                std::fprintf(stderr, "quorvina-bench: cannot create the room\n");
                std::exit(1);
            }
        }
        for (int i = -20; i < 0; ++i) // a full window before anyone listens
            if (!commit(*writer, message(i)).ok()) {
                std::fprintf(stderr, "quorvina-bench: cannot seed the room\n");
                std::exit(1);
            }

        std::vector<std::atomic<std::int64_t>> sentAt(commits);
        std::vector<std::vector<double>> samples(listeners);
        Countdown initial, arrivals;
        v1::AddTarget target;
        target.set_target_id(1);
        auto *query = target.mutable_query();
        query->set_collection_path(collection);
        query->mutable_order_by()->mutable_field()->add_segments("sentAt");
        query->mutable_order_by()->set_descending(true);
        query->set_limit(20);

        std::vector<std::shared_ptr<grpc::Channel>> channels;
        std::vector<std::unique_ptr<v1::Documents::Stub>> stubs;
        std::vector<std::unique_ptr<ListenClient>> clients;
        for (int c = 0; c < connections; ++c) {
            channels.push_back(mustConnect(*server));
            stubs.push_back(v1::Documents::NewStub(channels.back()));
        }
        for (int l = 0; l < listeners; ++l) {
            clients.push_back(std::make_unique<ListenClient>(*stubs[l % connections], target,
                [&, l](const v1::ListenResponse &response, Clock::time_point at) {
                    if (response.has_change() && response.change().initial()) {
                        initial.add();
                        return;
                    }
                    const std::int64_t seq = changedInteger(response, "seq");
                    if (seq < 0 || seq >= commits)
                        return;
                    const Clock::time_point sent(Clock::duration(sentAt[seq].load()));
                    if (seq >= warmUp)
                        samples[l].push_back(microsSince(sent, at));
                    arrivals.add();
                }));
        }
        if (!initial.waitFor(listeners, 60s)) {
            std::fprintf(stderr, "quorvina-bench: only %" PRId64 " of %d listeners started\n",
                initial.value(), listeners);
            std::exit(1);
        }
        std::vector<double> acks;
        int lost = 0;
        for (int seq = 0; seq < commits; ++seq) {
            const auto request = message(seq);
            const auto start = Clock::now();
            sentAt[seq].store(start.time_since_epoch().count());
            if (!commit(*writer, request).ok()) {
                std::fprintf(stderr, "quorvina-bench: a commit failed\n");
                std::exit(1);
            }
            if (seq >= warmUp)
                acks.push_back(microsSince(start, Clock::now()));
            if (!arrivals.waitFor(static_cast<std::int64_t>(listeners) * (seq + 1), 10s))
                ++lost;
        }
        std::vector<double> all;
        for (auto &s : samples)
            all.insert(all.end(), s.begin(), s.end());
        int ended = 0;
        for (auto &c : clients)
            ended += c->open() ? 0 : 1;
        clients.clear();
        const Summary s = summarize(all), a = summarize(acks);
        const std::string connectionText = shared > 0 ? std::to_string(connections) : "own";
        std::printf("| %d | %s | %d | %zu | %s | %s | %s | %s | %s |\n", listeners,
            connectionText.c_str(), commits - warmUp, s.count, formatMicros(s.p50).c_str(),
            formatMicros(s.p90).c_str(), formatMicros(s.p99).c_str(), formatMicros(s.max).c_str(),
            formatMicros(a.p50).c_str());
        if (lost > 0 || ended > 0)
            std::printf("\n(%d commits not seen by every listener in time; %d streams ended)\n\n",
                lost, ended);
        std::fflush(stdout);
    }
    std::printf("\n");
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
                if (first >= users || failed.load())
                    return;
                v1::CommitRequest request;
                for (int i = first; i < std::min(users, first + kBatch); ++i) {
                    char id[16];
                    std::snprintf(id, sizeof id, "u%07d", i);
                    auto *write = request.add_writes();
                    write->set_path(usersCollection() + "/" + id);
                    auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
                    const std::string name = usernameOf(static_cast<std::uint64_t>(i));
                    fields["uid"] = str(id);
                    fields["username"] = str(name);
                    fields["usernameLower"] = str(lower(name));
                    fields["avatar"] = str("av" + std::to_string(i % 40));
                    fields["createdAt"] = integer(1700000000 + i);
                }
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
    const Shape shapes[] = {
        {"orderBy usernameLower, prefixes of 1-4", true, 1, 4, 4000},
        {"no orderBy (id order), prefixes of 4", false, 4, 4, 1000},
        {"no orderBy (id order), prefixes of 3", false, 3, 3, 300},
    };
    std::uint64_t seed = 7;
    for (const Shape &shape : shapes) {
        std::vector<double> samples;
        long results = 0, wrong = 0;
        for (int k = 0; k < shape.queries + 20; ++k) {
            const std::string name
                = lower(usernameOf(mix(++seed) % static_cast<std::uint64_t>(options.users)));
            const size_t length = static_cast<size_t>(shape.minPrefix)
                + mix(++seed) % static_cast<std::uint64_t>(shape.maxPrefix - shape.minPrefix + 1);
            const std::string prefix = name.substr(0, length);
            v1::RunQueryRequest request;
            auto *query = request.mutable_query();
            query->set_collection_path(usersCollection());
            query->set_limit(20);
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
            if (k < 20)
                continue; // warm-up
            samples.push_back(micros);
            results += response.documents_size();
            std::string previous;
            for (const auto &d : response.documents()) {
                const std::string &got = d.fields().fields().at("usernameLower").string_value();
                if (got.rfind(prefix, 0) != 0 || (shape.ordered && got < previous))
                    ++wrong;
                previous = got;
            }
        }
        const Summary s = summarize(samples);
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

// --- one document Get ------------------------------------------------------------------------

void benchGet(const Options &options)
{
    std::printf("## One document Get\n\n");
    std::printf("One client thread, one Get at a time of the same small document of its own user, "
                "measured at the client over loopback TCP after 500 warm-up calls.\n\n");
    auto server = startServer(options);
    auto stub = v1::Documents::NewStub(mustConnect(*server));
    const std::string path = "users/" + benchUid + "/load_get/d";
    v1::CommitRequest request;
    auto *write = request.add_writes();
    write->set_path(path);
    auto &fields = *write->mutable_set()->mutable_fields()->mutable_fields();
    fields["text"] = str(std::string(100, 'x'));
    fields["n"] = integer(1);
    if (!commit(*stub, request).ok()) {
        std::fprintf(stderr, "quorvina-bench: cannot write the document to get\n");
        std::exit(1);
    }
    constexpr int kWarmUp = 500, kGets = 5000;
    std::vector<double> samples;
    v1::GetRequest get;
    get.set_path(path);
    for (int k = 0; k < kWarmUp + kGets; ++k) {
        grpc::ClientContext context;
        prepare(context, 30s);
        v1::GetResponse response;
        const auto start = Clock::now();
        const auto status = stub->Get(&context, get, &response);
        const double micros = microsSince(start, Clock::now());
        if (!status.ok() || !response.exists()) {
            std::fprintf(
                stderr, "quorvina-bench: get failed: %s\n", status.error_message().c_str());
            std::exit(1);
        }
        if (k >= kWarmUp)
            samples.push_back(micros);
    }
    const Summary s = summarize(samples);
    std::printf(
        "| gets | p50 | p90 | p99 | max |\n|---|---|---|---|---|\n| %zu | %s | %s | %s | %s |\n\n",
        s.count, formatMicros(s.p50).c_str(), formatMicros(s.p90).c_str(),
        formatMicros(s.p99).c_str(), formatMicros(s.max).c_str());
    std::fflush(stdout);
}

// --- memory per idle client ------------------------------------------------------------------

void benchMemory(const Options &options)
{
    std::printf("## Server memory per idle client\n\n");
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
    long rss = server->statusKiB("VmRSS"), anon = server->statusKiB("RssAnon");
    std::printf("| start | 0 | %d | %ld KiB | %ld KiB | |\n", server->openSockets(), rss, anon);

    std::vector<std::shared_ptr<grpc::Channel>> channels;
    std::vector<std::unique_ptr<v1::Documents::Stub>> stubs;
    std::vector<std::unique_ptr<ListenClient>> clients;
    Countdown initial;
    for (int step = 1; step <= 2; ++step) {
        for (int i = 0; i < options.idleClients; ++i) {
            v1::AddTarget target;
            target.set_target_id(1);
            target.set_document_path("users/idle" + std::to_string(clients.size()));
            channels.push_back(mustConnect(*server));
            stubs.push_back(v1::Documents::NewStub(channels.back()));
            clients.push_back(std::make_unique<ListenClient>(*stubs.back(), target,
                [&](const v1::ListenResponse &, Clock::time_point) { initial.add(); }));
        }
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
        "Usage: %s [--server PATH] [--only commits,latency,query,get,memory] [--users N]\n"
        "          [--commit-seconds S] [--threads 1,8,16,64]\n"
        "          [--listeners 1,100,1000,1000:8] [--quick]\n"
        "  --listeners  listener counts; N:C puts N listeners on C shared connections\n"
        "  --quick  a small run (100,000 users, short windows, up to 100 listeners), as a smoke "
        "test\n",
        self);
    return 2;
}

} // namespace
} // namespace quorvina::bench

int main(int argc, char **argv)
{
    using namespace quorvina::bench;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--server" && hasValue) {
            options.server = argv[++i];
        } else if (arg == "--only" && hasValue) {
            options.sections.clear();
            for (const std::string &item : splitList(argv[++i]))
                options.sections.insert(item);
        } else if (arg == "--users" && hasValue) {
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
                const int shared
                    = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
                options.listenerCases.emplace_back(
                    std::max(1, std::atoi(item.c_str())), std::max(0, shared));
            }
        } else if (arg == "--quick") {
            options.users = 100000;
            options.commitSeconds = 0.5;
            options.idleClients = 200;
            options.listenerCases = {{1, 0}, {100, 0}, {100, 4}};
        } else {
            return usage(argv[0]);
        }
    }
    // Thousands of connections: the server child inherits the raised limit.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    printMachine();
    const auto start = Clock::now();
    if (options.sections.count("commits"))
        benchCommits(options);
    if (options.sections.count("latency"))
        benchLatency(options);
    if (options.sections.count("query"))
        benchQuery(options);
    if (options.sections.count("get"))
        benchGet(options);
    if (options.sections.count("memory"))
        benchMemory(options);
    std::printf("whole run: %.0f s\n", microsSince(start, Clock::now()) / 1e6);
    return 0;
}
