/*
 * Measures the reference systems the server is compared with: raw SQLite and PostgreSQL commit
 * rates, a gRPC server that answers every call with fixed bytes, Redis publish/subscribe and
 * PostgreSQL LISTEN/NOTIFY fan-out. Redis and PostgreSQL run as throwaway processes in temporary
 * folders. spawnProcess starts them, and their destructors stop them and delete the folders. On
 * success, each *Child function sets up, reports ready, blocks in waitForParent, then tears down.
 * Without hiredis or libpq, stub versions return an error text, null, -1 or an empty Rate.
 */
#include "bench/References.h"

#include "bench/Children.h"
#include "server/Server.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef QUORVINA_BENCH_REDIS
#include <hiredis/hiredis.h>
#endif
#ifdef QUORVINA_BENCH_POSTGRES
#include <libpq-fe.h>
#endif

namespace quorvina::bench {

using namespace std::chrono_literals;

// Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads back
// before the socket is closed. Returns 0 if the bind or the lookup fails.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The sequence number, a space, then 'x' padding up to size; for example seq 42 and size 8 give
// "42 xxxxx". Text longer than size is not cut. The listener children read the number back with
// strtoll, which stops at the space.
std::string payloadFor(std::int64_t seq, size_t size)
{
    std::string text = std::to_string(seq) + " ";
    if (text.size() < size)
        text.append(size - text.size(), 'x');
    return text;
}

// Each byte becomes two lowercase digits, high half first, so the byte 0x1f gives "1f". Reading
// the bytes as unsigned char keeps c >> 4 within 0 to 15 for bytes of 0x80 and above.
std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Turns each pair of hex digits back into one byte, the reverse of toHex. A trailing odd digit is
// dropped, and std::stoi throws on a pair that is not hex.
std::string fromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

namespace {

// mkdtemp replaces the XXXXXX in place, so the buffer itself becomes the folder's path. An empty
// path means the folder could not be made.
std::filesystem::path makeTempFolder(const char *name)
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// `name` on PATH or in one of `dirs`; empty when nowhere.
std::string findProgram(const std::string &name, const std::vector<std::filesystem::path> &dirs)
{
    // The extra folders are searched before PATH, in the order given.
    for (const auto &dir : dirs)
        if (access((dir / name).c_str(), X_OK) == 0)
            return (dir / name).string();
    const char *path = std::getenv("PATH");
    // Without PATH set, only /usr/bin and /bin are searched.
    std::string list = path ? path : "/usr/bin:/bin";
    // Using <= makes the entry after the last colon count too; an empty entry gives a bare name,
    // which access resolves against the working folder.
    for (size_t start = 0; start <= list.size();) {
        // find returns npos when no colon is left, and min clamps that to the end of the list.
        const size_t colon = std::min(list.find(':', start), list.size());
        const std::filesystem::path candidate
            = std::filesystem::path(list.substr(start, colon - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = colon + 1;
    }
    return {};
}

// Debian keeps the server programs of PostgreSQL in /usr/lib/postgresql/<major>/bin.
std::vector<std::filesystem::path> postgresDirs()
{
    std::vector<std::filesystem::path> dirs;
    std::error_code ec;
    // A missing /usr/lib/postgresql sets ec instead of throwing and yields no folders.
    for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        dirs.push_back(entry.path() / "bin");
    // Sorted in descending order, so with both 15 and 16 installed, 16/bin is searched first.
    std::sort(dirs.rbegin(), dirs.rend());
    return dirs;
}

// The postgres system user when we run as root (the server refuses root), else null.
const passwd *postgresUser()
{
    return geteuid() == 0 ? getpwnam("postgres") : nullptr;
}

// Starts `args` with its output appended to `log`, as `user` when given. fork, since posix_spawn
// cannot change the user; only async-signal-safe calls between fork and exec.
pid_t spawnProcess(const std::vector<std::string> &args, const std::filesystem::path &log,
    const passwd *user, std::string *error)
{
    // Both files are opened before fork because the child may only make async-signal-safe calls.
    // O_CLOEXEC closes these originals at exec, while the dup2 copies on 0, 1 and 2 stay open.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) {
        *error = "cannot open " + log.string() + ": " + std::strerror(errno);
        return -1;
    }
    if (user)
        (void)fchown(logFd, user->pw_uid, user->pw_gid);
    // argv points into this copy, built before fork since allocating after fork is not allowed.
    // The copy outlives the child's exec.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (auto &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The ids are read before fork for the same reason.
    const uid_t uid = user ? user->pw_uid : 0;
    const gid_t gid = user ? user->pw_gid : 0;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(nullFd, STDIN_FILENO);
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        // Supplementary groups and the group must be dropped while still root, so they come before
        // setuid. Exit 126 marks a failed user switch and 127 a failed exec, so the two can be
        // told apart in the wait status.
        if (user && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its copies, so only the child keeps the log and /dev/null open.
    close(logFd);
    close(nullFd);
    if (pid < 0)
        *error = std::string("fork: ") + std::strerror(errno);
    return pid;
}

// Sends signal, then polls every 10 ms for up to 30 s. After that it sends SIGKILL and waits
// without a limit, so the process is always reaped. A pid of zero or below, as left by a failed
// start, is ignored.
void stopProcess(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    kill(pid, signal);
    int status = 0;
    const auto giveUp = Clock::now() + 30s;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        usleep(10000);
    }
}

// The last 800 bytes of a log, attached to error messages when a server does not start.
std::string tail(const std::filesystem::path &log)
{
    FILE *f = std::fopen(log.c_str(), "r");
    if (!f)
        return {};
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text.size() > 800 ? text.substr(text.size() - 800) : text;
}

// The rate divides the successful samples by the window length, not by the time actually spent;
// for example 5000 samples over 2.0 s give 2500 per second. Failures are passed through, not added
// to the rate.
Rate rateOf(std::vector<double> &latencies, long failed, double seconds)
{
    Rate rate;
    rate.perSecond = static_cast<double>(latencies.size()) / seconds;
    rate.latency = summarize(latencies);
    rate.failed = failed;
    return rate;
}

} // namespace

// --- SQLite ----------------------------------------------------------------------------------

Rate sqliteCommitRate(const std::filesystem::path &folder, double seconds)
{
    // Opens a fresh database in folder and times one insert per transaction: WAL with
    // synchronous=FULL makes each autocommit insert wait for durable storage. Inserts in the first
    // 500 ms are run but not counted. Afterwards the database and its -wal and -shm files are
    // deleted.
    const std::filesystem::path file = folder / "raw.db";
    sqlite3 *db = nullptr;
    std::vector<double> latencies;
    long failed = 0;
    // sqlite3_close accepts the handle even when the open failed; the empty Rate returned then has
    // no samples.
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, body TEXT);",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(n, body) VALUES (?, ?)", -1, &insert, nullptr);
    const std::string body(100, 'x');
    const auto windowStart = Clock::now() + 500ms;
    const auto windowEnd = windowStart
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (std::int64_t k = 0;; ++k) {
        const auto start = Clock::now();
        if (start >= windowEnd)
            break;
        sqlite3_bind_int64(insert, 1, k);
        // SQLITE_STATIC is allowed because body outlives every step of the statement.
        sqlite3_bind_text(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
        const bool ok = sqlite3_step(insert) == SQLITE_DONE; // autocommit: one transaction
        // The statement is reset before the warm-up check, so every step, counted or not, leaves
        // it ready to run again.
        sqlite3_reset(insert);
        if (start < windowStart)
            continue;
        if (ok)
            latencies.push_back(microsSince(start, Clock::now()));
        else
            ++failed;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::error_code ec;
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix, ec);
    return rateOf(latencies, failed, seconds);
}

// --- gRPC ------------------------------------------------------------------------------------

namespace {

// Answers every call with the same bytes, on completion queues like our server's.
class FixedAnswer {
public:
    // This must run before BuildAndStart, since it registers the generic service and adds one
    // completion queue per thread on the builder. The answer buffer is built once and shared by
    // every call.
    FixedAnswer(std::string bytes, grpc::ServerBuilder &builder, size_t threads)
    {
        grpc::Slice slice(bytes);
        answer_ = grpc::ByteBuffer(&slice, 1);
        builder.RegisterAsyncGenericService(&service_);
        for (size_t i = 0; i < threads; ++i)
            queues_.push_back(builder.AddCompletionQueue());
    }

