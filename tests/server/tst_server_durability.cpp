// The quorvina-server executable: its start-up line, durability across a killed process (of
// documents and of accounts), clean shutdown on SIGTERM (every applied commit answered), a full
// disk, its command line, its listen address, TLS and port, and the data folders it refuses.

#include "PresenceStream.h"
#include "ServerFixture.h"
#include "TestCertificates.h"

#include <grpcpp/security/credentials.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvina::testing;

namespace {

// Runs the server binary as a child process whose stdout and stderr share one pipe. waitForLine,
// waitForPort, waitForBanner and output read that pipe, and wait reaps the child. The destructor
// kills and reaps any child that wait has not seen exit, so no test leaves a server running.
class ServerProcess {
public:
    // fork; the child points stdout and stderr at the pipe's write end, closes both pipe
    // descriptors and execs the binary with argv[0] set to its path. _exit(127) runs only when
    // execv fails, and wait then reports 127.
    explicit ServerProcess(std::vector<std::string> arguments)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFds[1], STDERR_FILENO);
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            // A write past limitFileSize() then fails instead of killing the server.
            ::signal(SIGXFSZ, SIG_IGN);
            // execv needs non-const char pointers; these point into the by-value arguments vector,
            // which lives in the child until execv replaces the image.
            std::vector<char *> argv {const_cast<char *>(QUORVINA_SERVER_BINARY)};
            for (auto &a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(QUORVINA_SERVER_BINARY, argv.data());
            _exit(127);
        }
        // The parent must drop its copy of the write end, or read would never see end of file and
        // waitForLine would sit out its whole timeout after the server exits.
        close(pipeFds[1]);
        output_ = pipeFds[0];
    }
    // pid_ > 0 keeps kill from ever being called with -1, which POSIX treats as every process the
    // caller may signal. A child already reaped by wait is left alone.
    ~ServerProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(output_);
    }

    // Reads output until a line matches `pattern` (or the output ends or times out).
    std::optional<std::smatch> waitForLine(
        const std::regex &pattern, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        // Complete lines move from buffer_ into lines_ before they are matched, so output can
        // rebuild everything later. Lines after the matching one stay in buffer_ for the next
        // call, so a second call only sees lines that come after the first match. For example,
        // with 30 s allowed and 29.5 s gone, poll gets 500 ms. A timeout, a poll error, end of
        // file or a read error all end the call with nullopt.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            size_t newline;
            while ((newline = buffer_.find('\n')) != std::string::npos) {
                lines_.push_back(buffer_.substr(0, newline));
                buffer_.erase(0, newline + 1);
                std::smatch match;
                if (std::regex_search(lines_.back(), match, pattern))
                    return match;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fd {output_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(output_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, n);
        }
    }

    // The port from the start-up line.
    int waitForPort()
    {
        // static, so the regex is compiled once. The server is started on port 0, and the banner
        // reports the port it actually bound. A result of 0 means no banner appeared before the
        // timeout or end of output.
        static const std::regex listening(R"(quorvina-server listening on 127\.0\.0\.1:(\d+))");
        const auto match = waitForLine(listening);
        return match ? std::stoi((*match)[1]) : 0;
    }
    // The port and the development issuer from the start-up line.
    std::pair<int, std::string> waitForBanner()
    {
        // Group 1 is the port and group 2 the issuer URL at the very end of the line. With no
        // match the caller gets port 0 and an empty issuer, which connect checks.
        static const std::regex listening(
            R"(quorvina-server listening on 127\.0\.0\.1:(\d+), data in .*,)"
            R"( development identity provider at (http://127\.0\.0\.1:\d+)$)");
        const auto match = waitForLine(listening);
        return match ? std::pair {std::stoi((*match)[1]), (*match)[2].str()}
                     : std::pair {0, std::string()};
    }

    // Inside the class this member hides the C library's signal, which is why the constructor
    // calls ::signal with the scope operator.
    void signal(int number) { kill(pid_, number); }
    // No file of the server may grow past `bytes` from now on: a full disk, as SQLite sees it.
    void limitFileSize(rlim_t bytes)
    {
        // Only the soft limit changes, and the hard limit stays unlimited, so a later call with
        // RLIM_INFINITY can lift it again. Because the child ignores SIGXFSZ, a write past the
        // limit fails with an error instead of ending the process.
        const rlimit limit {bytes, RLIM_INFINITY};
        EXPECT_EQ(prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
    }
    // The exit status, or -1 when it did not exit in time.
    int wait(std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        // Polls waitpid with WNOHANG every 20 ms instead of blocking, so a hung server costs at
        // most the timeout. Death by a signal maps to 128 plus the signal number, as shells do,
        // which is why tests compare against 128 + SIGKILL. After a -1 result, exited_ stays false
        // and the destructor still kills the child.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Everything printed so far (all of it, once the process has exited).
    std::string output()
    {
        // While the child runs, poll waits 0 ms and takes only what is already readable. After
        // wait has seen it exit, each poll may wait up to a second, and the loop stops when read
        // returns 0 at end of file. Lines already examined come first, then the unsplit tail. The
        // tail stays in buffer_, so a later waitForLine still sees it.
        pollfd fd {output_, POLLIN, 0};
        char chunk[4096];
        ssize_t n;
        while (poll(&fd, 1, exited_ ? 1000 : 0) > 0 && (n = read(output_, chunk, sizeof chunk)) > 0)
            buffer_.append(chunk, n);
        std::string all;
        for (const auto &line : lines_)
            all += line + "\n";
        return all + buffer_;
    }

private:
    // -1 until fork succeeds. exited_ is set only by wait. buffer_ holds text not yet split into
    // lines. lines_ holds lines waitForLine has already examined.
    pid_t pid_ = -1;
    int output_ = -1;
    bool exited_ = false;
    std::string buffer_;
    std::vector<std::string> lines_;
};

// On success, channel attaches the session's access token to each call and stub is built on it.
// connect leaves both null when no banner appears, which is what tests check with ASSERT_TRUE.
struct Connection {
    std::shared_ptr<grpc::Channel> channel;
    v1::Session session;
    std::unique_ptr<v1::Documents::Stub> stub;
};

// Port 0 lets the kernel pick a free port. connect reads the banner through waitForBanner, which
// only matches a line naming a development identity provider, so every process started for connect
// uses these arguments.
std::vector<std::string> serverArguments(const TempDir &data)
{
    return {"--listen", "127.0.0.1:0", "--data", data.path().string(), "--dev-identity"};
}

// Signs in through the process's development identity provider and opens an authenticated stub.
Connection connect(ServerProcess &process, const std::string &email = "ada@example.com")
{
    // Sign-in goes over a plain channel without the interceptor. A second channel then carries
    // BearerFactory, so every later call sends the session's access token.
    Connection connection;
    const auto [port, issuer] = process.waitForBanner();
    EXPECT_GT(port, 0) << process.output();
    // Without a banner there is nothing to connect to; the empty Connection makes the caller's
    // ASSERT_TRUE on stub or channel fail.
    if (port == 0)
        return connection;
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const grpc::Status status
        = signInWithIdToken(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()),
            devIdToken(issuer, {email, "Ada", {}}), &connection.session);
    EXPECT_TRUE(status.ok()) << status.error_message();
    std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>>
        interceptors;
    interceptors.push_back(std::make_unique<BearerFactory>(connection.session.access_token()));
    connection.channel = grpc::experimental::CreateCustomChannelWithInterceptors(address,
        grpc::InsecureChannelCredentials(), grpc::ChannelArguments(), std::move(interceptors));
    connection.stub = v1::Documents::NewStub(connection.channel);
    return connection;
}

// Writes through one process, kills it with SIGKILL right after the last acknowledgement, then
// starts a second process on the same folder. The second process must still hold the documents,
// the account, the refresh session and the commit counter.
TEST(ServerExecutable, committedWritesSurviveAKilledProcess)
{
    TempDir data;
    std::uint64_t version = 0;
    v1::Session before;
    std::string notes; // under the user's own document
    {
        ServerProcess process(serverArguments(data));
        auto connection = connect(process);
        ASSERT_TRUE(connection.stub);
        before = connection.session;
        notes = "users/" + before.account().uid() + "/notes";
        auto &stub = connection.stub;
        // Twenty separate commits create n0 to n19, each holding its index in field i.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(
                commit(*stub, {SetW(notes + "/n" + std::to_string(i), {{"i", I(i)}})}).ok());
        v1::CommitResponse response;
        // One commit mixes an array union, a delete and a server timestamp. All three must survive
        // the kill together.
        ASSERT_TRUE(commit(*stub,
            {UpdateW(notes + "/n0", {{{"tags"}, Union({S("kept")})}}), DeleteW(notes + "/n1"),
                SetW(notes + "/batch", {{"at", ServerTime()}})},
            &response)
                        .ok());
        // The version of the last acknowledged commit; the first commit after the restart must
        // follow it directly.
        version = response.commit_version();
        process.signal(SIGKILL); // right after the acknowledgement: no clean shutdown
        EXPECT_EQ(process.wait(), 128 + SIGKILL);
    }
    ServerProcess process(serverArguments(data));
    auto connection = connect(process);
    ASSERT_TRUE(connection.stub);
    auto &stub = connection.stub;
    // The account, and the session with its key, outlive the process (and the provider's port).
    EXPECT_EQ(connection.session.account().uid(), before.account().uid());
    // The refresh token issued by the killed process must still be accepted by the new one, on the
    // new channel.
    v1::RefreshRequest refresh;
    refresh.set_refresh_token(before.refresh_token());
    v1::Session refreshed;
    const grpc::Status status
        = v1::Auth::NewStub(connection.channel)->Refresh(authContext().get(), refresh, &refreshed);
    EXPECT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(refreshed.account().uid(), before.account().uid());
    const auto n0 = get(*stub, notes + "/n0");
    ASSERT_TRUE(n0.has_value());
    // n0 must keep its original field and gain the union's element.
    EXPECT_TRUE(sameFields(n0->fields(), MapOf({{"i", I(0)}, {"tags", Arr({S("kept")})}})));
    EXPECT_FALSE(get(*stub, notes + "/n1").has_value());
    EXPECT_TRUE(get(*stub, notes + "/batch").has_value());
    EXPECT_TRUE(get(*stub, notes + "/n19").has_value());
    std::vector<std::string> ids;
    // A filter of i >= 18 must return exactly n18 and n19, in this order, so queries read the
    // restored fields.
    ASSERT_TRUE(
        runQuery(*stub, Q(notes, {F("i", v1::Filter::GREATER_THAN_OR_EQUAL, I(18))}), &ids).ok());
    EXPECT_EQ(ids, (std::vector<std::string> {"n18", "n19"}));
    v1::CommitResponse response;
    ASSERT_TRUE(commit(*stub, {SetW(notes + "/after", {})}, &response).ok());
    // If the batch commit was answered with version v, the first commit after the restart must get
    // v + 1: the counter neither restarts nor skips.
    EXPECT_EQ(response.commit_version(), version + 1);
}

