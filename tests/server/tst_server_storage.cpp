// The storage layer on its own, below the door's checks: what it refuses to store and what a
// commit's write check is shown.

#include "server/storage/Storage.h"
#include "ServerFixture.h"

#include <future>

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

    TempDir dir;
    std::unique_ptr<server::Storage> storage;
};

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