    // One thread per queue. Each thread first arms an accept, then drains its queue, and every tag
    // it gets back is a Call.
    void run()
    {
        for (auto &queue : queues_)
            threads_.emplace_back([this, queue = queue.get()] {
                accept(queue);
                void *tag;
                bool ok;
                while (queue->Next(&tag, &ok))
                    static_cast<Call *>(tag)->completed(ok);
            });
    }

    // After the server's Shutdown.
    void stop()
    {
        for (auto &queue : queues_)
            queue->Shutdown();
        for (auto &thread : threads_)
            thread.join();
    }

private:
    // One RPC's state, freed by itself: Accepting, then Reading, then Answering, then deleted.
    // Accepting with ok false happens at shutdown and frees the call without arming another.
    struct Call {
        FixedAnswer &owner;
        grpc::ServerCompletionQueue *queue;
        grpc::GenericServerContext context;
        grpc::GenericServerAsyncReaderWriter stream {&context};
        grpc::ByteBuffer request;
        enum { Accepting, Reading, Answering } state = Accepting;

        void completed(bool ok)
        {
            switch (state) {
            case Accepting:
                if (!ok) {
                    delete this;
                    return;
                }
                // A new accept is armed before this call is served, so the queue always holds a
                // waiting call.
                owner.accept(queue);
                state = Reading;
                stream.Read(&request, this);
                return;
            case Reading:
                state = Answering;
                // A failed read means the client closed without sending a request, which is
                // answered INVALID_ARGUMENT.
                if (ok)
                    stream.WriteAndFinish(owner.answer_, {}, grpc::Status::OK, this);
                else
                    stream.Finish(
                        grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no request"), this);
                return;
            case Answering:
                delete this;
                return;
            }
        }
    };