// Registers an on-disconnect value, then sets the status to online, and kills the server so the
// stream never ends cleanly. At the next start the pending value must be written, so an observer
// reads offline.
TEST(ServerExecutable, onDisconnectValuesOfAKilledServerAreWrittenAtItsNextStart)
{
    TempDir data;
    std::string path;
    {
        ServerProcess process(serverArguments(data));
        auto connection = connect(process);
        ASSERT_TRUE(connection.channel);
        path = "status/" + connection.session.account().uid();
        PresenceStream stream(connection.channel);
        ASSERT_TRUE(stream.connected());
        ASSERT_EQ(stream.send(presenceOnDisconnect(path, S("offline"))), grpc::StatusCode::OK);
        ASSERT_EQ(stream.send(presenceSet(path, S("online"))), grpc::StatusCode::OK);
        process.signal(SIGKILL); // no stream end ever reaches the store
        EXPECT_EQ(process.wait(), 128 + SIGKILL);
    }
    ServerProcess process(serverArguments(data));
    auto connection = connect(process);
    ASSERT_TRUE(connection.channel);
    PresenceStream stream(connection.channel);
    ASSERT_TRUE(stream.connected());
    // Observation id 1 is the one nextValue(1) waits for.
    ASSERT_EQ(stream.send(presenceObserve(1, path)), grpc::StatusCode::OK);
    const auto value = stream.nextValue(1);
    ASSERT_TRUE(value && value->exists());
    EXPECT_EQ(value->value().string_value(), "offline");
}

