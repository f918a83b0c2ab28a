#pragma once

// The references the benchmark measures beside quorvina-server in the same run: Redis pub/sub,
// PostgreSQL LISTEN/NOTIFY and durable INSERTs, raw SQLite WAL commits, and a bare gRPC server
// that answers every call with fixed bytes. Redis and PostgreSQL run as child processes on a
// temporary folder and loopback, started and stopped by the benchmark; their client libraries
// are optional (QUORVINA_BENCH_REDIS, QUORVINA_BENCH_POSTGRES), the rest always builds.

#include "bench/Stats.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvina::bench {

// A free TCP port on 127.0.0.1 (bound once, then released for the child to take).
int freeLoopbackPort();

// The message the pub/sub references send: `seq` in decimal, padded to `size` bytes.
std::string payloadFor(std::int64_t seq, size_t size);

// A durable commit rate: transactions acknowledged per second and their latency.
struct Rate {
    double perSecond = 0;
    Summary latency;
    long failed = 0;
};

// One small INSERT per transaction in a raw SQLite database (WAL, synchronous=FULL), one thread.
Rate sqliteCommitRate(const std::filesystem::path &folder, double seconds);

bool haveRedis();
bool havePostgres();

// redis-server on a free loopback port, no persistence.
class RedisServer {
public:
    static std::unique_ptr<RedisServer> start(std::string *error);
    ~RedisServer();
    int port() const { return port_; }

private:
    RedisServer() = default;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path dir_;
};

// Publishes on one connection; the number of subscribers that got it, -1 on failure.
class RedisPublisher {
public:
    static std::unique_ptr<RedisPublisher> connect(int port, std::string *error);
    ~RedisPublisher();
    long publish(const std::string &channel, const std::string &message);

private:
    RedisPublisher() = default;
    void *context_ = nullptr;
};

// A fresh PostgreSQL cluster (initdb) on a free loopback port: fsync and synchronous_commit on.
// Run as the `postgres` system user when we are root.
class PostgresServer {
public:
    static std::unique_ptr<PostgresServer> start(int maxConnections, std::string *error);
    ~PostgresServer();
    std::string conninfo() const;
    const std::string &settings() const { return settings_; }

private:
    PostgresServer() = default;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path dir_;
    std::string settings_;
};

// One small INSERT per transaction from `writers` threads, each on its own connection.
Rate postgresCommitRate(const std::string &conninfo, int writers, double seconds);

// A message row INSERT and its NOTIFY in one transaction, on one connection.
class PostgresNotifier {
public:
    static std::unique_ptr<PostgresNotifier> connect(
        const std::string &conninfo, const std::string &channel, std::string *error);
    ~PostgresNotifier();
    bool notify(const std::string &payload);

private:
    PostgresNotifier() = default;
    void *connection_ = nullptr;
};

// The child modes of the references ("--child redis|postgres|echo ...").
int redisSubscriberChild(int port, const std::string &channel, int subscribers);
int postgresListenerChild(const std::string &conninfo, const std::string &channel, int listeners);
// A gRPC server on plain text loopback that answers every unary call with `response`.
int echoServerChild(const std::string &response);

std::string toHex(const std::string &bytes);
std::string fromHex(const std::string &hex);

} // namespace quorvina::bench