    void accept(grpc::ServerCompletionQueue *queue)
    {
        // From here the Call owns itself until completed deletes it.
        auto *call = new Call {*this, queue};
        service_.RequestCall(&call->context, &call->stream, queue, queue, call);
    }

    grpc::AsyncGenericService service_;
    grpc::ByteBuffer answer_;
    std::vector<std::unique_ptr<grpc::ServerCompletionQueue>> queues_;
    std::vector<std::thread> threads_;
};

} // namespace

// Port 0 asks gRPC to choose a port and write it into port when the server starts; a port still 0
// means the listener failed. After the parent is done, Shutdown runs first with a 2 s deadline,
// then the queues are stopped, the order that stop requires.
int echoServerChild(const std::string &response)
{
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    FixedAnswer service(response, builder, quorvina::server::defaultCompletionQueues());
    auto server = builder.BuildAndStart();
    if (!server || port == 0) {
        reportFailed();
        return 1;
    }
    service.run();
    reportReady(port);
    waitForParent();
    server->Shutdown(std::chrono::system_clock::now() + 2s);
    service.stop();
    return 0;
}

// --- Redis -----------------------------------------------------------------------------------

#ifdef QUORVINA_BENCH_REDIS

bool haveRedis()
{
    // Only PATH is searched.
    return !findProgram("redis-server", {}).empty();
}

// Runs redis-server in the foreground, so pid_ is the server itself, bound to loopback. Saving and
// the append-only file are off, so nothing is written to disk, and maxclients is raised for many
// subscribers.
std::unique_ptr<RedisServer> RedisServer::start(std::string *error)
{
    const std::string program = findProgram("redis-server", {});
    if (program.empty()) {
        *error = "redis-server is not installed (bench/packages.txt)";
        return nullptr;
    }
    std::unique_ptr<RedisServer> server(new RedisServer());
    // The folder is a scratch directory only; the destructor removes it.
    server->dir_ = makeTempFolder("quorvina-bench-redis");
    server->port_ = freeLoopbackPort();
    const std::filesystem::path log = server->dir_ / "redis.log";
    server->pid_
        = spawnProcess({program, "--port", std::to_string(server->port_), "--bind", "127.0.0.1",
                           "--save", "", "--appendonly", "no", "--dir", server->dir_.string(),
                           "--maxclients", "20000", "--protected-mode", "no", "--daemonize", "no"},
            log, nullptr, error);
    if (server->pid_ <= 0)
        return nullptr;
    // Polls every 20 ms for up to 20 s, and a status reply to PING means the server is ready.
    // Returning null destroys the server object, whose destructor stops the process and removes
    // the folder.
    const auto giveUp = Clock::now() + 20s;
    while (Clock::now() < giveUp) {
        redisContext *c = redisConnect("127.0.0.1", server->port_);
        if (c && !c->err) {
            auto *reply = static_cast<redisReply *>(redisCommand(c, "PING"));
            const bool ok = reply && reply->type == REDIS_REPLY_STATUS;
            freeReplyObject(reply);
            redisFree(c);
            if (ok)
                return server;
        } else if (c) {
            redisFree(c);
        }
        std::this_thread::sleep_for(20ms);
    }
    *error = "redis-server did not start: " + tail(log);
    return nullptr;
}

// SIGTERM gives Redis a clean shutdown before the folder is deleted.
RedisServer::~RedisServer()
{
    stopProcess(pid_, SIGTERM);
    std::error_code ec;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ec);
}

// The publisher takes ownership of the context and frees it in its destructor. On failure error
// gets hiredis's message, or a fixed text when no context was made.
std::unique_ptr<RedisPublisher> RedisPublisher::connect(int port, std::string *error)
{
    std::unique_ptr<RedisPublisher> publisher(new RedisPublisher());
    redisContext *c = redisConnect("127.0.0.1", port);
    if (!c || c->err) {
        *error = c ? c->errstr : "cannot connect to redis";
        if (c)
            redisFree(c);
        return nullptr;
    }
    publisher->context_ = c;
    return publisher;
}

RedisPublisher::~RedisPublisher()
{
    if (context_)
        redisFree(static_cast<redisContext *>(context_));
}

// %b takes a pointer and a length, so channel and message may hold any bytes. Returns the count of
// subscribers Redis reports as reached, or -1 on a failed or unexpected reply.
long RedisPublisher::publish(const std::string &channel, const std::string &message)
{
    auto *reply = static_cast<redisReply *>(redisCommand(static_cast<redisContext *>(context_),
        "PUBLISH %b %b", channel.data(), channel.size(), message.data(), message.size()));
    const long receivers
        = reply && reply->type == REDIS_REPLY_INTEGER ? static_cast<long>(reply->integer) : -1;
    freeReplyObject(reply);
    return receivers;
}

// Holds subscribers open Redis connections as raw sockets read by one epoll thread, and reports
// each message's arrival time. SUBSCRIBE is sent as a hand-built request; for channel "c" the text
// is *2\r\n$9\r\nSUBSCRIBE\r\n$1\r\nc\r\n.
int redisSubscriberChild(int port, const std::string &channel, int subscribers)
{
    struct Subscriber {
        int fd = -1;
        redisReader *reader = nullptr;
    };
    std::vector<Subscriber> all(static_cast<size_t>(subscribers));
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    const std::string command
        = "*2\r\n$9\r\nSUBSCRIBE\r\n$" + std::to_string(channel.size()) + "\r\n" + channel + "\r\n";
    for (size_t i = 0; i < all.size(); ++i) {
        Subscriber &s = all[i];
        s.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(s.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || write(s.fd, command.data(), command.size())
                != static_cast<ssize_t>(command.size())) {
            std::fprintf(stderr, "quorvina-bench: redis subscriber: %s\n", std::strerror(errno));
            reportFailed();
            return 1;
        }
        s.reader = redisReaderCreate();
        epoll_event event {};
        event.events = EPOLLIN;
        // The event carries the subscriber's index into all.
        event.data.u64 = i;
        epoll_ctl(epoll, EPOLL_CTL_ADD, s.fd, &event);
    }
    std::atomic<bool> stop {false};
    std::thread loop([&] {
        // Ready is reported only once every connection has confirmed its subscription, so none can
        // miss the first message.
        int subscribed = 0;
        epoll_event events[256];
        char buffer[65536];
        while (!stop.load()) {
            // The 200 ms timeout lets the loop see stop even when no data arrives.
            const int n = epoll_wait(epoll, events, 256, 200);
            for (int e = 0; e < n; ++e) {
                Subscriber &s = all[events[e].data.u64];
                const ssize_t got = read(s.fd, buffer, sizeof buffer);
                // The time is taken right after the read, before parsing, so parsing does not
                // count as delivery time.
                const auto at = Clock::now();
                // A closed or failed socket is dropped from the set; its descriptor is closed at
                // the end.
                if (got <= 0) {
                    epoll_ctl(epoll, EPOLL_CTL_DEL, s.fd, nullptr);
                    continue;
                }
                redisReaderFeed(s.reader, buffer, static_cast<size_t>(got));
                void *reply = nullptr;
                // One read can carry several replies or only part of one, so the reader is fed and
                // drained until it has no complete reply left.
                while (redisReaderGetReply(s.reader, &reply) == REDIS_OK && reply) {
                    auto *r = static_cast<redisReply *>(reply);
                    if (r->type == REDIS_REPLY_ARRAY && r->elements == 3
                        && r->element[0]->type == REDIS_REPLY_STRING) {
                        const std::string kind(r->element[0]->str, r->element[0]->len);
                        if (kind == "subscribe" && ++subscribed == subscribers)
                            reportReady();
                        else if (kind == "message")
                            reportArrival(std::strtoll(r->element[2]->str, nullptr, 10), at);
                    }
                    freeReplyObject(reply);
                    reply = nullptr;
                }
            }
        }
    });
    waitForParent();
    stop.store(true);
    loop.join();
    for (Subscriber &s : all) {
        redisReaderFree(s.reader);
        close(s.fd);
    }
    close(epoll);
    return 0;
}

#else

// The stubs below fail the way a missing install does, with an error text and a null result.
bool haveRedis()
{
    return false;
}
std::unique_ptr<RedisServer> RedisServer::start(std::string *error)
{
    *error = "built without hiredis";
    return nullptr;
}
RedisServer::~RedisServer() = default;
std::unique_ptr<RedisPublisher> RedisPublisher::connect(int, std::string *error)
{
    *error = "built without hiredis";
    return nullptr;
}
RedisPublisher::~RedisPublisher() = default;
long RedisPublisher::publish(const std::string &, const std::string &)
{
    return -1;
}
int redisSubscriberChild(int, const std::string &, int)
{
    reportFailed();
    return 1;
}

#endif

// --- PostgreSQL ------------------------------------------------------------------------------

#ifdef QUORVINA_BENCH_POSTGRES

bool havePostgres()
{
    // Both the cluster setup program and the server are needed; each is looked up under
    // /usr/lib/postgresql as well as PATH.
    return !findProgram("initdb", postgresDirs()).empty()
        && !findProgram("postgres", postgresDirs()).empty();
}

// Creates a cluster in a temporary folder and starts postgres on it with durable commit settings.
// When run as root, both programs run as the postgres user, which then must own the folder.
// Returning null destroys the server object, which stops any started process and removes the
// folder.
std::unique_ptr<PostgresServer> PostgresServer::start(int maxConnections, std::string *error)
{
    const std::string initdb = findProgram("initdb", postgresDirs());
    const std::string postgres = findProgram("postgres", postgresDirs());
    if (initdb.empty() || postgres.empty()) {
        *error = "PostgreSQL's server is not installed (bench/packages.txt)";
        return nullptr;
    }
    const passwd *user = postgresUser();
    if (geteuid() == 0 && !user) {
        *error = "running as root, and there is no postgres user to run the cluster as";
        return nullptr;
    }
    std::unique_ptr<PostgresServer> server(new PostgresServer());
    server->dir_ = makeTempFolder("quorvina-bench-pg");
    if (server->dir_.empty()) {
        *error = "cannot create a temporary folder";
        return nullptr;
    }
    if (user && chown(server->dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        *error = std::string("chown: ") + std::strerror(errno);
        return nullptr;
    }
    const std::filesystem::path log = server->dir_ / "postgres.log";
    const std::string data = (server->dir_ / "data").string();
    const pid_t init = spawnProcess(
        {initdb, "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8"}, log, user, error);
    int status = 0;
    if (init <= 0 || waitpid(init, &status, 0) != init || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0) {
        *error = "initdb failed: " + tail(log);
        return nullptr;
    }
    server->port_ = freeLoopbackPort();
    const std::vector<std::string> settings {"listen_addresses=127.0.0.1",
        "max_connections=" + std::to_string(maxConnections), "fsync=on", "synchronous_commit=on",
        "full_page_writes=on", "shared_buffers=256MB", "max_wal_size=2GB"};
    std::vector<std::string> args {
        postgres, "-D", data, "-p", std::to_string(server->port_), "-k", server->dir_.string()};
    for (const auto &s : settings) {
        args.push_back("-c");
        args.push_back(s);
        server->settings_ += (server->settings_.empty() ? "" : ", ") + s;
    }
    server->pid_ = spawnProcess(args, log, user, error);
    if (server->pid_ <= 0)
        return nullptr;
    // Polls every 50 ms for up to 30 s. If the postmaster exits early it is already reaped, so
    // pid_ is cleared to keep the destructor from signalling a reaped pid.
    const auto giveUp = Clock::now() + 30s;
    while (Clock::now() < giveUp) {
        if (PQping(server->conninfo().c_str()) == PQPING_OK)
            return server;
        if (waitpid(server->pid_, &status, WNOHANG) == server->pid_) {
            server->pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    *error = "postgres did not start: " + tail(log);
    return nullptr;
}

PostgresServer::~PostgresServer()
{
    stopProcess(pid_, SIGINT); // fast shutdown
    std::error_code ec;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ec);
}

std::string PostgresServer::conninfo() const
{
    // The connection goes over TCP on loopback, and the cluster's trust authentication needs no
    // password.
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=postgres";
}

namespace {

PGconn *pgConnect(const std::string &conninfo, std::string *error)
{
    // PQconnectdb returns a connection object even when it fails, so that object must be finished
    // on the failure path too. error is optional.
    PGconn *c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        if (error)
            *error = PQerrorMessage(c);
        PQfinish(c);
        return nullptr;
    }
    // "relation already exists, skipping" and the like would clutter the report.
    PQsetNoticeProcessor(
        c, [](void *, const char *) {}, nullptr);
    return c;
}

bool pgExec(PGconn *c, const char *sql)
{
    PGresult *r = PQexec(c, sql);
    // Commands and row-returning statements both count as success; the error is printed to stderr
    // either way.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "quorvina-bench: %s: %s", sql, PQerrorMessage(c));
    PQclear(r);
    return ok;
}

} // namespace

// Table setup runs once on its own connection. Each writer then gets its own connection with a
// prepared insert and one thread, and each insert commits as its own transaction. Each writer
// keeps its samples and failures in its own slot, so no lock is needed; the slots are merged after
// the join.
Rate postgresCommitRate(const std::string &conninfo, int writers, double seconds)
{
    {
        PGconn *c = pgConnect(conninfo, nullptr);
        if (!c)
            return {};
        pgExec(c,
            "CREATE TABLE IF NOT EXISTS bench_commits (id bigserial PRIMARY KEY, writer int, n "
            "bigint, body text)");
        PQfinish(c);
    }
    std::vector<PGconn *> connections;
    for (int w = 0; w < writers; ++w) {
        PGconn *c = pgConnect(conninfo, nullptr);
        if (!c)
            return {};
        PGresult *r = PQprepare(c, "insert",
            "INSERT INTO bench_commits (writer, n, body) VALUES ($1::int, $2::bigint, $3)", 3,
            nullptr);
        PQclear(r);
        connections.push_back(c);
    }
    std::atomic<bool> go {false};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(writers));
    std::vector<long> failures(static_cast<size_t>(writers), 0);
    Clock::time_point windowStart, windowEnd;
    std::vector<std::thread> threads;
    const std::string body(100, 'x');
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            // Threads spin until go, so none reads windowStart or windowEnd before they are set.
            while (!go.load())
                std::this_thread::yield();
            const std::string writer = std::to_string(w);
            for (std::int64_t k = 0;; ++k) {
                const auto start = Clock::now();
                if (start >= windowEnd)
                    break;
                const std::string n = std::to_string(k);
                const char *values[] = {writer.c_str(), n.c_str(), body.c_str()};
                PGresult *r = PQexecPrepared(
                    connections[static_cast<size_t>(w)], "insert", 3, values, nullptr, nullptr, 0);
                const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
                PQclear(r);
                if (start < windowStart)
                    continue;
                if (ok)
                    latencies[static_cast<size_t>(w)].push_back(microsSince(start, Clock::now()));
                else
                    ++failures[static_cast<size_t>(w)];
            }
        });
    }
    // Both window bounds are written before the go store; the atomic store and load make them
    // visible to the threads.
    windowStart = Clock::now() + 500ms;
    windowEnd = windowStart
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go.store(true);
    for (auto &t : threads)
        t.join();
    for (PGconn *c : connections)
        PQfinish(c);
    std::vector<double> all;
    long failed = 0;
    for (int w = 0; w < writers; ++w) {
        all.insert(all.end(), latencies[static_cast<size_t>(w)].begin(),
            latencies[static_cast<size_t>(w)].end());
        failed += failures[static_cast<size_t>(w)];
    }
    return rateOf(all, failed, seconds);
}