// A SIGTERM must end an open listen stream, exit with status 0 and leave exactly one line of
// output, the start-up line naming the data folder.
TEST(ServerExecutable, logsOneLineAndShutsDownCleanlyOnSigterm)
{
    TempDir data;
    ServerProcess process(serverArguments(data));
    auto connection = connect(process);
    ASSERT_TRUE(connection.stub);
    auto &stub = connection.stub;
    const std::string path = "users/" + connection.session.account().uid() + "/notes/n";
    ASSERT_TRUE(commit(*stub, {SetW(path, {})}).ok());
    Listener listener(*stub);
    listener.addDocument(1, path);
    // Waiting for the first snapshot makes sure the listen stream is open on the server before the
    // signal arrives.
    ASSERT_TRUE(listener.next().has_value());
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait(), 0) << process.output();
    EXPECT_TRUE(listener.waitEnded());
    const std::string output = process.output();
    // Exactly one newline means nothing was printed during shutdown.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find("data in " + data.path().string()), std::string::npos) << output;
}

// Counts overlapping matches, because each search restarts one character after the previous match.
// For example, "aa" in "aaaa" is found at 0, 1 and 2, giving 3.
size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Sixteen writers commit in a loop until one of their commits fails. Once 400 commits are
// acknowledged, SIGTERM stops the server. After a restart, every acknowledged id must be stored
// and every id answered with an error must not be.
TEST(ServerExecutable, aStopAnswersEveryCommitItApplied)
{
    TempDir data;
    std::mutex mutex;
    // Appended from all writer threads, so each append takes mutex. Each writer adds at most one
    // failed outcome, because it stops at its first error.
    std::vector<std::pair<std::string, grpc::Status>> outcomes;
    std::string stops; // under the user's own document
    {
        ServerProcess process(serverArguments(data));
        auto connection = connect(process);
        ASSERT_TRUE(connection.stub);
        stops = "users/" + connection.session.account().uid() + "/stops";
        // Atomic because writers increment it while the main thread polls it.
        std::atomic<int> acknowledged {0};
        std::vector<std::thread> writers;
        for (int w = 0; w < 16; ++w)
            writers.emplace_back([&, w] {
                for (int i = 0;; ++i) {
                    // Ids like w3_17 are unique per writer and index, so the lookup in stored
                    // cannot confuse two commits.
                    const std::string id = "w" + std::to_string(w) + "_" + std::to_string(i);
                    const grpc::Status status
                        = commit(*connection.stub, {SetW(stops + "/" + id, {{"i", I(i)}})});
                    {
                        std::lock_guard lock(mutex);
                        outcomes.emplace_back(id, status);
                    }
                    if (!status.ok())
                        return;
                    ++acknowledged;
                }
            });
        // The deadline only keeps a server that stopped answering from hanging the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Sleeps in 1 ms steps, so the signal comes soon after the 400th acknowledgement, while
        // every writer still has a commit in flight.
        while (acknowledged.load() < 400 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        process.signal(SIGTERM); // with commits of every writer in flight
        // A writer ends only when a commit fails, so the joins return once the stopping server
        // refuses or drops their calls.
        for (auto &writer : writers)
            writer.join();
        // Checked after the joins, so FAIL never returns from the test while writer threads still
        // hold references to its locals.
        if (acknowledged.load() < 400)
            FAIL() << "only " << acknowledged.load() << " commits were acknowledged\n"
                   << process.output();
        EXPECT_EQ(process.wait(), 0) << process.output();
    }
    ServerProcess process(serverArguments(data));
    auto connection = connect(process);
    ASSERT_TRUE(connection.stub);
    std::vector<std::string> ids;
    ASSERT_TRUE(runQuery(*connection.stub, Q(stops), &ids).ok());
    const std::set<std::string> stored(ids.begin(), ids.end());
    // An error answer is allowed only if the write is absent after the restart. An OK answer is
    // allowed only if it is present.
    for (const auto &[id, status] : outcomes) {
        SCOPED_TRACE(id);
        if (status.ok())
            EXPECT_TRUE(stored.count(id)) << "acknowledged but lost";
        else if (stored.count(id))
            ADD_FAILURE() << "applied but answered " << status.error_code() << " "
                          << status.error_message();
    }
}

// Caps the server's file size to mimic a full disk and checks the log. Two failing episodes must
// each log "writes fail" once. Only the first, which ends with a stored write, logs "writes
// succeed again". Refused commits in between must neither end nor restart an episode.
TEST(ServerExecutable, aFullDiskIsLoggedOncePerEpisode)
{
    TempDir data;
    ServerProcess process(serverArguments(data));
    auto connection = connect(process);
    ASSERT_TRUE(connection.stub);
    auto &stub = connection.stub;
    const std::string big = "users/" + connection.session.account().uid() + "/big";
    ASSERT_TRUE(commit(*stub, {SetW(big + "/first", {})}).ok());
    const rlim_t full = 512 * 1024; // the write-ahead log cannot grow much further
    // Thirty 100 KiB writes come to about 3000 KiB, far more than the 512 KiB cap, so most of them
    // must fail.
    const std::string text(100 * 1024, 'x');
    const auto write = [&](const std::string &id) {
        return commit(*stub, {SetW(big + "/" + id, {{"t", S(text)}})});
    };
    process.limitFileSize(full);
    int failures = 0;
    // Up to ten writes may still fit before the cap bites, hence the bound of at least 20
    // failures.
    for (int i = 0; i < 30; ++i)
        failures += write("d" + std::to_string(i)).ok() ? 0 : 1;
    EXPECT_GE(failures, 20);
    // Lifting the cap lets the next write store, which ends the first episode.
    process.limitFileSize(RLIM_INFINITY);
    EXPECT_TRUE(write("after").ok());
    // Capping again and failing once starts the second episode.
    process.limitFileSize(full);
    EXPECT_FALSE(write("again").ok());
    // Commits that store nothing (refused, or failing on their own) do not end the episode.
    EXPECT_EQ(
        commit(*stub, {SetW("nobody/x", {})}).error_code(), grpc::StatusCode::PERMISSION_DENIED);
    EXPECT_EQ(commit(*stub, {UpdateW(big + "/missing", {{{"t"}, I(1)}})}).error_code(),
        grpc::StatusCode::NOT_FOUND);
    // Another failing write after the refused commits is still part of the second episode, so it
    // logs nothing new.
    EXPECT_FALSE(write("again").ok());
    // Lifted before SIGTERM, so the shutdown itself runs without the cap.
    process.limitFileSize(RLIM_INFINITY);
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait(), 0) << process.output();
    const std::string output = process.output();
    EXPECT_EQ(occurrences(output, "storage: writes fail"), 2u) << output;
    EXPECT_EQ(occurrences(output, "storage: writes succeed again"), 1u) << output;
    // Exactly two error lines in all; the individual failing commits add none of their own.
    EXPECT_EQ(occurrences(output, "error:"), 2u) << output;
}

