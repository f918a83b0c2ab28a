// The storage layer on its own, below the door's checks: what it refuses to store and what a
// commit's write check is shown.

#include "server/storage/Storage.h"
#include "ServerFixture.h"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using namespace quorvina::testing;
using grpc::StatusCode;
namespace server = quorvina::server;

namespace {

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        storage = server::Storage::open(dir.path(), &error);
        ASSERT_TRUE(storage) << error;
    }

    grpc::Status commit(std::vector<v1::Write> writes, server::Storage::WriteCheck check = {})
    {
        v1::CommitRequest request;
        for (auto &write : writes)
            *request.add_writes() = std::move(write);
        std::promise<grpc::Status> done;
        storage->commit(
            std::move(request),
            [&done](
                const grpc::Status &status, const v1::CommitResponse &) { done.set_value(status); },
            std::move(check));
        return done.get_future().get();
    }

    std::optional<v1::Document> stored(const std::string &path)
    {
        std::optional<v1::Document> document;
        EXPECT_TRUE(
            storage->read([&](server::StateReader &state) { document = state.document(path); })
                .ok());
        return document;
    }

    // The index rows of one document of `things`, as stored.
    std::multiset<std::tuple<std::string, int, std::string>> indexRows(const std::string &id)
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2((dir.path() / "documents.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
            "SELECT field, kind, value FROM entries WHERE parent = 'things' AND id = ?1", -1, &stmt,
            nullptr);
        sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        std::multiset<std::tuple<std::string, int, std::string>> rows;
        const auto bytes = [&](int column) {
            return std::string(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                sqlite3_column_bytes(stmt, column));
        };
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.emplace(bytes(0), sqlite3_column_int(stmt, 1), bytes(2));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    TempDir dir;
    std::unique_ptr<server::Storage> storage;
};

struct IndexCase {
    const char *name;
    std::vector<v1::Write> history; // on things/h, commit by commit
    Fields final; // empty: no document at the end
};