// Connects, makes the message table and prepares one statement that both stores the payload and
// announces it on channel. The channel name is placed in the SQL text as a quoted literal, while
// the payload is bound as $1 and used twice.
std::unique_ptr<PostgresNotifier> PostgresNotifier::connect(
    const std::string &conninfo, const std::string &channel, std::string *error)
{
    PGconn *c = pgConnect(conninfo, error);
    if (!c)
        return nullptr;
    std::unique_ptr<PostgresNotifier> notifier(new PostgresNotifier());
    notifier->connection_ = c;
    if (!pgExec(c,
            "CREATE TABLE IF NOT EXISTS bench_messages (id bigserial PRIMARY KEY, body "
            "text)")) {
        *error = "cannot create the message table";
        return nullptr;
    }
    // The message is stored and announced in one durable transaction, as a commit of ours is.
    const std::string sql
        = "WITH m AS (INSERT INTO bench_messages (body) VALUES ($1) RETURNING id) SELECT "
          "pg_notify('"
        + channel + "', $1) FROM m";
    PGresult *r = PQprepare(c, "notify", sql.c_str(), 1, nullptr);
    // A prepare that succeeds returns COMMAND_OK. Returning null then lets the notifier's
    // destructor close the connection.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) {
        *error = PQerrorMessage(c);
        return nullptr;
    }
    return notifier;
}