TEST(ServerExecutable, commandLine)
{
    TempDir data;
    // Each case gives arguments, the expected exit code and a substring the output must contain.
    // Here 0 is help, 2 is a usage error, and 1 is a failure found while starting.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char *output;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--listen HOST:PORT"},
        {{"--bogus"}, 2, "unknown argument"},
        {{"--data"}, 2, "needs a value"},
        {{"--listen", "192.0.2.1:7450", "--insecure-listen", "--data", data.path().string()}, 1,
            "cannot listen on 192.0.2.1:7450: this machine has no such address"},
        {{"--listen", "127.0.0.1:0", "--data", data.path().string(), "--dev-identity-listen",
             "0.0.0.0:0"},
            1, "only on loopback"},
    };
    // Each case runs its own process. None of these cases reaches a listening server, so wait sees
    // each one exit.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ServerProcess process(c.arguments);
        EXPECT_EQ(process.wait(), c.exitCode);
        EXPECT_NE(process.output().find(c.output), std::string::npos) << process.output();
    }
}

// The first server must be listening, via waitForPort, before the second starts, so the folder is
// already held. The second must exit with 1 and say the folder is in use.
TEST(ServerExecutable, aSecondServerOnTheSameDataFolderIsRefused)
{
    TempDir data;
    ServerProcess first({"--listen", "127.0.0.1:0", "--data", data.path().string()});
    ASSERT_GT(first.waitForPort(), 0) << first.output();
    ServerProcess second({"--listen", "127.0.0.1:0", "--data", data.path().string()});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.output().find("in use"), std::string::npos) << second.output();
}

