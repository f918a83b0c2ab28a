// Write and query semantics of the real server, in-process and over loopback TCP.

#include "ServerFixture.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>

using namespace quorvina::testing;
using grpc::StatusCode;

namespace {

// The test user's own part of the database, where every path of these tests lives.
std::string root;

// Prefixes a path with the test user's part of the database. It reads the shared root, so it gives
// correct paths only after a Documents fixture has been constructed; writeCases and queryCases run
// inside tests for that reason.
std::string at(const std::string &path)
{
    return root + path;
}

class Documents : public ::testing::TestWithParam<Transport> {
protected:
    // Each fixture resets the shared root from what its own server returns for an empty path, so
    // every test, on either transport, builds paths against the server instance that is running
    // now.
    Documents() { root = server.own(""); }

    // One server per test, started on the transport of this instantiation. It is declared before
    // stub because members initialize in declaration order, and stub() needs the started server.
    RunningServer server {GetParam()};
    std::unique_ptr<v1::Documents::Stub> stub = server.stub();
};

// Runs every Documents test twice, once in-process and once over TCP, with transportName giving
// each instantiation its readable suffix.
INSTANTIATE_TEST_SUITE_P(
    Transports, Documents, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

// --- writes ----------------------------------------------------------------------------------

struct WriteCase {
    const char *name;
    // When this is empty, things/t1 is absent while the writes run, because writeSemantics deletes
    // it first and seeds nothing.
    std::optional<Fields> initial; // things/t1 before the commit
    std::vector<v1::Write> writes;
    // This is the status expected of the whole commit, not of any single write in it.
    StatusCode code;
    std::optional<Fields> expected; // things/t1 after; nothing: it does not exist
    // Checked with find, so this is a substring, and the default empty string matches any message
    // because find("") returns 0.
    const char *message = ""; // part of the error description
};

// A Value whose kind was never set, so the server has to refuse it with a "no kind" reason rather
// than store an empty value.
v1::Value noKind()
{
    return v1::Value();
}

// A field path of `n` segments.
std::vector<std::string> segments(size_t n)
{
    // Names cycle through s0 to s9, so segments(12) is s0..s9, s0, s1. Repeats are harmless
    // because each segment is a key one level below the last.
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back("s" + std::to_string(i % 10));
    return out;
}

// What an update of `path` to `leaf` stores in the path's first field.
v1::Value nestedAlong(const std::vector<std::string> &path, const v1::Value &leaf)
{
    // Wraps the leaf from the last segment inward and stops before index 0, because the first
    // segment is the field name in Fields. For {s0, s1, s2} and leaf 2: at i=2 it gives {s2: 2},
    // at i=1 {s1: {s2: 2}}, and that value is stored under s0. The test `i-- > 1` compares before
    // it decrements, so the body sees i from size-1 down to 1, and a path of zero or one segment
    // returns the leaf unchanged.
    v1::Value value = leaf;
    for (size_t i = path.size(); i-- > 1;)
        value = Map({{path[i], value}});
    return value;
}

// Wraps the leaf in `levels` single-key maps, each keyed "m". nestedMaps(0, x) is x and
// nestedMaps(2, x) is {m: {m: x}}.
v1::Value nestedMaps(int levels, const v1::Value &leaf)
{
    v1::Value value = leaf;
    for (int i = 0; i < levels; ++i)
        value = Map({{"m", value}});
    return value;
}

// Same as nestedMaps, but each level is a one-element array.
v1::Value nestedArrays(int levels, const v1::Value &leaf)
{
    v1::Value value = leaf;
    for (int i = 0; i < levels; ++i)
        value = Arr({value});
    return value;
}

// Builds the cases afresh on each call. Every path goes through at(), so this must run after the
// fixture has set root.
std::vector<WriteCase> writeCases()
{
    const std::string t1 = at("things/t1");
    const Fields a1 {{"a", I(1)}};
    // The depth cases count the document's own field map as level 1. nestedAlong(path20, leaf)
    // makes 19 maps under s0, so a scalar leaf reaches exactly 20 levels, and a map or union leaf
    // at path20 makes 21. With path19, a map leaf brings it to 20. nestedMaps(18, Arr) under "m"
    // is 1+18+1 = 20. nestedMaps(20, I(1)) and nestedArrays(20, I(1)) are 21.
    const auto path19 = segments(19), path20 = segments(20);
    // The two-segment paths {k1000, k499} and {k1000, k500} hold 1499 and 1500 bytes of key text.
    // The first must pass as "1500 bytes" and the second fail as over, so the length the server
    // checks counts one byte more than the segments themselves.
    const std::string k499(499, 'k'), k500(500, 'k'), k1000(1000, 'k');
    const Fields roles {{"roles", Map({{"u1", S("a")}, {"u2", S("b")}})}};
    // 600 KiB is 614400 bytes. One copy fits under 1048576, but two copies (1228800) do not, so
    // DocumentOverTheLimitOnlyAfterTheUpdate fails only once the update adds field b.
    const std::string big(600 * 1024, 'x');
    // Cases that refuse the write also expect t1 to keep its initial fields, because one refused
    // write must leave the whole commit unapplied.
    return {
        {"SetReplaces", Fields {{"a", I(1)}, {"b", I(2)}}, {SetW(t1, {{"c", I(3)}})},
            StatusCode::OK, Fields {{"c", I(3)}}},
        {"MergeKeepsOtherKeysAndMergesNestedMaps",
            Fields {{"a", I(1)}, {"m", Map({{"x", I(1)}, {"y", I(2)}})}},
            {MergeW(t1, {{"m", Map({{"y", I(3)}, {"z", I(4)}})}, {"b", I(2)}})}, StatusCode::OK,
            Fields {{"a", I(1)}, {"m", Map({{"x", I(1)}, {"y", I(3)}, {"z", I(4)}})}, {"b", I(2)}}},
        {"MergeCreatesMissing", std::nullopt, {MergeW(t1, {{"a", I(1)}})}, StatusCode::OK,
            Fields {{"a", I(1)}}},
        {"MergeOfEmptyMapSetsEmptyMap", Fields {{"m", Map({{"x", I(1)}})}, {"k", I(1)}},
            {MergeW(t1, {{"m", Map({})}})}, StatusCode::OK, Fields {{"m", Map({})}, {"k", I(1)}}},
        {"MergeReplacesNonMapWithMap", Fields {{"m", I(5)}},
            {MergeW(t1, {{"m", Map({{"x", I(1)}})}})}, StatusCode::OK,
            Fields {{"m", Map({{"x", I(1)}})}}},
        {"MergeFieldDelete", Fields {{"a", I(1)}, {"b", I(2)}}, {MergeW(t1, {{"b", Delete()}})},
            StatusCode::OK, Fields {{"a", I(1)}}},
        {"MergeNestedFieldDelete", Fields {{"m", Map({{"x", I(1)}, {"y", I(2)}})}},
            {MergeW(t1, {{"m", Map({{"x", Delete()}})}})}, StatusCode::OK,
            Fields {{"m", Map({{"y", I(2)}})}}},
        {"UpdateOfMissingDocument", std::nullopt, {UpdateW(t1, {{{"a"}, I(1)}})},
            StatusCode::NOT_FOUND, std::nullopt, "no document to update: users/"},
        {"UpdateDottedPathCreatesIntermediateMaps", Fields {{"a", I(1)}},
            {UpdateW(t1, {{{"roles", "u1"}, S("admin")}})}, StatusCode::OK,
            Fields {{"a", I(1)}, {"roles", Map({{"u1", S("admin")}})}}},
        {"UpdateDottedPathKeepsSiblings", roles, {UpdateW(t1, {{{"roles", "u1"}, S("c")}})},
            StatusCode::OK, Fields {{"roles", Map({{"u1", S("c")}, {"u2", S("b")}})}}},
        {"UpdateReplacesAMapWhole", Fields {{"m", Map({{"x", I(1)}})}},
            {UpdateW(t1, {{{"m"}, Map({{"y", I(2)}})}})}, StatusCode::OK,
            Fields {{"m", Map({{"y", I(2)}})}}},
        {"UpdateThroughANonMapReplacesIt", Fields {{"m", I(1)}},
            {UpdateW(t1, {{{"m", "x"}, I(2)}})}, StatusCode::OK,
            Fields {{"m", Map({{"x", I(2)}})}}},
        {"UpdateDottedFieldDelete", roles, {UpdateW(t1, {{{"roles", "u1"}, Delete()}})},
            StatusCode::OK, Fields {{"roles", Map({{"u2", S("b")}})}}},
        {"UpdateDeleteOfMissingFieldChangesNothing", Fields {{"a", I(1)}},
            {UpdateW(t1, {{{"x", "y"}, Delete()}})}, StatusCode::OK, Fields {{"a", I(1)}}},
        {"UnionAppendsOnlyAbsentElements", Fields {{"tags", Arr({S("a"), S("b")})}},
            {UpdateW(t1, {{{"tags"}, Union({S("b"), S("c"), S("c")})}})}, StatusCode::OK,
            Fields {{"tags", Arr({S("a"), S("b"), S("c")})}}},
        {"UnionComparesNumbersAsNumbers", Fields {{"n", Arr({I(1)})}},
            {UpdateW(t1, {{{"n"}, Union({D(1.0), I(2)})}})}, StatusCode::OK,
            Fields {{"n", Arr({I(1), I(2)})}}},
        {"UnionOnMissingField", Fields {}, {UpdateW(t1, {{{"tags"}, Union({S("a")})}})},
            StatusCode::OK, Fields {{"tags", Arr({S("a")})}}},
        {"UnionOnNonArrayField", Fields {{"tags", S("x")}},
            {UpdateW(t1, {{{"tags"}, Union({S("a")})}})}, StatusCode::OK,
            Fields {{"tags", Arr({S("a")})}}},
        {"UnionInMerge", Fields {{"tags", Arr({S("a")})}},
            {MergeW(t1, {{"tags", Union({S("a"), S("b")})}})}, StatusCode::OK,
            Fields {{"tags", Arr({S("a"), S("b")})}}},
        {"RemovalRemovesEveryEqualElement",
            Fields {{"tags", Arr({S("a"), S("b"), S("a"), I(1), D(1.0), S("c")})}},
            {UpdateW(t1, {{{"tags"}, Remove({S("a"), I(1)})}})}, StatusCode::OK,
            Fields {{"tags", Arr({S("b"), S("c")})}}},
        {"RemovalOnMissingFieldGivesEmptyArray", Fields {},
            {UpdateW(t1, {{{"tags"}, Remove({S("a")})}})}, StatusCode::OK,
            Fields {{"tags", Arr({})}}},
        {"DeleteOfMissingDocumentIsNoError", std::nullopt, {DeleteW(t1)}, StatusCode::OK,
            std::nullopt},
        {"DeleteRemoves", Fields {{"a", I(1)}}, {DeleteW(t1)}, StatusCode::OK, std::nullopt},
        {"MustNotExistOnExisting", Fields {{"a", I(1)}},
            {WithExists(SetW(t1, {{"a", I(2)}}), false)}, StatusCode::ALREADY_EXISTS,
            Fields {{"a", I(1)}}},
        {"MustNotExistOnMissing", std::nullopt, {WithExists(SetW(t1, {{"a", I(2)}}), false)},
            StatusCode::OK, Fields {{"a", I(2)}}},
        {"MustExistOnMissing", std::nullopt, {WithExists(SetW(t1, {{"a", I(2)}}), true)},
            StatusCode::NOT_FOUND, std::nullopt},
        {"LaterWriteSeesEarlierOne", std::nullopt,
            {SetW(t1, {{"a", I(1)}}), UpdateW(t1, {{{"b"}, I(2)}}),
                UpdateW(t1, {{{"tags"}, Union({S("x")})}}),
                UpdateW(t1, {{{"tags"}, Union({S("x"), S("y")})}})},
            StatusCode::OK, Fields {{"a", I(1)}, {"b", I(2)}, {"tags", Arr({S("x"), S("y")})}}},
        {"BatchWhoseSecondWriteFailsWritesNothing", Fields {{"a", I(1)}},
            {SetW(t1, {{"a", I(2)}}), UpdateW(at("things/missing"), {{{"a"}, I(1)}}),
                SetW(at("things/t2"), {{"a", I(3)}})},
            StatusCode::NOT_FOUND, Fields {{"a", I(1)}}},
        {"FieldDeleteInPlainSet", Fields {{"a", I(1)}}, {SetW(t1, {{"a", Delete()}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "field delete"},
        {"FieldDeleteInsideArray", Fields {{"a", I(1)}}, {MergeW(t1, {{"a", Arr({Delete()})}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "inside an array"},
        {"MarkerInsideArray", Fields {{"a", I(1)}}, {SetW(t1, {{"a", Arr({I(1), ServerTime()})}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "inside an array"},
        {"MarkerInsideUnion", Fields {{"a", I(1)}}, {UpdateW(t1, {{{"a"}, Union({ServerTime()})}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "inside an array"},
        {"ValueWithoutKind", Fields {{"a", I(1)}}, {SetW(t1, {{"a", Map({{"b", noKind()}})}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "no kind"},
        {"NanosTooLarge", Fields {{"a", I(1)}}, {SetW(t1, {{"a", Ts(1, 1000000000)}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "nanos"},
        {"NanosNegative", Fields {{"a", I(1)}}, {UpdateW(t1, {{{"a"}, Ts(1, -1)}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "nanos"},
        {"DocumentOverOneMebibyte", Fields {{"a", I(1)}},
            {SetW(t1, {{"a", S(std::string(1048576, 'x'))}})}, StatusCode::INVALID_ARGUMENT,
            Fields {{"a", I(1)}}, "1048576"},
        {"DocumentOverTheLimitOnlyAfterTheUpdate", Fields {{"a", S(big)}},
            {UpdateW(t1, {{{"b"}, S(big)}})}, StatusCode::INVALID_ARGUMENT, Fields {{"a", S(big)}},
            "1048576"},
        {"DocumentJustUnderTheLimit", Fields {{"a", I(1)}},
            {SetW(t1, {{"a", S(std::string(1048000, 'x'))}})}, StatusCode::OK,
            Fields {{"a", S(std::string(1048000, 'x'))}}},
        {"EmptyFieldPathInUpdate", Fields {{"a", I(1)}}, {UpdateW(t1, {{{}, I(2)}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "field path"},
        {"EmptySegmentInUpdate", Fields {{"a", I(1)}}, {UpdateW(t1, {{{"a", ""}, I(2)}})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "field path"},
        {"CollectionPathForAWrite", Fields {{"a", I(1)}}, {SetW(t1, {}), SetW(at("things"), {})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "collection path"},
        {"EmptySegment", Fields {{"a", I(1)}}, {SetW(at("things//t1"), {})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "empty segment"},
        {"LeadingSlash", Fields {{"a", I(1)}}, {SetW("/things/t1", {})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}},
        {"DotSegment", Fields {{"a", I(1)}}, {SetW(at("things/./x/y"), {})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}},
        {"DotDotSegment", Fields {{"a", I(1)}}, {SetW(at("things/t1/../t2"), {})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}},
        {"ControlCharacter", Fields {{"a", I(1)}}, {SetW(at("things/t\x01"), {})},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "control character"},
        // A stored document nests at most 20 levels of maps and arrays, its own field map and
        // every segment of a field path included.
        {"FieldPathOfTwentySegments", a1, {UpdateW(t1, {{path20, I(2)}})}, StatusCode::OK,
            Fields {{"a", I(1)}, {"s0", nestedAlong(path20, I(2))}}},
        {"FieldPathOfTwentyOneSegments", a1, {UpdateW(t1, {{segments(21), I(2)}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"FieldPathOfFortySegments", a1, {UpdateW(t1, {{segments(40), I(2)}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"FieldPathOfAThousandSegments", a1, {UpdateW(t1, {{segments(1000), I(2)}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"FieldPathOfFiftyThousandSegments", a1, {UpdateW(t1, {{segments(50000), I(2)}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"MapAtTheEndOfNineteenSegments", a1, {UpdateW(t1, {{path19, Map({{"x", I(1)}})}})},
            StatusCode::OK, Fields {{"a", I(1)}, {"s0", nestedAlong(path19, Map({{"x", I(1)}}))}}},
        {"MapAtTheEndOfTwentySegments", a1, {UpdateW(t1, {{path20, Map({})}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"UnionAtTheEndOfTwentySegments", a1, {UpdateW(t1, {{path20, Union({I(1)})}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"SetOfTwentyLevels", a1, {SetW(t1, {{"m", nestedMaps(18, Arr({I(1)}))}})}, StatusCode::OK,
            Fields {{"m", nestedMaps(18, Arr({I(1)}))}}},
        {"SetOfTwentyOneLevelsOfMaps", a1, {SetW(t1, {{"m", nestedMaps(20, I(1))}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"MergeOfTwentyOneLevelsOfArrays", a1, {MergeW(t1, {{"m", nestedArrays(20, I(1))}})},
            StatusCode::INVALID_ARGUMENT, a1, "deeper than 20"},
        {"FieldPathOf1500Bytes", a1, {UpdateW(t1, {{{k1000, k499}, I(2)}})}, StatusCode::OK,
            Fields {{"a", I(1)}, {k1000, Map({{k499, I(2)}})}}},
        {"FieldPathOver1500Bytes", a1, {UpdateW(t1, {{{k1000, k500}, I(2)}})},
            StatusCode::INVALID_ARGUMENT, a1, "longer than 1500 bytes"},
        {"MapKeysOver1500Bytes", a1, {MergeW(t1, {{k1000, Map({{k500, I(2)}})}})},
            StatusCode::INVALID_ARGUMENT, a1, "longer than 1500 bytes"},
        {"DocumentIdOf1500Bytes", a1, {SetW(at("things/" + std::string(1500, 'd')), {})},
            StatusCode::OK, a1},
        {"DocumentIdOver1500Bytes", a1, {SetW(at("things/" + std::string(1501, 'd')), {})},
            StatusCode::INVALID_ARGUMENT, a1, "longer than 1500 bytes"},
        {"CollectionIdOver1500Bytes", a1, {SetW(at(std::string(1501, 'c') + "/d"), {})},
            StatusCode::INVALID_ARGUMENT, a1, "longer than 1500 bytes"},
        {"NoOperation", Fields {{"a", I(1)}}, {[] {
             // This write has only a path and no operation. The server must refuse it with "no
             // operation" instead of treating it as a no-op.
             v1::Write w;
             w.set_path(at("things/t1"));
             return w;
         }()},
            StatusCode::INVALID_ARGUMENT, Fields {{"a", I(1)}}, "no operation"},
    };
}

// For each case: clear t1 and t2, optionally seed t1, run the case's writes as one commit, then
// check the status code, the message, and t1's final state. For failed commits it also checks that
// t2 stays absent. That last check is what gives BatchWhoseSecondWriteFailsWritesNothing its
// meaning, since its third write targets t2 after a failing second write.
TEST_P(Documents, writeSemantics)
{
    for (const auto &c : writeCases()) {
        SCOPED_TRACE(c.name);
        // t2 is cleared too because some cases write it. ASSERT ends the whole loop if this fails,
        // since every later case would start from a dirty state.
        ASSERT_TRUE(commit(*stub, {DeleteW(at("things/t1")), DeleteW(at("things/t2"))}).ok());
        if (c.initial) {
            ASSERT_TRUE(commit(*stub, {SetW(at("things/t1"), *c.initial)}).ok());
        }
        const grpc::Status status = commit(*stub, c.writes);
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        EXPECT_NE(status.error_message().find(c.message), std::string::npos)
            << status.error_message();
        const auto after = get(*stub, at("things/t1"));
        // Presence is compared first, so c.expected is dereferenced below only when both sides
        // exist.
        ASSERT_EQ(after.has_value(), c.expected.has_value());
        if (after) {
            // The debug text is cut to 500 characters because some cases store strings close to a
            // mebibyte, which would flood the failure output.
            EXPECT_TRUE(sameFields(after->fields(), MapOf(*c.expected)))
                << after->fields().ShortDebugString().substr(0, 500);
        }
        // Only failed commits check t2. A failing batch must leave no trace of any of its writes,
        // not just of t1.
        if (!status.ok()) {
            EXPECT_FALSE(get(*stub, at("things/t2")).has_value()) << "a failed commit wrote";
        }
    }
}

TEST_P(Documents, requestsThatDoNotParseAreRefusedWithAReason)
{
    // The client encodes these; protobuf on the server cannot read them back: nested past its
    // limit of 100 messages, or strings that are not UTF-8.
    const v1::Value deep = nestedMaps(60, I(1));
    // Each case wraps one RPC and returns its status, so commit, query, listen and get all share
    // the same check below.
    struct Case {
        const char *name;
        std::function<grpc::Status()> call;
    };
    // The lambdas capture by reference. deep and stub are locals of this test and outlive the loop
    // that calls them.
    const Case cases[] = {
        {"CommitNestedTooDeep",
            [&] {
                return commit(*stub, {SetW(at("things/t1"), {{"m", deep}})});
            }},
        {"CommitNotUtf8",
            [&] {
                return commit(*stub, {SetW(at("things/t1"), {{"s", S("\xff")}})});
            }},
        {"QueryNestedTooDeep",
            [&] {
                std::vector<std::string> ids;
                // ids is passed only because runQuery takes it. The query is expected to fail
                // before any result arrives.
                return runQuery(*stub, Q(at("things"), {F("m", v1::Filter::EQUAL, deep)}), &ids);
            }},
        {"ListenNestedTooDeep",
            [&] {
                // A listen stream reports the parse failure when the stream ends, not as a unary
                // reply. So the case waits for the end before it reads the finish status.
                Listener listener(*stub);
                listener.addQuery(1, Q(at("things"), {F("m", v1::Filter::EQUAL, deep)}));
                EXPECT_TRUE(listener.waitEnded());
                return listener.finishStatus();
            }},
        {"GetNotUtf8",
            [&] {
                v1::GetRequest request;
                request.set_path(at("things/\xff"));
                v1::GetResponse response;
                return stub->Get(deadline().get(), request, &response);
            }},
    };
    // Each refusal must carry INVALID_ARGUMENT and the phrase "does not parse", so the client gets
    // a reason and not only a code.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const grpc::Status status = c.call();
        EXPECT_EQ(status.error_code(), StatusCode::INVALID_ARGUMENT) << status.error_message();
        EXPECT_NE(status.error_message().find("does not parse"), std::string::npos)
            << status.error_message();
    }
    // t1 still absent shows that no refused commit wrote anything. The plain commit that follows
    // must succeed, which shows the server still serves requests after the parse failures.
    EXPECT_FALSE(get(*stub, at("things/t1")).has_value());
    EXPECT_TRUE(commit(*stub, {SetW(at("things/t1"), {{"a", I(1)}})}).ok());
}

// Opens documents.db in the data directory read-only and counts the rows of `table` whose id
// column equals `id`. The table name is spliced into the SQL text, while the id is bound as a
// parameter that SQLite copies (SQLITE_TRANSIENT).
int storedRows(
    const std::filesystem::path &dataDir, const std::string &table, const std::string &id)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2((dataDir / "documents.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(
        db, ("SELECT count(*) FROM " + table + " WHERE id = ?1").c_str(), -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    // count(*) returns exactly one row when the query runs, so -1 stands only for a step that
    // yielded no row.
    const int rows = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Stores four notes, then replaces the stored bytes of b and d with a document nested 40 maps
// deep. Reads must skip those two, log each one once, and keep working until they are written
// again.
TEST_P(Documents, aStoredDocumentThatDoesNotParseIsLeftOutAndReportedOnce)
{
    ASSERT_TRUE(commit(*stub,
        {SetW(at("notes/a"), {{"n", I(1)}}), SetW(at("notes/b"), {{"n", I(2)}}),
            SetW(at("notes/c"), {{"n", I(3)}}), SetW(at("notes/d"), {{"n", I(4)}})})
                    .ok());
    // As an older server stored it: nested past protobuf's parse limit, its index rows intact.
    v1::Document deep;
    *deep.mutable_fields() = MapOf({{"n", I(2)}, {"deep", nestedMaps(40, I(1))}});
    // Serializing has no nesting limit in protobuf, only parsing does, so these bytes can be
    // produced here even though the server cannot read them back.
    const std::string bytes = deep.SerializeAsString();
    // The replacement bytes carry n=2. b's index rows still say n=2 and d's still say n=4, so
    // index-driven queries can reach both documents and must drop them at parse time.
    server.restart({}, [&] {
        overwriteStored(server.dataDir(), at("notes"), "b", bytes);
        overwriteStored(server.dataDir(), at("notes"), "d", bytes);
    });
    // A fresh stub is taken because the old one was made before the restart.
    stub = server.stub();

    ::testing::internal::CaptureStderr();
    std::vector<std::string> ids;
    // The second round repeats every read, so a report logged again on a later read would show up
    // in the counts.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(runQuery(*stub, Q(at("notes")), &ids).ok());
        // A plain scan and an ordered range on n both return only a and c. The range reaches b and
        // d through their index rows but still leaves them out. A get of b reports it missing
        // rather than failing.
        EXPECT_EQ(ids, (std::vector<std::string> {"a", "c"}));
        ASSERT_TRUE(
            runQuery(*stub, Q(at("notes"), {F("n", v1::Filter::GREATER_THAN, I(0))}, "n"), &ids)
                .ok());
        EXPECT_EQ(ids, (std::vector<std::string> {"a", "c"}));
        EXPECT_FALSE(get(*stub, at("notes/b")).has_value());
    }
    {
        Listener listener(*stub);
        listener.addQuery(1, Q(at("notes")));
        // Each target's first event must be a change listing only a and c, arriving for target 1
        // and then target 2.
        listener.addQuery(2, Q(at("notes"), {}, "n"));
        for (int target = 1; target <= 2; ++target) {
            const auto event = listener.next();
            ASSERT_TRUE(event && event->has_change());
            EXPECT_EQ(event->change().target_id(), target);
            EXPECT_EQ(describe(event->change()), "ADDED a, ADDED c");
        }
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Counts occurrences of text in the captured log, restarting each search one character after
    // the last hit, so overlapping matches are counted too.
    const auto count = [&](const std::string &text) {
        size_t n = 0;
        for (size_t from = log.find(text); from != std::string::npos;
             from = log.find(text, from + 1))
            ++n;
        return n;
    };
    // The message names the full path, so b and d are counted apart. Each must appear exactly
    // once.
    EXPECT_EQ(count(at("notes/b") + " does not parse"), 1u) << log;
    EXPECT_EQ(count(at("notes/d") + " does not parse"), 1u) << log;

    // Written again, it is whole: the old index rows went with the old bytes.
    ASSERT_TRUE(commit(*stub, {SetW(at("notes/b"), {{"n", I(5)}}), DeleteW(at("notes/d"))}).ok());
    ASSERT_TRUE(runQuery(*stub, Q(at("notes"), {}, "n"), &ids).ok());
    EXPECT_EQ(ids, (std::vector<std::string> {"a", "c", "b"}));
    ASSERT_TRUE(runQuery(*stub, Q(at("notes"), {F("n", v1::Filter::EQUAL, I(2))}), &ids).ok());
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(storedRows(server.dataDir(), "documents", "d"), 0);
    EXPECT_EQ(storedRows(server.dataDir(), "entries", "d"), 0);
}

TEST_P(Documents, serverTimestampsAreTheCommitTime)
{
    ASSERT_TRUE(commit(*stub, {SetW(at("things/old"), {{"a", I(1)}})}).ok());
    v1::CommitResponse response;
    // One commit puts server-time markers at the top level and inside a map of a new document, and
    // in a map of an existing document reached through a dotted path that did not exist. All three
    // must become the same commit_time.
    ASSERT_TRUE(commit(*stub,
        {SetW(at("things/new"), {{"at", ServerTime()}, {"m", Map({{"at", ServerTime()}})}}),
            UpdateW(at("things/old"), {{{"deep", "at"}, ServerTime()}})},
        &response)
                    .ok());
    const auto &time = response.commit_time();
    // A lower bound on the seconds, so a zero or unset commit time fails the test.
    EXPECT_GT(time.seconds(), 1600000000);
    const auto created = get(*stub, at("things/new"));
    const auto updated = get(*stub, at("things/old"));
    ASSERT_TRUE(created && updated);
    v1::Value expected;
    *expected.mutable_timestamp_value() = time;
    // values::equal compares the stored timestamp with the response's commit_time wrapped as a
    // timestamp Value.
    EXPECT_TRUE(quorvina::values::equal(created->fields().fields().at("at"), expected));
    EXPECT_TRUE(quorvina::values::equal(
        created->fields().fields().at("m").map_value().fields().at("at"), expected));
    EXPECT_TRUE(quorvina::values::equal(
        updated->fields().fields().at("deep").map_value().fields().at("at"), expected));
    // The created document's create_time and the updated one's update_time equal the commit time.
    // The updated document's create_time comes from the earlier commit, so it must differ.
    EXPECT_EQ(created->create_time().ShortDebugString(), time.ShortDebugString());
    EXPECT_EQ(updated->update_time().ShortDebugString(), time.ShortDebugString());
    EXPECT_NE(updated->create_time().ShortDebugString(), time.ShortDebugString());

    v1::CommitResponse later;
    ASSERT_TRUE(commit(*stub, {UpdateW(at("things/old"), {{{"a"}, I(2)}})}, &later).ok());
    // Each commit's version must be greater than the version of the commit before it.
    EXPECT_GT(later.commit_version(), response.commit_version());
}

// A get of a missing document succeeds with exists false. Only a malformed path, such as the
// collection path below, is an error.
TEST_P(Documents, getOfMissingDocumentIsNotAnError)
{
    v1::GetRequest request;
    request.set_path(at("things/none"));
    v1::GetResponse response;
    ASSERT_TRUE(stub->Get(deadline().get(), request, &response).ok());
    EXPECT_FALSE(response.exists());

    // The same request is reused with a collection path. A get must name a document, so this is
    // refused.
    request.set_path(at("things"));
    const auto status = stub->Get(deadline().get(), request, &response);
    EXPECT_EQ(status.error_code(), StatusCode::INVALID_ARGUMENT);
}

// --- queries ---------------------------------------------------------------------------------

struct QueryCase {
    const char *name;
    v1::Query query;
    // Expected document ids, in the order the query must return them.
    std::vector<std::string> ids;
    // Defaults to OK, so only the error cases set it.
    StatusCode code = StatusCode::OK;
};

// Reuses the Documents server and stub, and seeds one commit of fixed data before each test: nums
// for value types and numeric order, names for string order, and tags for arrays.
class Queries : public Documents {
protected:
    void SetUp() override
    {
        // The nums values span null (f), NaN (i), the numbers -1, 1, 2.0, 2.5 and 3 (d, a, h, b,
        // c), the string "3" (e), and a map (j), while g has no n. Ordering by n must give f, i,
        // d, a, h, b, c, e, j: null before NaN, NaN before numbers, numbers before strings,
        // strings before maps.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // In tags, p and r contain "x", q holds "y" twice, and s holds "x" as a plain string
        // rather than an array. So ARRAY_CONTAINS "x" must match p and r only, and "y" must list q
        // once.
        std::vector<v1::Write> writes = {
            SetW(at("nums/a"), {{"n", I(1)}}), SetW(at("nums/b"), {{"n", D(2.5)}}),
            SetW(at("nums/c"), {{"n", I(3)}}), SetW(at("nums/d"), {{"n", I(-1)}}),
            SetW(at("nums/e"), {{"n", S("3")}}), SetW(at("nums/f"), {{"n", Null()}}),
            SetW(at("nums/g"), {{"other", I(1)}}), SetW(at("nums/h"), {{"n", D(2.0)}}),
            SetW(at("nums/i"), {{"n", D(nan)}}), SetW(at("nums/j"), {{"n", Map({{"x", I(1)}})}}),
            SetW(at("names/apple"), {{"name", S("apple")}}),
            SetW(at("names/Apple"), {{"name", S("Apple")}}),
            SetW(at("names/apricot"), {{"name", S("apricot")}}),
            SetW(at("names/banana"), {{"name", S("banana")}}),
            SetW(at("names/private"), {{"name", S("\uf8ff")}}),
            SetW(at("names/ffff"), {{"name", S("\uffff")}}),
            SetW(at("names/emoji"), {{"name", S("\U0001F600")}}),
            SetW(at("names/ap"), {{"name", S("ap")}}),
            SetW(at("tags/p"), {{"tags", Arr({S("x"), S("y")})}, {"rank", I(2)}}),
            SetW(at("tags/q"), {{"tags", Arr({S("y"), S("y")})}, {"rank", I(1)}}),
            SetW(at("tags/r"), {{"tags", Arr({S("x"), I(1)})}, {"rank", I(3)}}),
            SetW(at("tags/s"), {{"tags", S("x")}, {"rank", I(4)}}),
            SetW(at("nums/a/sub/z"), {{"n", I(1)}}), // another collection, never in nums results
        };
        // All seed writes go in one commit, and ASSERT in SetUp stops the test if seeding fails.
        ASSERT_TRUE(commit(*stub, writes).ok());
    }
};

// Runs the Queries tests on both transports, like the Documents suite.
INSTANTIATE_TEST_SUITE_P(
    Transports, Queries, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

std::vector<QueryCase> queryCases()
{
    using Op = v1::Filter;
    // NaNEqualsNaN expects an EQUAL filter on NaN to match the NaN document, unlike IEEE
    // comparison where NaN equals nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Filters on two different fields, n and other, which the server must refuse.
    v1::Query twoFields = Q(at("nums"), {F("n", Op::EQUAL, I(1)), F("other", Op::EQUAL, I(1))});
    // Filters on n but orders by other, which the server must refuse.
    v1::Query filterAndOrderDiffer = Q(at("nums"), {F("n", Op::EQUAL, I(1))}, "other");
    // The extra segment makes the filter field n.x. Filters on nested fields must be refused.
    v1::Query nested = Q(at("nums"), {F("n", Op::EQUAL, I(1))});
    nested.mutable_filters(0)->mutable_field()->add_segments("x");
    // The operator is reset to unspecified after F builds the filter, so the query must be refused
    // for having no operator.
    v1::Query noOp = Q(at("nums"), {F("n", Op::EQUAL, I(1))});
    noOp.mutable_filters(0)->set_op(Op::OPERATOR_UNSPECIFIED);
    return {
        {"AllById", Q(at("nums")), {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"AllByIdDescending", Q(at("names"), {}, "", true, 3), {"private", "ffff", "emoji"}},
        {"EqualityIsExactAndTypeAware", Q(at("nums"), {F("n", Op::EQUAL, I(3))}), {"c"}},
        {"IntegerEqualsDouble", Q(at("nums"), {F("n", Op::EQUAL, I(2))}), {"h"}},
        {"NaNEqualsNaN", Q(at("nums"), {F("n", Op::EQUAL, D(nan))}), {"i"}},
        {"EqualityOnAMap", Q(at("nums"), {F("n", Op::EQUAL, Map({{"x", D(1.0)}}))}), {"j"}},
        {"RangeWithoutOrderIsInIdOrder", Q(at("nums"), {F("n", Op::GREATER_THAN, I(1))}),
            {"b", "c", "h"}},
        {"RangeStaysWithinNumbers", Q(at("nums"), {F("n", Op::LESS_THAN, I(3))}),
            {"a", "b", "d", "h"}},
        {"RangeOrdered", Q(at("nums"), {F("n", Op::GREATER_THAN, I(1))}, "n"), {"h", "b", "c"}},
        {"RangeOrderedDescending",
            Q(at("nums"), {F("n", Op::GREATER_THAN_OR_EQUAL, I(1))}, "n", true),
            {"c", "b", "h", "a"}},
        {"TwoBounds",
            Q(at("nums"), {F("n", Op::GREATER_THAN, I(1)), F("n", Op::LESS_THAN_OR_EQUAL, D(2.5))},
                "n"),
            {"h", "b"}},
        {"EmptyRange", Q(at("nums"), {F("n", Op::GREATER_THAN, I(3)), F("n", Op::LESS_THAN, I(1))}),
            {}},
        {"OrderAloneSkipsDocumentsWithoutTheField", Q(at("nums"), {}, "n"),
            {"f", "i", "d", "a", "h", "b", "c", "e", "j"}},
        {"OrderWithLimit", Q(at("nums"), {}, "n", false, 3), {"f", "i", "d"}},
        {"OrderDescendingWithLimit", Q(at("nums"), {}, "n", true, 2), {"j", "e"}},
        {"In", Q(at("nums"), {F("n", Op::IN, Arr({I(1), I(3), S("3"), I(99)}))}), {"a", "c", "e"}},
        {"InOrderedDescending",
            Q(at("nums"), {F("n", Op::IN, Arr({I(1), I(3), D(2.5)}))}, "n", true), {"c", "b", "a"}},
        {"InWithLimitWithoutOrder",
            Q(at("nums"), {F("n", Op::IN, Arr({I(3), I(-1), I(1)}))}, "", false, 2), {"a", "c"}},
        {"InAndRange",
            Q(at("nums"),
                {F("n", Op::IN, Arr({I(1), I(3), I(-1)})), F("n", Op::GREATER_THAN, I(0))}),
            {"a", "c"}},
        {"EmptyIn", Q(at("nums"), {F("n", Op::IN, Arr({}))}), {}},
        {"CodePointOrder", Q(at("names"), {}, "name"),
            {"Apple", "ap", "apple", "apricot", "banana", "private", "ffff", "emoji"}},
        {"PrefixRange",
            Q(at("names"),
                {F("name", Op::GREATER_THAN_OR_EQUAL, S("ap")),
                    F("name", Op::LESS_THAN_OR_EQUAL, S("ap\uf8ff"))},
                "name"),
            {"ap", "apple", "apricot"}},
        {"AboveTheBasicPlane", Q(at("names"), {F("name", Op::GREATER_THAN, S("\uf8ff"))}, "name"),
            {"ffff", "emoji"}},
        {"ArrayContains", Q(at("tags"), {F("tags", Op::ARRAY_CONTAINS, S("x"))}), {"p", "r"}},
        {"ArrayContainsNumber", Q(at("tags"), {F("tags", Op::ARRAY_CONTAINS, D(1.0))}), {"r"}},
        {"ArrayContainsOncePerDocument", Q(at("tags"), {F("tags", Op::ARRAY_CONTAINS, S("y"))}),
            {"p", "q"}},
        {"ArrayContainsOrderedByTheArray",
            Q(at("tags"), {F("tags", Op::ARRAY_CONTAINS, S("y"))}, "tags", true, 1), {"q"}},
        {"ArrayContainsAndEquality",
            Q(at("tags"),
                {F("tags", Op::ARRAY_CONTAINS, S("x")), F("tags", Op::EQUAL, Arr({S("x"), I(1)}))}),
            {"r"}},
        {"TwoFields", twoFields, {}, StatusCode::INVALID_ARGUMENT},
        {"FilterAndOrderOnDifferentFields", filterAndOrderDiffer, {}, StatusCode::INVALID_ARGUMENT},
        {"NestedField", nested, {}, StatusCode::INVALID_ARGUMENT},
        {"NoOperator", noOp, {}, StatusCode::INVALID_ARGUMENT},
        {"InNeedsAnArray", Q(at("nums"), {F("n", Op::IN, I(1))}), {}, StatusCode::INVALID_ARGUMENT},
        {"MarkerAsFilterValue", Q(at("nums"), {F("n", Op::EQUAL, ServerTime())}), {},
            StatusCode::INVALID_ARGUMENT},
        {"MarkerInsideIn", Q(at("nums"), {F("n", Op::IN, Arr({Delete()}))}), {},
            StatusCode::INVALID_ARGUMENT},
        {"FilterValueWithoutKind", Q(at("nums"), {F("n", Op::EQUAL, v1::Value())}), {},
            StatusCode::INVALID_ARGUMENT},
        {"BadTimestampInFilter", Q(at("nums"), {F("n", Op::LESS_THAN, Ts(0, 1000000000))}), {},
            StatusCode::INVALID_ARGUMENT},
        {"NegativeLimit", Q(at("nums"), {}, "", false, -1), {}, StatusCode::INVALID_ARGUMENT},
        {"DocumentPathAsCollection", Q(at("nums/a")), {}, StatusCode::INVALID_ARGUMENT},
        {"InvalidCollectionSegment", Q(at("nums/a/..")), {}, StatusCode::INVALID_ARGUMENT},
    };
}

TEST_P(Queries, resultsAndErrors)
{
    // Successful cases must return exactly the expected ids in order. Failing cases only need a
    // non-empty message.
    for (const auto &c : queryCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        const grpc::Status status = runQuery(*stub, c.query, &ids);
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        if (status.ok()) {
            EXPECT_EQ(ids, c.ids);
        } else {
            EXPECT_FALSE(status.error_message().empty());
        }
    }
}

// Seeds 300 documents, d1000 to d1299, with k from 0 to 299. The IN list holds k = 60, 63, ...,
// 357, alternating integers and doubles. Only i < 80 gives k < 300, so 80 documents match.
// Descending by k with limit 5, the matches are 297, 294, 291, 288 and 285.
TEST_P(Queries, inWithOneHundredValues)
{
    std::vector<v1::Write> writes;
    for (int i = 0; i < 300; ++i)
        writes.push_back(SetW(at("many/d") + std::to_string(1000 + i), {{"k", I(i)}}));
    ASSERT_TRUE(commit(*stub, writes).ok());
    v1::Value in;
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        // Every third value; doubles match integers; values past 299 match nothing.
        const int k = i * 3 + 60;
        *in.mutable_array_value()->add_values() = i % 2 ? D(k) : I(k);
        if (k < 300)
            expected.push_back("d" + std::to_string(1000 + k));
    }
    std::vector<std::string> ids;
    ASSERT_TRUE(runQuery(*stub, Q(at("many"), {F("k", v1::Filter::IN, in)}), &ids).ok());
    EXPECT_EQ(ids, expected);
    ASSERT_TRUE(
        runQuery(*stub, Q(at("many"), {F("k", v1::Filter::IN, in)}, "k", true, 5), &ids).ok());
    EXPECT_EQ(ids, (std::vector<std::string> {"d1297", "d1294", "d1291", "d1288", "d1285"}));
}

// The query takes the first two documents with n > 0, ordered by n. Seed data gives a (1) and h
// (2.0). Adding k with 0.5 pushes h out, giving k, a. Deleting k and setting a to -5 in one commit
// leaves h and b (2.5).
TEST_P(Queries, limitFollowsDocumentsEnteringAndLeaving)
{
    const v1::Query firstTwo
        = Q(at("nums"), {F("n", v1::Filter::GREATER_THAN, I(0))}, "n", false, 2);
    std::vector<std::string> ids;
    ASSERT_TRUE(runQuery(*stub, firstTwo, &ids).ok());
    EXPECT_EQ(ids, (std::vector<std::string> {"a", "h"}));
    ASSERT_TRUE(commit(*stub, {SetW(at("nums/k"), {{"n", D(0.5)}})}).ok());
    ASSERT_TRUE(runQuery(*stub, firstTwo, &ids).ok());
    EXPECT_EQ(ids, (std::vector<std::string> {"k", "a"}));
    ASSERT_TRUE(
        commit(*stub, {DeleteW(at("nums/k")), UpdateW(at("nums/a"), {{{"n"}, I(-5)}})}).ok());
    ASSERT_TRUE(runQuery(*stub, firstTwo, &ids).ok());
    EXPECT_EQ(ids, (std::vector<std::string> {"h", "b"}));
}

} // namespace