PostgresNotifier::~PostgresNotifier()
{
    if (connection_)
        PQfinish(static_cast<PGconn *>(connection_));
}

bool PostgresNotifier::notify(const std::string &payload)
{
    const char *values[] = {payload.c_str()};
    PGresult *r = PQexecPrepared(
        static_cast<PGconn *>(connection_), "notify", 1, values, nullptr, nullptr, 0);
    // The statement ends in a SELECT, so a successful run returns rows rather than COMMAND_OK.
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}

// Opens listeners connections, each with LISTEN on channel, and one epoll thread drains
// notifications from all of them. Each LISTEN completes before ready is reported, so every
// connection is subscribed by then.
int postgresListenerChild(const std::string &conninfo, const std::string &channel, int listeners)
{
    std::vector<PGconn *> all;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    const std::string listen = "LISTEN " + channel;
    for (int i = 0; i < listeners; ++i) {
        std::string error;
        PGconn *c = pgConnect(conninfo, &error);
        if (!c || !pgExec(c, listen.c_str())) {
            std::fprintf(stderr, "quorvina-bench: postgres listener: %s\n", error.c_str());
            reportFailed();
            return 1;
        }
        // Non-blocking mode keeps PQconsumeInput on one connection from holding up the others.
        PQsetnonblocking(c, 1);
        epoll_event event {};
        event.events = EPOLLIN;
        // The event carries the connection's index into all.
        event.data.u64 = all.size();
        epoll_ctl(epoll, EPOLL_CTL_ADD, PQsocket(c), &event);
        all.push_back(c);
    }
    std::atomic<bool> stop {false};
    std::thread loop([&] {
        epoll_event events[256];
        while (!stop.load()) {
            const int n = epoll_wait(epoll, events, 256, 200);
            for (int e = 0; e < n; ++e) {
                PGconn *c = all[events[e].data.u64];
                // A failed read drops the socket from the set; the connection is finished at the
                // end.
                if (!PQconsumeInput(c)) {
                    epoll_ctl(epoll, EPOLL_CTL_DEL, PQsocket(c), nullptr);
                    continue;
                }
                const auto at = Clock::now();
                // One read can bring several notifications, so all queued ones are drained, each
                // stamped with the time of that read.
                while (PGnotify *notify = PQnotifies(c)) {
                    // extra is the payload, whose leading number, as written by payloadFor,
                    // identifies the message.
                    reportArrival(std::strtoll(notify->extra, nullptr, 10), at);
                    PQfreemem(notify);
                }
            }
        }
    });
    reportReady();
    waitForParent();
    stop.store(true);
    loop.join();
    for (PGconn *c : all)
        PQfinish(c);
    close(epoll);
    return 0;
}

#else

// Without libpq the PostgreSQL entry points return an error text, null, false or an empty Rate.
bool havePostgres()
{
    return false;
}
std::unique_ptr<PostgresServer> PostgresServer::start(int, std::string *error)
{
    *error = "built without libpq";
    return nullptr;
}
PostgresServer::~PostgresServer() = default;
std::string PostgresServer::conninfo() const
{
    return {};
}
Rate postgresCommitRate(const std::string &, int, double)
{
    return {};
}
std::unique_ptr<PostgresNotifier> PostgresNotifier::connect(
    const std::string &, const std::string &, std::string *error)
{
    *error = "built without libpq";
    return nullptr;
}
PostgresNotifier::~PostgresNotifier() = default;
bool PostgresNotifier::notify(const std::string &)
{
    return false;
}
int postgresListenerChild(const std::string &, const std::string &, int)
{
    reportFailed();
    return 1;
}

#endif

} // namespace quorvina::bench