// However a document got to its state, its index rows are those of that state written at once:
// a row changed in place, a value that encodes alike (1 and 1.0), an array's repeated elements.
TEST_F(StorageTest, indexRowsFollowTheDocumentThroughItsWrites)
{
    const std::string h = "things/h";
    const IndexCase cases[] = {
        {"value changes", {SetW(h, {{"a", I(1)}}), SetW(h, {{"a", I(2)}})}, {{"a", I(2)}}},
        {"integer to equal double",
            {SetW(h, {{"a", I(1)}, {"b", S("x")}}), SetW(h, {{"a", D(1.0)}, {"b", S("x")}})},
            {{"a", D(1.0)}, {"b", S("x")}}},
        {"array loses one of two equal elements",
            {SetW(h, {{"a", Arr({I(1), I(1), S("x")})}}), SetW(h, {{"a", Arr({I(1), S("x")})}})},
            {{"a", Arr({I(1), S("x")})}}},
        {"array elements reordered and dropped",
            {SetW(h, {{"a", Arr({I(1), I(2), I(3)})}}), SetW(h, {{"a", Arr({I(3), D(1.0)})}})},
            {{"a", Arr({I(3), D(1.0)})}}},
        {"array becomes a plain value", {SetW(h, {{"a", Arr({I(1)})}}), SetW(h, {{"a", I(1)}})},
            {{"a", I(1)}}},
        {"field deleted, another added",
            {SetW(h, {{"a", I(1)}, {"b", I(2)}}), UpdateW(h, {{{"a"}, Delete()}, {{"c"}, I(3)}})},
            {{"b", I(2)}, {"c", I(3)}}},
        {"nested value changes",
            {SetW(h, {{"m", Map({{"x", I(1)}})}}), UpdateW(h, {{{"m", "x"}, I(2)}})},
            {{"m", Map({{"x", I(2)}})}}},
        {"deleted", {SetW(h, {{"a", I(1)}}), DeleteW(h)}, {}},
        {"deleted and made again",
            {SetW(h, {{"a", I(1)}, {"b", Arr({I(1)})}}), DeleteW(h),
                MergeW(h, {{"b", Arr({I(2)})}})},
            {{"b", Arr({I(2)})}}},
        {"written to its own state", {SetW(h, {{"a", I(1)}}), SetW(h, {{"a", I(1)}})},
            {{"a", I(1)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(commit({DeleteW(h), DeleteW("things/fresh")}).ok());
        for (const auto &write : c.history)
            ASSERT_TRUE(commit({write}).ok());
        if (!c.final.empty()) {
            ASSERT_TRUE(commit({SetW("things/fresh", c.final)}).ok());
        }
        EXPECT_EQ(indexRows("h"), indexRows("fresh"));
        EXPECT_EQ(indexRows("h").empty(), c.final.empty());
    }
    // Several writes to it in one commit leave the same rows.
    ASSERT_TRUE(commit({SetW(h, {{"a", Arr({I(1), I(2)})}}), UpdateW(h, {{{"a"}, Union({I(3)})}}),
                           UpdateW(h, {{{"a"}, Remove({I(1)})}})})
                    .ok());
    ASSERT_TRUE(commit({SetW("things/fresh", {{"a", Arr({I(2), I(3)})}})}).ok());
    EXPECT_EQ(indexRows("h"), indexRows("fresh"));
}

// A commit that fails on its own leaves nothing of its earlier writes, whether it is alone in its
// group or not; the next commit goes through.
TEST_F(StorageTest, aFailingCommitLeavesNoneOfItsWrites)
{
    ASSERT_TRUE(commit({SetW("things/kept", {{"n", I(1)}})}).ok());
    const auto refuseSecond = [](const v1::Write &write, const server::WriteStates &,
                                  server::StateReader &) {
        return write.path() == "things/refused" ? grpc::Status(StatusCode::PERMISSION_DENIED, "no")
                                                : grpc::Status::OK;
    };
    struct Case {
        const char *name;
        std::vector<v1::Write> writes;
        server::Storage::WriteCheck check;
        StatusCode code;
    };
    const Case cases[] = {
        {"refused by the check",
            {SetW("things/a", {{"n", I(1)}}), UpdateW("things/kept", {{{"n"}, I(2)}}),
                SetW("things/refused", {{"n", I(1)}})},
            refuseSecond, StatusCode::PERMISSION_DENIED},
        {"precondition",
            {SetW("things/a", {{"n", I(1)}}), UpdateW("things/kept", {{{"n"}, I(2)}}),
                WithExists(SetW("things/kept", {{"n", I(3)}}), false)},
            {}, StatusCode::ALREADY_EXISTS},
        {"missing document",
            {SetW("things/a", {{"n", I(1)}}), DeleteW("things/kept"),
                UpdateW("things/none", {{{"n"}, I(1)}})},
            {}, StatusCode::NOT_FOUND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t version = storage->committedVersion();
        // Alone, then queued among others, with which it mostly shares a group.
        EXPECT_EQ(commit(c.writes, c.check).error_code(), c.code);
        std::vector<std::future<grpc::Status>> others;
        std::promise<grpc::Status> failing;
        for (int i = 0; i < 8; ++i) {
            v1::CommitRequest request;
            *request.add_writes() = SetW("things/other" + std::to_string(i), {{"n", I(i)}});
            auto done = std::make_shared<std::promise<grpc::Status>>();
            others.push_back(done->get_future());
            storage->commit(
                std::move(request), [done](const grpc::Status &status, const v1::CommitResponse &) {
                    done->set_value(status);
                });
            if (i == 3) {
                v1::CommitRequest bad;
                for (const auto &write : c.writes)
                    *bad.add_writes() = write;
                storage->commit(
                    std::move(bad),
                    [&failing](const grpc::Status &status, const v1::CommitResponse &) {
                        failing.set_value(status);
                    },
                    c.check);
            }
        }
        EXPECT_EQ(failing.get_future().get().error_code(), c.code);
        for (auto &other : others)
            EXPECT_TRUE(other.get().ok());
        EXPECT_EQ(storage->committedVersion(), version + 8);
        EXPECT_FALSE(stored("things/a"));
        const auto kept = stored("things/kept");
        ASSERT_TRUE(kept);
        EXPECT_TRUE(sameFields(kept->fields(), MapOf({{"n", I(1)}})));
        EXPECT_TRUE(indexRows("a").empty());
    }
    EXPECT_TRUE(commit({SetW("things/a", {{"n", I(1)}})}).ok());
    EXPECT_TRUE(stored("things/a"));
}

// The log is copied into the database file while the storage runs, not only when it closes.
TEST_F(StorageTest, commitsReachTheDatabaseFileWhileOpen)
{
    const auto fileBytes = [&] { return std::filesystem::file_size(dir.path() / "documents.db"); };
    const auto before = fileBytes();
    const std::string text(32 * 1024, 'x');
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(commit({SetW("things/big" + std::to_string(i), {{"text", S(text)}})}).ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fileBytes() < before + 4 * 1024 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(fileBytes(), before + 4 * 1024 * 1024);
    storage.reset();
    std::string error;
    storage = server::Storage::open(dir.path(), &error);
    ASSERT_TRUE(storage) << error;
    EXPECT_EQ(storage->committedVersion(), 200u);
    EXPECT_TRUE(stored("things/big199"));
}

// Replies go out on the writer while nothing waits for it and on the acks thread once commits
// queue up; from writers that commit again on every reply, now one and now several at once,
// they still come in commit order, failures among them.
TEST_F(StorageTest, repliesComeInCommitOrder)
{
    std::mutex mutex;
    std::vector<std::uint64_t> versions; // in the order the replies came
    int failed = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int round = 0; round < 150; ++round) {
                const int burst = 1 + (round + w) % 3;
                std::vector<std::future<void>> replies;
                for (int b = 0; b < burst; ++b) {
                    v1::CommitRequest request;
                    *request.add_writes() = (round + b) % 7 == 3
                        ? UpdateW("things/none", {{{"n"}, I(1)}})
                        : SetW("things/w" + std::to_string(w), {{"n", I(round)}});
                    auto done = std::make_shared<std::promise<void>>();
                    replies.push_back(done->get_future());
                    storage->commit(std::move(request),
                        [&, done](const grpc::Status &status, const v1::CommitResponse &response) {
                            {
                                std::lock_guard lock(mutex);
                                if (status.ok())
                                    versions.push_back(response.commit_version());
                                else
                                    ++failed;
                            }
                            done->set_value();
                        });
                }
                for (auto &reply : replies)
                    reply.get();
            }
        });
    for (auto &writer : writers)
        writer.join();
    EXPECT_GT(failed, 0);
    ASSERT_EQ(versions.size(), storage->committedVersion());
    for (size_t i = 1; i < versions.size(); ++i)
        ASSERT_LT(versions[i - 1], versions[i]) << i;
}

// A commit larger than SQLite's page cache writes pages to the log before its end and rewrites
// some of them there; the log's writes are gathered, and none may be lost, reordered or left in
// place of a rolled-back commit's.
TEST_F(StorageTest, aCommitLargerThanThePageCacheReadsBackWhole)
{
    const std::string text(6 * 1024, 'x');
    const auto big = [&](int round, bool fails) {
        std::vector<v1::Write> writes;
        // Each document twice: the second write changes pages that may be in the log already.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 600; ++i)
                writes.push_back(SetW("things/big" + std::to_string(i),
                    {{"text", S(text)}, {"n", I(round * 10 + pass)}}));
        if (fails)
            writes.push_back(UpdateW("things/none", {{{"n"}, I(1)}}));
        return writes;
    };
    const auto expectRound = [&](int round) {
        for (int i = 0; i < 600; i += 37) {
            const auto document = stored("things/big" + std::to_string(i));
            ASSERT_TRUE(document) << i;
            EXPECT_TRUE(sameFields(
                document->fields(), MapOf({{"text", S(text)}, {"n", I(round * 10 + 1)}})))
                << i;
        }
        EXPECT_TRUE(sameFields(stored("things/small")->fields(), MapOf({{"n", I(round)}})));
    };
    ASSERT_TRUE(commit(big(1, false)).ok());
    ASSERT_TRUE(commit({SetW("things/small", {{"n", I(1)}})}).ok());
    expectRound(1);
    // Rolled back after its pages reached the log: the next commit writes over them.
    EXPECT_EQ(commit(big(2, true)).error_code(), StatusCode::NOT_FOUND);
    expectRound(1);
    ASSERT_TRUE(commit(big(3, false)).ok());
    ASSERT_TRUE(commit({SetW("things/small", {{"n", I(3)}})}).ok());
    expectRound(3);
    const std::uint64_t version = storage->committedVersion();
    storage.reset();
    std::string error;
    storage = server::Storage::open(dir.path(), &error);
    ASSERT_TRUE(storage) << error;
    EXPECT_EQ(storage->committedVersion(), version);
    expectRound(3);
}

// Under a steady load of writers and readers the log is copied into the database file beside
// the writer, and still starts over, so it stays short; a stop in the middle of all this, a
// copy perhaps in flight, keeps every acknowledged commit.
TEST_F(StorageTest, theLogStaysShortUnderASteadyLoadAndAStopKeepsEveryCommit)
{
    const auto logBytes = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(dir.path() / "documents.db-wal", ec);
        return ec ? 0 : size;
    };
    const std::string text(3 * 1024, 'x');
    // Enough writers that the writer never waits for one: no pause lets the log start over.
    constexpr int kWriters = 48, kCommits = 150;
    std::atomic<bool> writing {true};
    std::atomic<std::uintmax_t> longest {0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int n = 0; n < kCommits; ++n)
                if (!commit({SetW("things/w" + std::to_string(w) + "_" + std::to_string(n % 10),
                                {{"text", S(text)}, {"n", I(n)}})})
                         .ok())
                    return;
        });
    threads.emplace_back([&] {
        while (writing.load()) {
            stored("things/w0_7");
            longest = std::max(longest.load(), logBytes());
        }
    });
    for (int w = 0; w < kWriters; ++w)
        threads[w].join();
    writing = false;
    threads.back().join();
    // 7,200 commits of a few pages each went through the log; the checkpoints start it over
    // every 1,000 pages or so.
    EXPECT_LT(longest.load(), 10u << 20);

    // Again, stopped while the writers go on.
    std::atomic<bool> go {true};
    std::vector<std::thread> more;
    std::vector<std::atomic<int>> last(4);
    for (int w = 0; w < 4; ++w)
        more.emplace_back([&, w] {
            for (int n = 0; go.load(); ++n) {
                if (!commit(
                        {SetW("things/late" + std::to_string(w), {{"text", S(text)}, {"n", I(n)}})})
                         .ok())
                    return;
                last[w] = n;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    storage->stop();
    go = false;
    for (auto &thread : more)
        thread.join();
    storage.reset();
    std::string error;
    storage = server::Storage::open(dir.path(), &error);
    ASSERT_TRUE(storage) << error;
    for (int w = 0; w < 4; ++w) {
        const auto late = stored("things/late" + std::to_string(w));
        ASSERT_TRUE(late) << w;
        EXPECT_GE(late->fields().fields().at("n").integer_value(), last[w].load()) << w;
        const auto early = stored("things/w" + std::to_string(w) + "_9");
        ASSERT_TRUE(early) << w;
        EXPECT_EQ(early->fields().fields().at("n").integer_value(), kCommits - 1) << w;
    }
}

// Nested past protobuf's parse limit: it would be stored, but never read again.
TEST_F(StorageTest, aDocumentThatWouldNotReadBackIsRefused)
{
    v1::Value deep = I(1);
    for (int i = 0; i < 40; ++i)
        deep = Map({{"m", deep}});
    const grpc::Status status = commit({SetW("things/deep", {{"m", deep}})});
    EXPECT_EQ(status.error_code(), StatusCode::INVALID_ARGUMENT) << status.error_message();
    EXPECT_EQ(storage->committedVersion(), 0u);
    EXPECT_FALSE(stored("things/deep"));
    EXPECT_TRUE(commit({SetW("things/deep", {{"m", I(1)}})}).ok());
}

// The check decides on the write as storage applies it, once: it sees the document the write
// leaves, server timestamps resolved, and a write that fails on its own.
TEST_F(StorageTest, theCheckSeesTheDocumentAsTheWriteLeavesIt)
{
    ASSERT_TRUE(commit({SetW("things/t", {{"a", I(1)}})}).ok());
    struct Seen {
        std::optional<v1::Document> before, after;
        bool fails = false;
    };
    std::vector<Seen> seen;
    const auto record
        = [&seen](const v1::Write &, const server::WriteStates &states, server::StateReader &) {
              seen.push_back({states.before ? std::optional(*states.before) : std::nullopt,
                  states.after ? std::optional(*states.after) : std::nullopt, states.fails});
              return grpc::Status::OK;
          };
    ASSERT_TRUE(
        commit({UpdateW("things/t", {{{"at"}, ServerTime()}}), DeleteW("things/t")}, record).ok());
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[0].before && seen[0].after);
    EXPECT_TRUE(sameFields(seen[0].before->fields(), MapOf({{"a", I(1)}})));
    const auto &at = seen[0].after->fields().fields().at("at");
    ASSERT_TRUE(at.has_timestamp_value());
    EXPECT_GT(at.timestamp_value().seconds(), 1600000000);
    EXPECT_FALSE(seen[0].fails);
    // The delete sees the update before it.
    ASSERT_TRUE(seen[1].before);
    EXPECT_TRUE(sameFields(seen[1].before->fields(), seen[0].after->fields()));
    EXPECT_FALSE(seen[1].after);
    EXPECT_FALSE(seen[1].fails);

    // A write that fails still reaches the check, and the check's word comes first.
    seen.clear();
    const grpc::Status missing = commit({UpdateW("things/none", {{{"a"}, I(2)}})}, record);
    EXPECT_EQ(missing.error_code(), StatusCode::NOT_FOUND) << missing.error_message();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].fails);
    EXPECT_FALSE(seen[0].before || seen[0].after);
    const grpc::Status refused = commit({UpdateW("things/none", {{{"a"}, I(2)}})},
        [](const v1::Write &, const server::WriteStates &, server::StateReader &) {
            return grpc::Status(StatusCode::PERMISSION_DENIED, "no");
        });
    EXPECT_EQ(refused.error_code(), StatusCode::PERMISSION_DENIED);
}

} // namespace
