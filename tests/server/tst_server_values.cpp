// The pure pieces under the server: the order-preserving key encoding against values::compare,
// and path checks.

#include "server/documents/Paths.h"
#include "server/documents/Writes.h"
#include "server/storage/KeyEncoding.h"
#include "ServerFixture.h"

#include <cmath>
#include <limits>

using namespace quorvina::testing;
namespace server = quorvina::server;

namespace {

// Reduces a comparison result to -1, 0 or 1, since values::compare and std::string::compare may
// return any magnitude; a result of 7 becomes 1, so it can be checked against the group order.
int sign(int x)
{
    return (x > 0) - (x < 0);
}

// Ascending; each inner group holds values that compare equal.
std::vector<std::vector<v1::Value>> orderedValues()
{
    // denorm_min is the smallest positive double, so D(-denormal) and D(denormal) are the nonzero
    // values nearest zero on either side of the group holding 0, 0.0 and -0.0.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double denormal = std::numeric_limits<double>::denorm_min();
    const std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
    // The group boundaries are where an encoding could go wrong. NaN sorts below -inf. The int64
    // minimum ties with its exact double. Integers next to doubles that cannot hold them exactly
    // stand in groups of their own. Strings and bytes compare by raw bytes, so "A" comes before
    // "a" and "\0" after "".
    return {
        {Null()},
        {B(false)},
        {B(true)},
        {D(nan)},
        {D(-inf)},
        {D(-1e300)},
        {I(i64min), D(-9223372036854775808.0)},
        {I(i64min + 1)},
        {I(-2), D(-2.0)},
        {D(-1.5)},
        {D(-denormal)},
        {I(0), D(0.0), D(-0.0)},
        {D(denormal)},
        {D(2 * denormal)},
        {D(1e-300)},
        {D(0.5)},
        {I(1), D(1.0)},
        {D(1.5)},
        {I(9007199254740992), D(9007199254740992.0)},
        {I(9007199254740993)},
        {I(9007199254740994), D(9007199254740994.0)},
        {I(i64max)},
        {D(9223372036854775808.0)},
        {D(1e300)},
        {D(inf)},
        {Ts(-5, 0)},
        {Ts(-5, 10)},
        {Ts(0, 0)},
        {Ts(0, 999999999)},
        {Ts(1, 0)},
        {S("")},
        {S(std::string("\0", 1))},
        {S(std::string("\0\0", 2))},
        {S(std::string("\0a", 2))},
        {S("A")},
        {S("a")},
        {S(std::string("a\0", 2))},
        {S("ab")},
        {S("b")},
        {S("\u00e9")},
        {S("\uf8ff")},
        {S("\uffff")},
        {S("\U0001F600")},
        {Bytes("")},
        {Bytes(std::string("\0", 1))},
        {Bytes("\xff")},
        {Arr({})},
        {Arr({Null()})},
        {Arr({I(1)}), Arr({D(1.0)})},
        {Arr({I(1), S("a")})},
        {Arr({S("a"), S("b")})},
        {Arr({S("ab")})},
        {Arr({Arr({})})},
        {Map({})},
        {Map({{"", I(1)}})},
        {Map({{"a", I(1)}})},
        {Map({{"a", I(1)}, {"b", I(0)}})},
        {Map({{"a", I(2)}})},
        {Map({{"b", I(0)}})},
    };
}

// Each value is set against every value, itself included, so a group of n values gives n*n equal
// pairs. The first mismatch stops the test.
TEST(KeyEncoding, ordersLikeCompareAndEncodesEqualValuesAlike)
{
    std::vector<std::pair<size_t, v1::Value>> all;
    const auto groups = orderedValues();
    for (size_t g = 0; g < groups.size(); ++g)
        for (const auto &v : groups[g])
            all.emplace_back(g, v);
    for (const auto &[ga, a] : all) {
        const std::string ka = server::keys::encodeValue(a);
        for (const auto &[gb, b] : all) {
            const std::string kb = server::keys::encodeValue(b);
            // The expected sign comes from group indices alone: Null in group 0 against B(false)
            // in group 1 gives -1, and I(1) against D(1.0), both in one group, gives 0.
            const int expected = ga < gb ? -1 : (ga > gb ? 1 : 0);
            ASSERT_EQ(sign(quorvina::values::compare(a, b)), expected)
                << a.ShortDebugString() << " vs " << b.ShortDebugString();
            ASSERT_EQ(sign(ka.compare(kb)), expected)
                << a.ShortDebugString() << " vs " << b.ShortDebugString();
        }
    }
}

TEST(KeyEncoding, concatenationsCompareElementByElement)
{
    // Index keys append the document id to the value; a value must never run into it.
    const auto groups = orderedValues();
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
        // The two 0xff bytes stand for the highest id bytes that could follow a value in an index
        // key. For example, a raw "a" followed by them would sort above a raw "a\0". The encoding
        // must therefore end each value so that nothing appended lifts it past the next group.
        const std::string low = server::keys::encodeValue(groups[i][0]) + "\xff\xff";
        const std::string high = server::keys::encodeValue(groups[i + 1][0]);
        EXPECT_LT(low, high) << groups[i][0].ShortDebugString();
    }
}