TEST(ServerExecutable, listenAddresses)
{
    TempDir data;
    // Every malformed --listen value must end the process with exit code 2 and a message
    // containing the expected text.
    struct Case {
        const char *address;
        const char *output;
    };
    const Case cases[] = {
        {"127.0.0.1", "needs a port from 1 to 65535"},
        {"127.0.0.1:", "needs a port from 1 to 65535"},
        {"127.0.0.1:99999", "needs a port from 1 to 65535"},
        {"127.0.0.1:65536", "needs a port from 1 to 65535"},
        {"127.0.0.1:-1", "needs a port from 1 to 65535"},
        {"127.0.0.1:http", "needs a port from 1 to 65535"},
        {"", "needs a port from 1 to 65535"},
        {"[::1]", "needs a port from 1 to 65535"},
        {"::1:7450", "IPv6 host in brackets"},
        {"[::zz]:7450", "no valid IPv6 address"},
        {":7450", "needs a host"},
        {"chat_server:7450", "no valid host name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        ServerProcess process({"--listen", c.address, "--data", data.path().string()});
        EXPECT_EQ(process.wait(), 2);
        EXPECT_NE(process.output().find(c.output), std::string::npos) << process.output();
    }
}

// Separate data folders make the port the only thing the two servers share.
TEST(ServerExecutable, aSecondServerOnTheSamePortIsRefused)
{
    TempDir firstData;
    TempDir secondData;
    ServerProcess first({"--listen", "127.0.0.1:0", "--data", firstData.path().string()});
    const int port = first.waitForPort();
    ASSERT_GT(port, 0) << first.output();
    ServerProcess second(
        {"--listen", "127.0.0.1:" + std::to_string(port), "--data", secondData.path().string()});
    EXPECT_EQ(second.wait(), 1) << second.output();
    EXPECT_NE(second.output().find("cannot listen on 127.0.0.1:" + std::to_string(port)
                  + ": the port is already in use"),
        std::string::npos)
        << second.output();
}

TEST(ServerExecutable, plainTextOffLoopbackOnlyWhenAskedFor)
{
    TempDir data;
    {
        ServerProcess refused({"--listen", "0.0.0.0:0", "--data", data.path().string()});
        EXPECT_EQ(refused.wait(), 1);
        const std::string output = refused.output();
        EXPECT_NE(output.find("refusing to listen on 0.0.0.0:0 without TLS"), std::string::npos)
            << output;
        EXPECT_NE(output.find("--insecure-listen"), std::string::npos) << output;
    }
    ServerProcess allowed(
        {"--listen", "0.0.0.0:0", "--insecure-listen", "--data", data.path().string()});
    const auto listening
        = allowed.waitForLine(std::regex(R"(quorvina-server listening on 0\.0\.0\.0:(\d+))"));
    ASSERT_TRUE(listening) << allowed.output();
    // waitForLine only reads forward, so this passes only if the warning comes after the listening
    // line.
    EXPECT_TRUE(allowed.waitForLine(std::regex("serving without TLS"))) << allowed.output();
}

// With the given certificate, sign-in succeeds only for a client that trusts the matching
// authority. A client trusting another authority, or using plain text, gets UNAVAILABLE.
TEST(ServerExecutable, servesTlsWithTheGivenCertificate)
{
    TempDir data;
    TempDir files;
    const auto certificates = TestCertificates::make();
    certificates.writeTo(files.path());
    ServerProcess process({"--listen", "127.0.0.1:0", "--data", data.path().string(),
        "--dev-identity", "--tls-cert", (files.path() / "server.pem").string(), "--tls-key",
        (files.path() / "server-key.pem").string()});
    const auto [port, issuer] = process.waitForBanner();
    ASSERT_GT(port, 0) << process.output();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const auto signIn = [&](const std::shared_ptr<grpc::ChannelCredentials> &credentials) {
        v1::Session session;
        return signInWithIdToken(grpc::CreateChannel(address, credentials),
            devIdToken(issuer, {"ada@example.com", "Ada", {}}), &session);
    };
    // Credentials that trust only the given PEM root.
    const auto trusting = [](const std::string &authority) {
        grpc::SslCredentialsOptions options;
        options.pem_root_certs = authority;
        return grpc::SslCredentials(options);
    };

    const grpc::Status trusted = signIn(trusting(certificates.authority));
    EXPECT_TRUE(trusted.ok()) << trusted.error_message();
    // The server's chain must not verify against another authority's root, so the connection fails
    // and the call reports UNAVAILABLE.
    const grpc::Status otherAuthority = signIn(trusting(TestCertificates::make().authority));
    EXPECT_EQ(otherAuthority.error_code(), grpc::StatusCode::UNAVAILABLE)
        << otherAuthority.error_message();
    const grpc::Status plain = signIn(grpc::InsecureChannelCredentials());
    EXPECT_EQ(plain.error_code(), grpc::StatusCode::UNAVAILABLE) << plain.error_message();
}

TEST(ServerExecutable, unusableTlsFiles)
{
    TempDir data;
    TempDir files;
    TestCertificates::make().writeTo(files.path());
    const std::string chain = (files.path() / "server.pem").string();
    const std::string key = (files.path() / "server-key.pem").string();
    TempDir others;
    TestCertificates::make().writeTo(others.path());
    // otherKey comes from a second certificate set, so it does not match chain.
    const std::string otherKey = (others.path() / "server-key.pem").string();
    const std::string missing = (files.path() / "missing.pem").string();
    struct Case {
        std::vector<std::string> tls;
        std::string output;
    };
    const Case cases[] = {
        {{"--tls-cert", chain}, "TLS needs both a certificate chain and its private key"},
        {{"--tls-key", key}, "TLS needs both a certificate chain and its private key"},
        {{"--tls-cert", missing, "--tls-key", key},
            "cannot read the TLS certificate chain " + missing + ": No such file"},
        {{"--tls-cert", chain, "--tls-key", chain},
            "the TLS private key " + chain + " holds no unencrypted PEM private key"},
        {{"--tls-cert", key, "--tls-key", key},
            "the TLS certificate chain " + key + " holds no PEM certificate"},
        {{"--tls-cert", chain, "--tls-key", otherKey},
            "the TLS private key " + otherKey + " does not belong to the first certificate of "
                + chain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        // Each case appends its TLS flags to a working base command, so the only fault is in the
        // TLS files. The expected exit code is 1.
        std::vector<std::string> arguments {
            "--listen", "127.0.0.1:0", "--data", data.path().string()};
        arguments.insert(arguments.end(), c.tls.begin(), c.tls.end());
        ServerProcess process(arguments);
        EXPECT_EQ(process.wait(), 1);
        EXPECT_NE(process.output().find(c.output), std::string::npos) << process.output();
    }
}

// A data folder used by one run, then damaged before the next.
TEST(ServerExecutable, aDataFolderThatLostOrBrokeADatabaseIsRefused)
{
    namespace fs = std::filesystem;
    // Removes the database file together with its -wal and -shm companions, so no leftover journal
    // is found next to a missing file.
    const auto removeDatabase = [](const fs::path &file) {
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(fs::path(file.string() + suffix));
    };
    // Opening with in | out keeps the file's length, and the junk bytes overwrite it in place.
    // Offset 0 with 100 bytes hits the file header. Offset 4096 with 4096 bytes leaves the header
    // intact.
    const auto overwrite = [](const fs::path &file, std::streamoff offset, size_t size) {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(offset);
        const std::string junk(size, '\xff');
        out.write(junk.data(), std::streamsize(junk.size()));
    };
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> damage;
        // A {} is replaced by the folder path, and a text starting with '/' gets the folder path
        // in front. For a folder /tmp/x, "/documents.db is damaged" becomes "/tmp/x/documents.db
        // is damaged".
        std::string output; // after the folder's path
    };
    const Case cases[] = {
        {"documents missing", [&](const fs::path &dir) { removeDatabase(dir / "documents.db"); },
            " holds accounts.db and server.key but {}/documents.db is missing"},
        {"documents empty",
            [&](const fs::path &dir) {
                removeDatabase(dir / "documents.db");
                std::ofstream(dir / "documents.db").flush();
            },
            " holds accounts.db and server.key but {}/documents.db is empty"},
        {"accounts missing", [&](const fs::path &dir) { removeDatabase(dir / "accounts.db"); },
            " holds documents.db and server.key but {}/accounts.db is missing"},
        {"documents not a database",
            [&](const fs::path &dir) { overwrite(dir / "documents.db", 0, 100); },
            "/documents.db is damaged"},
        {"accounts with a broken page",
            [&](const fs::path &dir) { overwrite(dir / "accounts.db", 4096, 4096); },
            "/accounts.db is damaged"},
        {"presence not a database",
            [&](const fs::path &dir) { overwrite(dir / "presence.db", 0, 100); },
            "/presence.db is damaged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case. The first run creates every file and stops cleanly before the
        // damage is done.
        TempDir data;
        {
            ServerProcess process(serverArguments(data));
            auto connection = connect(process);
            ASSERT_TRUE(connection.stub);
            const std::string notes = "users/" + connection.session.account().uid() + "/notes";
            ASSERT_TRUE(commit(*connection.stub, {SetW(notes + "/n", {{"i", I(1)}})}).ok());
            process.signal(SIGTERM);
            ASSERT_EQ(process.wait(), 0) << process.output();
        }
        c.damage(data.path());
        ServerProcess process(serverArguments(data));
        EXPECT_EQ(process.wait(), 1);
        std::string expected
            = std::regex_replace(c.output, std::regex("\\{\\}"), data.path().string());
        if (expected.front() == '/')
            expected = data.path().string() + expected;
        EXPECT_NE(process.output().find(expected), std::string::npos) << process.output();
    }
}

// A first start that failed after the documents' store made its file leaves a folder that is
// still new, not one that lost a database: the next start goes ahead.
TEST(DataFolder, aFirstStartThatFailedHalfWayLeavesANewFolder)
{
    namespace fs = std::filesystem;
    // spoil makes the first start fail after documents.db exists. mend undoes that, and the second
    // start on the same folder must succeed.
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> spoil;
        std::function<void(const fs::path &)> mend;
        const char *error;
    };
    const Case cases[] = {
        {"the server key is refused",
            [](const fs::path &dir) {
                // Thirty-two bytes written with mode 0644; the test expects start to fail with an
                // error naming server.key.
                std::ofstream(dir / "server.key") << std::string(32, 'k');
                ::chmod((dir / "server.key").c_str(), 0644);
            },
            [](const fs::path &dir) { fs::remove(dir / "server.key"); }, "server.key"},
        {"the accounts file cannot be made",
            [](const fs::path &dir) { fs::create_directory(dir / "accounts.db"); },
            [](const fs::path &dir) { fs::remove(dir / "accounts.db"); }, "accounts.db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        quorvina::server::ServerOptions options;
        options.dataDir = data.path();
        c.spoil(data.path());
        std::string error;
        // The error text is written through the pointer and must name the spoiled file.
        EXPECT_FALSE(quorvina::server::Server::start(options, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // documents.db already exists, so the folder has a database file yet must still count as
        // new.
        EXPECT_TRUE(fs::exists(data.path() / "documents.db"));
        c.mend(data.path());
        EXPECT_TRUE(quorvina::server::Server::start(options, &error)) << error;
    }
}

// The quick check reads all of every file, so a server may go without it, and the embedded one
// (started on the application's main thread) does; a lost database is refused either way.
TEST(DataFolder, theQuickCheckIsTheServersChoiceTheLostDatabaseCheckIsNot)
{
    namespace fs = std::filesystem;
    // used receives the files of a data folder whose server was restarted; the copy is made inside
    // the callback given to restart.
    TempDir used;
    {
        RunningServer server(Transport::InProcess);
        // Overflow pages at the end of the file, which the start itself never reads.
        ASSERT_TRUE(commit(
            *server.stub(), {SetW(server.own("notes/n"), {{"t", S(std::string(200 * 1024, 'x'))}})})
                        .ok());
        server.restart({}, [&] {
            for (const auto &entry : fs::directory_iterator(server.dataDir()))
                fs::copy(entry.path(), used.path() / entry.path().filename());
        });
    }
    // Overwrites the last 4096 bytes of documents.db, where the 200 KiB value's overflow pages
    // lie. For a 300 KiB file, bytes from 296 KiB to the end are replaced. The ASSERT_GT only
    // returns from the lambda.
    const auto breakLastPage = [](const fs::path &dir) {
        const fs::path file = dir / "documents.db";
        const auto size = fs::file_size(file);
        ASSERT_GT(size, 200u * 1024);
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(std::streamoff(size - 4096));
        const std::string junk(4096, '\xff');
        out.write(junk.data(), std::streamsize(junk.size()));
    };
    // Removes accounts.db with its -wal and -shm companions.
    const auto loseAccounts = [](const fs::path &dir) {
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(dir / (std::string("accounts.db") + suffix));
    };
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> damage;
        std::optional<bool> quickCheck; // none: the embedded server's default
        const char *error; // empty: the server starts
    };
    const Case cases[] = {
        {"a broken page, checked", breakLastPage, true, "documents.db is damaged"},
        {"a broken page, unchecked", breakLastPage, false, ""},
        {"a broken page, by default", breakLastPage, std::nullopt, ""},
        {"a lost database, checked", loseAccounts, true, "accounts.db is missing"},
        {"a lost database, unchecked", loseAccounts, false, "accounts.db is missing"},
        {"a lost database, by default", loseAccounts, std::nullopt, "accounts.db is missing"},
    };
    // Each case damages its own copy of used, so damage never carries over between cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        for (const auto &entry : fs::directory_iterator(used.path()))
            fs::copy(entry.path(), data.path() / entry.path().filename());
        c.damage(data.path());
        quorvina::server::ServerOptions options;
        options.dataDir = data.path();
        // Set only when the case says so; otherwise ServerOptions keeps its own default.
        if (c.quickCheck)
            options.quickCheckDatabases = *c.quickCheck;
        std::string error;
        const auto server = quorvina::server::Server::start(options, &error);
        // An empty expected error means the start must succeed despite the damage.
        if (*c.error == '\0') {
            EXPECT_TRUE(server) << error;
            continue;
        }
        EXPECT_FALSE(server);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A data folder the server cannot write must fail with exit code 1, with an error that names the
// folder and does not claim it is in use.
TEST(ServerExecutable, aFolderItCannotWriteIsNotInUse)
{
    // Not even root can make files in /proc.
    ServerProcess process({"--listen", "127.0.0.1:0", "--data", "/proc"});
    EXPECT_EQ(process.wait(), 1);
    const std::string output = process.output();
    EXPECT_EQ(output.find("in use"), std::string::npos) << output;
    EXPECT_NE(output.find("/proc"), std::string::npos) << output;
}

} // namespace