// The writer's no-op check and index diff tell equal states apart without encoding them: the
// answer must be the encodings' own, for every pair, nested in maps and documents too.
TEST(Identical, agreesWithTheStoredBytes)
{
    std::vector<v1::Value> values;
    for (const auto &group : orderedValues())
        values.insert(values.end(), group.begin(), group.end());
    // A sign-flipped NaN and the transform values are not in orderedValues. The truth here is the
    // deterministic serialization, not compare, so I(1) and D(1.0), equal by compare, must be
    // reported as not identical.
    v1::Value negativeNan = D(-std::numeric_limits<double>::quiet_NaN());
    // The two maps differ only in the order their keys were inserted, and they must come out
    // identical.
    values.insert(values.end(),
        {negativeNan, ServerTime(), Delete(), Union({I(1)}), Union({D(1.0)}), Remove({I(1)}),
            Map({{"a", I(1)}, {"b", Arr({S("x"), Map({{"c", Null()}})})}}),
            Map({{"b", Arr({S("x"), Map({{"c", Null()}})})}, {"a", I(1)}}),
            Map({{"a", I(1)}, {"b", Arr({S("x"), Map({{"c", B(false)}})})}})});
    const auto document = [](const v1::Value &value, std::int64_t updated) {
        v1::Document d;
        d.set_path("things/t");
        (*d.mutable_fields()->mutable_fields())["f"] = value;
        *d.mutable_create_time() = Ts(1).timestamp_value();
        *d.mutable_update_time() = Ts(updated).timestamp_value();
        return d;
    };
    for (const auto &a : values) {
        for (const auto &b : values) {
            const bool same
                = server::serializeDeterministic(a) == server::serializeDeterministic(b);
            ASSERT_EQ(server::identical(a, b), same)
                << a.ShortDebugString() << " vs " << b.ShortDebugString();
            const v1::MapValue ma = MapOf({{"f", a}, {"g", I(0)}}),
                               mb = MapOf({{"g", I(0)}, {"f", b}});
            ASSERT_EQ(server::identical(ma, mb), same) << a.ShortDebugString();
            ASSERT_EQ(server::identical(document(a, 5), document(b, 5)), same);
            // A different update time alone makes two documents different, even when their fields
            // are identical.
            ASSERT_FALSE(server::identical(document(a, 5), document(b, 6)));
        }
    }
    // A field more, a time set or not, a path of its own: each is a difference.
    v1::Document base = document(I(1), 5);
    v1::Document more = base;
    (*more.mutable_fields()->mutable_fields())["h"] = Null();
    v1::Document untimed = base;
    untimed.clear_create_time();
    v1::Document zeroTime = base;
    *zeroTime.mutable_create_time() = v1::Timestamp();
    v1::Document elsewhere = base;
    elsewhere.set_path("things/u");
    for (const v1::Document *other : {&more, &untimed, &zeroTime, &elsewhere})
        EXPECT_FALSE(server::identical(base, *other)) << other->ShortDebugString();
    EXPECT_FALSE(server::identical(untimed, zeroTime));
}

// valid is the expected result of parsePath. document says whether a valid path names a document
// rather than a collection, and it is only read when valid is true.
struct PathCase {
    const char *path;
    bool valid;
    bool document;
};

TEST(Paths, segmentsAndKinds)
{
    // Rejected paths include empty segments, a leading or trailing slash, "." and "..", control
    // characters such as tab, DEL and U+0085, and malformed UTF-8. Dots inside a longer segment,
    // as in "..." or "a.b", are accepted.
    const PathCase cases[] = {
        {"users/abc", true, true},
        {"users", true, false},
        {"private_chats/a_b/messages/xyz", true, true},
        {"private_chats/a_b/messages", true, false},
        {"users/\u00e9t\u00e9 \U0001F600", true, true},
        {"", false, false},
        {"/users/abc", false, false},
        {"users/abc/", false, false},
        {"users//abc", false, false},
        {"users/.", false, false},
        {"users/..", false, false},
        {"../users", false, false},
        {"users/a\tb", false, false},
        {"users/a\nb", false, false},
        {"users/a\x7f", false, false},
        {"users/a\u0085", false, false},
        {"users/\xff", false, false},
        {"users/\xc0\xaf", false, false},
        {"users/\xed\xa0\x80", false, false},
        {"users/...", true, true},
        {"users/a.b", true, true},
    };
    for (const auto &c : cases) {
        server::ParsedPath parsed;
        const auto status = server::parsePath(c.path, &parsed);
        EXPECT_EQ(status.ok(), c.valid) << c.path << ": " << status.error_message();
        // An invalid path is checked only for its status code, so the document flag is ignored for
        // it.
        if (!c.valid) {
            EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
            continue;
        }
        // A valid path passes exactly one of the two checks. In these cases an even segment count
        // is a document and an odd one a collection: "users" is one segment, and
        // "private_chats/a_b/messages/xyz" is four.
        EXPECT_EQ(server::checkDocumentPath(c.path).ok(), c.document) << c.path;
        EXPECT_EQ(server::checkCollectionPath(c.path).ok(), !c.document) << c.path;
    }
}

} // namespace
