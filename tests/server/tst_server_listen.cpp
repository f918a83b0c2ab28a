// Listen streams against the real server: first events, changes of later commits (own and
// other clients'), limits, removal, ordering across clients, slow clients.

#include "server/listen/Sink.h"
#include "ServerFixture.h"

#include <google/protobuf/util/message_differencer.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>

#include <unistd.h>

using namespace quorvina::testing;
using namespace std::chrono_literals;
using grpc::StatusCode;

namespace {

// The test user's own part of the database, where every path of these tests lives.
std::string root;

// Prefixes a path relative to the test user's part of the database. `root` is global and is set by
// each Listen fixture's constructor, so the result only means something inside a running test.
std::string at(const std::string &path)
{
    return root + path;
}

// Each test gets its own server on the transport of its parameter and a stub to it, so no state
// carries over between tests or between the two transports.
class Listen : public ::testing::TestWithParam<Transport> {
protected:
    // The body runs after the member initialisers, so `server` already exists here. Every later
    // `at()` call in the test resolves against this server's user.
    Listen() { root = server.own(""); }

    RunningServer server {GetParam()};
    // Declared after `server` so that it is initialised from an already running server; swapping
    // the two declarations would call `stub()` on an unconstructed member.
    std::unique_ptr<v1::Documents::Stub> stub = server.stub();

    // The next event, which must be a change of `target`.
    v1::TargetChange nextChange(Listener &listener, int target)
    {
        // Reads exactly one event, whatever its target. A caller that expects several targets must
        // therefore ask in the order the server sends them.
        const auto event = listener.next();
        EXPECT_TRUE(event.has_value()) << "no event for target " << target;
        // On a timeout or a closed stream the failure is already recorded, and an empty
        // TargetChange comes back (not initial, no changes), so the test runs on instead of
        // dereferencing nothing.
        if (!event)
            return {};
        EXPECT_TRUE(event->has_change()) << event->ShortDebugString();
        EXPECT_EQ(event->change().target_id(), target) << event->ShortDebugString();
        // The returned change is checked only for its target id. Whether it is a first event, and
        // what it holds, is left to the caller.
        return event->change();
    }
};

// Every TEST_P of this fixture runs twice: once in-process and once over TCP.
INSTANTIATE_TEST_SUITE_P(
    Transports, Listen, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

TEST_P(Listen, firstEventCarriesTheCurrentState)
{
    // m3 has no "n" field, so the query ordered by "n" (target 3) is expected to leave it out. The
    // expected "ADDED m1, ADDED m2" also shows the result sorted by n (1 before 2), not in write
    // order.
    ASSERT_TRUE(commit(*stub,
        {SetW(at("rooms/r/messages/m2"), {{"n", I(2)}}),
            SetW(at("rooms/r/messages/m1"), {{"n", I(1)}}),
            SetW(at("rooms/r/messages/m3"), {{"x", I(3)}})})
                    .ok());
    // All three targets go onto one stream. Their first events are then read in the order the
    // targets were added.
    Listener listener(*stub);
    listener.addDocument(1, at("rooms/r/messages/m1"));
    listener.addDocument(2, at("rooms/r/messages/none"));
    listener.addQuery(3, Q(at("rooms/r/messages"), {}, "n"));

    const auto document = nextChange(listener, 1);
    EXPECT_TRUE(document.initial());
    EXPECT_EQ(describe(document), "ADDED m1");
    EXPECT_EQ(document.changes(0).document().fields().fields().at("n").integer_value(), 1);
    // A document target on a path that does not exist still gets a first event; it is initial and
    // has zero changes.
    const auto missing = nextChange(listener, 2);
    EXPECT_TRUE(missing.initial());
    EXPECT_EQ(missing.changes_size(), 0);
    const auto query = nextChange(listener, 3);
    EXPECT_TRUE(query.initial());
    EXPECT_EQ(describe(query), "ADDED m1, ADDED m2");
    // A first event carries a version, so later changes can be compared against it.
    EXPECT_GT(query.version(), 0u);
}

TEST_P(Listen, ownWritesArriveAsChangesOnly)
{
    // The targets are added before any write, so their first events are empty. Everything after
    // that arrives as non-initial changes.
    Listener listener(*stub);
    listener.addDocument(1, at("people/u1"));
    listener.addQuery(2, Q(at("people"), {F("age", v1::Filter::GREATER_THAN_OR_EQUAL, I(18))}));
    EXPECT_EQ(nextChange(listener, 1).changes_size(), 0);
    EXPECT_EQ(nextChange(listener, 2).changes_size(), 0);

    // Each step is one commit, plus the events it must produce as target/description pairs. An
    // empty list means that neither target may hear of the commit.
    struct Step {
        std::vector<v1::Write> writes;
        std::vector<std::pair<int, std::string>> events; // target, changes
    };
    // Trace of step 3: u1 drops to age 10 and leaves the age >= 18 query while u2 rises to 30 and
    // enters, so target 2 sees "REMOVED u1, ADDED u2". Document target 1 only sees u1 modified.
    const std::vector<Step> steps = {
        {{SetW(at("people/u1"), {{"age", I(20)}})}, {{1, "ADDED u1"}, {2, "ADDED u1"}}},
        {{UpdateW(at("people/u1"), {{{"age"}, I(21)}})}, {{1, "MODIFIED u1"}, {2, "MODIFIED u1"}}},
        {{SetW(at("people/u2"), {{"age", I(5)}})}, {}}, // matches nothing: no event at all
        {{UpdateW(at("people/u1"), {{{"age"}, I(10)}}), SetW(at("people/u2"), {{"age", I(30)}})},
            {{1, "MODIFIED u1"}, {2, "REMOVED u1, ADDED u2"}}},
        {{DeleteW(at("people/u1"))}, {{1, "REMOVED u1"}}},
        {{SetW(at("people/u2"), {{"age", I(30)}})}, {}}, // writes what is there: nothing changes
        {{DeleteW(at("people/u2")), SetW(at("people/u3"), {{"age", I(40)}})},
            {{2, "REMOVED u2, ADDED u3"}}},
    };
    // Holds the version of the last step that produced events, so each delivered version must be
    // strictly above the previous delivered one.
    std::uint64_t lastVersion = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        v1::CommitResponse response;
        // The response's commit_version is the version every event of this step must carry.
        ASSERT_TRUE(commit(*stub, steps[i].writes, &response).ok());
        for (const auto &[target, expected] : steps[i].events) {
            const auto change = nextChange(listener, target);
            EXPECT_FALSE(change.initial());
            EXPECT_EQ(describe(change), expected);
            // A change's version is exactly the version of the commit that caused it, not some
            // later point.
            EXPECT_EQ(change.version(), response.commit_version());
            EXPECT_GT(change.version(), lastVersion);
        }
        // Steps without events do not advance `lastVersion`. The next comparison is still against
        // the last event actually received.
        if (!steps[i].events.empty())
            lastVersion = response.commit_version();
    }
    // A commit with nothing for either target sent nothing: the next event is this sentinel's.
    listener.addDocument(9, at("people/sentinel"));
    // If a no-event step (u2 at age 5, or rewriting u2 unchanged) had sent anything, that event
    // would be read here instead. nextChange would then fail on the target id.
    EXPECT_TRUE(nextChange(listener, 9).initial());
}

TEST_P(Listen, changesSentCarryTheNewDocument)
{
    Listener listener(*stub);
    listener.addQuery(1, Q(at("posts")));
    // Consumes the empty first event so that the next read is the commit's change.
    nextChange(listener, 1);
    ASSERT_TRUE(commit(*stub, {SetW(at("posts/p"), {{"title", S("hello")}})}).ok());
    auto change = nextChange(listener, 1);
    ASSERT_EQ(change.changes_size(), 1);
    EXPECT_EQ(change.changes(0).document().path(), at("posts/p"));
    EXPECT_EQ(change.changes(0).document().fields().fields().at("title").string_value(), "hello");
    // A delete is reported with the removed document's path and an empty field map. A listener
    // still learns which document left.
    ASSERT_TRUE(commit(*stub, {DeleteW(at("posts/p"))}).ok());
    change = nextChange(listener, 1);
    ASSERT_EQ(change.changes_size(), 1);
    EXPECT_EQ(change.changes(0).document().path(), at("posts/p"));
    // Zero fields distinguishes the deleted document from the one added before, which had "title".
    EXPECT_EQ(change.changes(0).document().fields().fields_size(), 0);
}

TEST_P(Listen, anotherClientsWritesArrive)
{
    Listener listener(*stub);
    listener.addQuery(1, Q(at("chats/c/messages"), {}, "at"));
    nextChange(listener, 1);
    // A second stub on a channel of its own, so the write reaches the server as a different client
    // than the listening stream.
    auto other = server.stub(); // its own channel
    // The ordering field is written as ServerTime(), and the query is ordered by "at". The
    // expectation below requires the document to be added all the same.
    ASSERT_TRUE(commit(*other, {SetW(at("chats/c/messages/m"), {{"at", ServerTime()}})}).ok());
    EXPECT_EQ(describe(nextChange(listener, 1)), "ADDED m");
}

TEST_P(Listen, removingATargetStopsItsEvents)
{
    Listener listener(*stub);
    listener.addDocument(1, at("things/a"));
    listener.addDocument(2, at("things/b"));
    nextChange(listener, 1);
    nextChange(listener, 2);
    // Target 1 is removed while target 2 stays live on the same stream.
    listener.remove(1);
    // Removal and the next commit race on the wire; a document target of the same stream
    // written after the removal was seen (its first event) orders them.
    listener.addDocument(3, at("things/c"));
    // Once target 3's first event has been read, the server has processed the earlier removal
    // request of the same stream.
    nextChange(listener, 3);
    // The write to things/a comes before the one to things/b. An event for removed target 1 would
    // therefore be read ahead of target 2's and fail the check below.
    ASSERT_TRUE(commit(*stub, {SetW(at("things/a"), {{"v", I(1)}})}).ok());
    ASSERT_TRUE(commit(*stub, {SetW(at("things/b"), {{"v", I(1)}})}).ok());
    EXPECT_EQ(describe(nextChange(listener, 2)), "ADDED b");
    // The id can be used again once removed.
    listener.addDocument(1, at("things/a"));
    // A re-added target starts over with a first event holding the document's current state, which
    // the commit above created.
    EXPECT_EQ(describe(nextChange(listener, 1)), "ADDED a");
}

TEST_P(Listen, limitedQueryFollowsDocumentsEnteringAndLeaving)
{
    // Seeds s1..s5 with v = 10, 20, 30, 40, 50. The query orders by v with the flag set and limit
    // 3, and the expected first event is s5, s4, s3, the three highest.
    std::vector<v1::Write> seed;
    for (int i = 1; i <= 5; ++i)
        seed.push_back(SetW(at("scores/s") + std::to_string(i), {{"v", I(i * 10)}}));
    ASSERT_TRUE(commit(*stub, seed).ok());
    Listener listener(*stub);
    listener.addQuery(1, Q(at("scores"), {}, "v", true, 3)); // top three
    EXPECT_EQ(describe(nextChange(listener, 1)), "ADDED s5, ADDED s4, ADDED s3");

    struct Step {
        const char *name;
        std::vector<v1::Write> writes;
        const char *expected; // "" : no event
    };
    // The steps run in order, each on the window the one before left. After step 2 the window is
    // s5 50, s6 45, s3 30. Step 3 moves s3 to 60, which stays inside and is only MODIFIED. Step 4
    // touches s1 (11), which stays below s2 (20), which is already out, so no event is sent.
    const Step steps[] = {
        {"LeavingPullsInTheNext", {DeleteW(at("scores/s4"))}, "REMOVED s4, ADDED s2"},
        {"EnteringPushesOutTheLast", {SetW(at("scores/s6"), {{"v", I(45)}})},
            "ADDED s6, REMOVED s2"},
        {"MovingInsideTheWindow", {UpdateW(at("scores/s3"), {{{"v"}, I(60)}})}, "MODIFIED s3"},
        {"ChangesBelowTheWindow", {UpdateW(at("scores/s1"), {{{"v"}, I(11)}})}, ""},
        {"DroppingBelowTheWindow", {UpdateW(at("scores/s5"), {{{"v"}, I(1)}})},
            "REMOVED s5, ADDED s2"},
        {"LosingTheFieldLeaves", {UpdateW(at("scores/s6"), {{{"v"}, Delete()}})},
            "REMOVED s6, ADDED s1"},
        {"SeveralAtOnce",
            {DeleteW(at("scores/s3")), DeleteW(at("scores/s2")),
                SetW(at("scores/s7"), {{"v", I(5)}})},
            "REMOVED s3, REMOVED s2, ADDED s7, ADDED s5"},
    };
    // The sentinel sits in the scores collection but has no "v" field, and dropping the field
    // takes a document out of the query (step LosingTheFieldLeaves). Its own writes never enter
    // target 1.
    listener.addDocument(99, at("scores/sentinel"));
    nextChange(listener, 99);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(commit(*stub, step.writes).ok());
        // An empty expected string means the step must produce nothing for target 1.
        if (*step.expected) {
            EXPECT_EQ(describe(nextChange(listener, 1)), step.expected);
            continue;
        }
        // Writing and then deleting the sentinel gives two events that come after this step's
        // commit. If target 1 had been sent anything, nextChange(…, 99) would read that instead
        // and fail.
        ASSERT_TRUE(commit(*stub, {SetW(at("scores/sentinel"), {{"w", I(1)}})}).ok());
        nextChange(listener, 99);
        // Deleting the sentinel again leaves the collection as the steps built it, before the next
        // step and the final query.
        ASSERT_TRUE(commit(*stub, {DeleteW(at("scores/sentinel"))}).ok());
        nextChange(listener, 99);
    }
    // The live result equals a fresh query's.
    std::vector<std::string> ids;
    // The last step deletes s3 and s2 and adds s7 at 5. That leaves s1 11, s7 5 and s5 1 as the
    // top three, which the final check spells out.
    ASSERT_TRUE(runQuery(*stub, Q(at("scores"), {}, "v", true, 3), &ids).ok());
    // A new stream's first event must list the same ids, in the same order, as a one-off RunQuery
    // of the same query.
    Listener fresh(*stub);
    fresh.addQuery(1, Q(at("scores"), {}, "v", true, 3));
    const auto initial = nextChange(fresh, 1);
    std::vector<std::string> live;
    for (const auto &c : initial.changes())
        live.emplace_back(quorvina::values::documentId(c.document().path()));
    EXPECT_EQ(ids, live);
    EXPECT_EQ(ids, (std::vector<std::string> {"s1", "s7", "s5"}));
}

TEST_P(Listen, liveResultsMatchAFreshQueryAfterEveryCommit)
{
    // Random commits against queries of every plan shape; after each commit the state built from
    // the events must equal what RunQuery returns.
    using Op = v1::Filter;
    // Target ids equal the indexes in this list, which lets `live.at(target_id)` find each query's
    // state. The set mixes unlimited, ordered, limited, IN, ARRAY_CONTAINS and
    // unordered-with-limit shapes.
    const std::vector<v1::Query> queries = {
        Q(at("pool")),
        Q(at("pool"), {}, "n", false, 3),
        Q(at("pool"), {}, "n", true, 4),
        Q(at("pool"), {F("n", Op::GREATER_THAN_OR_EQUAL, I(3))}, "n", false, 2),
        Q(at("pool"), {F("n", Op::LESS_THAN, I(5))}, "", false, 3),
        Q(at("pool"), {F("n", Op::IN, Arr({I(1), I(2), D(4.0), S("x")}))}, "", true, 2),
        Q(at("pool"), {F("n", Op::IN, Arr({I(1), I(2), I(4), I(6)}))}, "n", false, 2),
        Q(at("pool"), {F("n", Op::ARRAY_CONTAINS, I(2))}, "", false, 2),
        Q(at("pool"), {}, "", true, 3),
    };
    Listener listener(*stub);
    // One map per query, keyed by document path. It is rebuilt only from events, so a missed or
    // doubled change shows up as a difference from RunQuery.
    std::vector<std::map<std::string, v1::Document>> live(queries.size());
    // Applies events until the sentinel's (target 100). Anything sent before the sentinel's event
    // has then been folded into `live`.
    const auto applyUntilSentinel = [&] {
        while (true) {
            const auto event = listener.next();
            ASSERT_TRUE(event && event->has_change());
            const auto &change = event->change();
            if (change.target_id() == 100)
                return;
            auto &state = live.at(change.target_id());
            for (const auto &c : change.changes()) {
                if (c.kind() == v1::DocumentChange::REMOVED) {
                    // A REMOVED must name a document the state holds; erase returns 1 only in that
                    // case.
                    EXPECT_EQ(state.erase(c.document().path()), 1u) << c.document().path();
                } else {
                    // ADDED must be new to the state and MODIFIED must already be in it. Both then
                    // overwrite the stored copy with the event's document.
                    EXPECT_EQ(state.count(c.document().path()) > 0,
                        c.kind() == v1::DocumentChange::MODIFIED)
                        << c.ShortDebugString();
                    state[c.document().path()] = c.document();
                }
            }
        }
    };
    for (size_t i = 0; i < queries.size(); ++i)
        listener.addQuery(static_cast<int>(i), queries[i]);
    // Added after every query, so its first event comes after all of their first events on this
    // stream.
    listener.addDocument(100, at("other/sentinel"));
    applyUntilSentinel();

    // A fixed seed makes every run issue the same sequence of writes, so a failing round can be
    // reproduced.
    std::mt19937 random(7);
    // pick(n) returns an int in [0, n); for example pick(3) yields 0, 1 or 2.
    const auto pick = [&](int n) { return static_cast<int>(random() % n); };
    // Mixes doubles, strings, two-element int arrays and ints, so the filters and orderings meet
    // values of several types. Cases 3 and 4 both fall to the default, so ints come out two times
    // in five.
    const auto value = [&]() -> v1::Value {
        switch (pick(5)) {
        case 0:
            return D(pick(7) + 0.0);
        case 1:
            return S(pick(2) ? "x" : "y");
        case 2:
            return Arr({I(pick(3)), I(pick(3))});
        default:
            return I(pick(7));
        }
    };
    // Issues 1 to 3 writes to paths pool/d0..d9. A quarter of them are deletes, a quarter are sets
    // whose only field is "other" (so they lack "n"), and half merge a random "n".
    const auto randomWrites = [&](int round) {
        std::vector<v1::Write> writes;
        for (int w = 0, n = 1 + pick(3); w < n; ++w) {
            const std::string path = at("pool/d") + std::to_string(pick(10));
            switch (pick(4)) {
            case 0:
                writes.push_back(DeleteW(path));
                break;
            case 1:
                writes.push_back(SetW(path, {{"other", I(round)}}));
                break;
            default:
                writes.push_back(MergeW(path, {{"n", value()}}));
            }
        }
        return writes;
    };
    // 64 rounds; rounds 15, 31, 47 and 63 (round % 16 == 15) are bursts instead of a single
    // commit.
    for (int round = 0; round < 64; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 16 == 15) {
            // A burst from concurrent writers, so that commits share one group.
            std::vector<std::vector<v1::Write>> burst;
            // 24 commits are built up front, so that `pick` is called only on this thread.
            for (int i = 0; i < 24; ++i)
                burst.push_back(randomWrites(round));
            std::vector<std::thread> writers;
            // Shared work counter: each `next++` hands out one index, so every commit of the burst
            // is sent exactly once by one of the four writers.
            std::atomic<int> next {0};
            for (int t = 0; t < 4; ++t)
                writers.emplace_back([&] {
                    auto own = server.stub();
                    // `i` is left uninitialised on purpose; the condition assigns it before each
                    // use.
                    for (int i; (i = next++) < static_cast<int>(burst.size());)
                        EXPECT_TRUE(commit(*own, burst[i]).ok());
                });
            for (auto &t : writers)
                t.join();
        } else {
            ASSERT_TRUE(commit(*stub, randomWrites(round)).ok());
        }
        // The sentinel commit follows every write of the round. Waiting for its event therefore
        // waits for all of the round's changes.
        ASSERT_TRUE(commit(*stub, {SetW(at("other/sentinel"), {{"r", I(round)}})}).ok());
        applyUntilSentinel();
        for (size_t q = 0; q < queries.size(); ++q) {
            std::vector<std::string> expected;
            ASSERT_TRUE(runQuery(*stub, queries[q], &expected).ok());
            std::vector<v1::Document> documents;
            // `live[q]` is ordered by path, not by the query's order, so it is copied out and
            // sorted before the ids are compared.
            for (const auto &[_, d] : live[q])
                documents.push_back(d);
            // compareDocuments is applied with the query's order_by, the same ordering RunQuery's
            // result is expected to follow.
            std::sort(documents.begin(), documents.end(), [&](const auto &a, const auto &b) {
                return quorvina::values::compareDocuments(queries[q].order_by(), a, b) < 0;
            });
            std::vector<std::string> actual;
            for (const auto &d : documents)
                actual.emplace_back(quorvina::values::documentId(d.path()));
            // After each round, the state built from events must list the same ids in the same
            // order as a fresh RunQuery.
            EXPECT_EQ(actual, expected) << "query " << q;
        }
    }
}

TEST_P(Listen, firstEventsCarryWhatAQueryReturns)
{
    // The first event goes out as the stored bytes: each document must still be exactly the
    // one a query reads, for every plan shape.
    using Op = v1::Filter;
    // The documents cover maps, timestamps, a ServerTime field, arrays with mixed types and a
    // document without "n". Each query then meets several value encodings.
    ASSERT_TRUE(commit(*stub,
        {SetW(at("pool/a"), {{"n", I(3)}, {"s", S("text")}, {"m", Map({{"k", Ts(5, 7)}})}}),
            SetW(at("pool/b"), {{"n", D(1.5)}, {"at", ServerTime()}}),
            SetW(at("pool/c"), {{"n", Arr({I(2), S("x")})}}), SetW(at("pool/d"), {{"n", S("x")}}),
            SetW(at("pool/e"), {{"other", I(1)}}), SetW(at("pool/f"), {{"n", I(2)}})})
                    .ok());
    // Merged in a second commit, so pool/a's stored state comes from two writes.
    ASSERT_TRUE(commit(*stub, {MergeW(at("pool/a"), {{"t", B(true)}})}).ok());
    const std::vector<v1::Query> queries = {
        Q(at("pool")),
        Q(at("pool"), {}, "", true, 3),
        Q(at("pool"), {}, "n"),
        Q(at("pool"), {}, "n", true, 2),
        Q(at("pool"), {F("n", Op::GREATER_THAN_OR_EQUAL, I(2))}, "n"),
        Q(at("pool"), {F("n", Op::IN, Arr({I(2), S("x")}))}, "", false, 2),
        Q(at("pool"), {F("n", Op::ARRAY_CONTAINS, I(2))}),
        Q(at("pool"), {F("n", Op::EQUAL, I(9))}),
    };
    // Each query gets its own RunQuery and its own new stream. The first event is compared to that
    // result document by document, in order.
    for (size_t q = 0; q < queries.size(); ++q) {
        SCOPED_TRACE("query " + std::to_string(q));
        v1::RunQueryRequest request;
        *request.mutable_query() = queries[q];
        v1::RunQueryResponse expected;
        ASSERT_TRUE(stub->RunQuery(deadline().get(), request, &expected).ok());
        Listener listener(*stub);
        listener.addQuery(1, queries[q]);
        const auto first = nextChange(listener, 1);
        // Equal counts also cover the EQUAL 9 query, where both sides must be empty.
        ASSERT_EQ(first.changes_size(), expected.documents_size()) << first.ShortDebugString();
        for (int i = 0; i < first.changes_size(); ++i) {
            EXPECT_EQ(first.changes(i).kind(), v1::DocumentChange::ADDED);
            // A field-by-field protobuf comparison; it includes the ServerTime and timestamp
            // values, not only paths.
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
                first.changes(i).document(), expected.documents(i)))
                << first.changes(i).ShortDebugString() << "\n"
                << expected.documents(i).ShortDebugString();
        }
    }
}

TEST_P(Listen, badTargetsFailAloneAndTheStreamGoesOn)
{
    Listener listener(*stub);
    struct Case {
        int id;
        std::function<void()> add;
    };
    // Built as a one-segment filter on "a". The next line appends "b" to that field path's
    // segments.
    v1::Query nested = Q(at("c"), {F("a", v1::Filter::EQUAL, I(1))});
    nested.mutable_filters(0)->mutable_field()->add_segments("b");
    // Five targets the code expects the server to reject: a document path that is not under
    // `root`, a path with an empty segment, a query on "c/d", the two-segment filter field, and a
    // ServerTime() filter value.
    const Case cases[] = {
        {1, [&] { listener.addDocument(1, "collection"); }},
        {2, [&] { listener.addDocument(2, at("a//b")); }},
        {3, [&] { listener.addQuery(3, Q(at("c/d"))); }},
        {4, [&] { listener.addQuery(4, nested); }},
        {5, [&] { listener.addQuery(5, Q(at("c"), {F("a", v1::Filter::EQUAL, ServerTime())})); }},
    };
    // Each bad target is added and its error read before the next is added. Every error must name
    // its own target id, which shows the stream stayed open after each one.
    for (const auto &c : cases) {
        c.add();
        const auto event = listener.next();
        ASSERT_TRUE(event && event->has_error());
        EXPECT_EQ(event->error().target_id(), c.id);
        EXPECT_EQ(event->error().code(), static_cast<int>(StatusCode::INVALID_ARGUMENT));
        // Besides the code, each error must carry a non-empty message.
        EXPECT_FALSE(event->error().message().empty());
    }
    // After five rejections the same stream still accepts a valid target and sends its first
    // event.
    listener.addDocument(6, at("c/d"));
    EXPECT_TRUE(nextChange(listener, 6).initial());
    // Reusing id 6 while it is live is refused with ALREADY_EXISTS on that target, not by ending
    // the stream.
    listener.addDocument(6, at("c/e"));
    const auto duplicate = listener.next();
    ASSERT_TRUE(duplicate && duplicate->has_error());
    EXPECT_EQ(duplicate->error().code(), static_cast<int>(StatusCode::ALREADY_EXISTS));
}

TEST_P(Listen, clientsSeeConcurrentCommitsInTheSameOrder)
{
    auto otherStub = server.stub();
    // Two listeners on separate channels follow the same query.
    Listener first(*stub), second(*otherStub);
    first.addQuery(1, Q(at("race")));
    second.addQuery(1, Q(at("race")));
    nextChange(first, 1);
    nextChange(second, 1);

    // Each writer sets the "i" field of its own document race/d<w> to a new value every time. All
    // 4 × 25 = 100 commits change the query, one event each.
    constexpr int kWriters = 4, kCommits = 25;
    std::vector<std::thread> writers;
    std::atomic<int> failures {0};
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            auto own = server.stub();
            for (int i = 0; i < kCommits; ++i)
                if (!commit(*own, {SetW(at("race/d") + std::to_string(w), {{"i", I(i)}})}).ok())
                    ++failures;
        });
    // All commits are done before reading starts. The events wait in each stream and are then read
    // in the order they were queued.
    for (auto &t : writers)
        t.join();
    ASSERT_EQ(failures.load(), 0);

    // Reads exactly kWriters * kCommits events from one listener and records each one's version
    // and description.
    const auto collect = [&](Listener &listener) {
        std::vector<std::pair<std::uint64_t, std::string>> events;
        for (int i = 0; i < kWriters * kCommits; ++i) {
            const auto change = nextChange(listener, 1);
            events.emplace_back(change.version(), describe(change));
        }
        return events;
    };
    const auto a = collect(first), b = collect(second);
    // Both clients must see the same 100 events with the same versions, in the same order.
    EXPECT_EQ(a, b);
    for (size_t i = 1; i < a.size(); ++i)
        EXPECT_LT(a[i - 1].first, a[i].first);
}

TEST_P(Listen, registrationIsAtomicWithConcurrentCommits)
{
    // Targets added while commits stream in: every state must be the snapshot plus exactly the
    // later commits' changes (no commit lost between the two, none counted twice).
    std::atomic<bool> stop {false};
    // The writer loops over seven documents, live/d0..d6, until `stop` or 400 commits, with its
    // results ignored. The point is only to keep commits arriving while targets register.
    std::thread writer([&] {
        auto own = server.stub();
        for (int i = 0; !stop && i < 400; ++i)
            commit(*own, {SetW(at("live/d") + std::to_string(i % 7), {{"i", I(i)}})});
    });
    // Each round opens a new stream, which registers a target while the writer is still
    // committing.
    for (int round = 0; round < 5; ++round) {
        Listener listener(*stub);
        listener.addQuery(1, Q(at("live")));
        std::set<std::string> present;
        std::uint64_t version = 0;
        // The first event's documents and version are the snapshot every later change is checked
        // against.
        const auto initial = nextChange(listener, 1);
        for (const auto &c : initial.changes())
            present.insert(c.document().path());
        version = initial.version();
        for (int i = 0; i < 10; ++i) {
            // Waits up to 2 s per event. A timeout ends the round early, for example once the
            // writer has finished its 400 commits.
            const auto change = listener.next(2s);
            if (!change)
                break;
            ASSERT_TRUE(change->has_change());
            // A version at or below the snapshot's would be a commit already counted in the first
            // event.
            EXPECT_GT(change->change().version(), version);
            version = change->change().version();
            for (const auto &c : change->change().changes()) {
                const bool known = present.count(c.document().path()) > 0;
                // No deletes are written here, so any kind other than ADDED must be for a document
                // the snapshot or an earlier ADDED already brought in.
                if (c.kind() == v1::DocumentChange::ADDED)
                    EXPECT_FALSE(known) << c.document().path() << " added twice";
                else
                    EXPECT_TRUE(known) << c.document().path() << " changed before it was added";
                present.insert(c.document().path());
            }
        }
    }
    stop = true;
    writer.join();
}

TEST_P(Listen, aClientThatStopsReadingIsCutOffWithoutBlockingCommits)
{
    // A separate server built with an extra argument of 4, reached over its own channel below.
    RunningServer small(GetParam(), 4);
    auto writer = small.stub();
    // The default channel to the small server. Over TCP it is replaced by one with fixed
    // flow-control settings.
    std::shared_ptr<grpc::Channel> channel = small.channel();
    if (GetParam() == Transport::Tcp) {
        // Keep the stream's flow-control window at its initial 64 KiB, so unread events back up
        // into the server's queue instead of into ever larger transport buffers.
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
        arguments.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 65535);
        channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(small.server().port()),
            grpc::InsecureChannelCredentials(), arguments);
    }
    // A raw stub, not a Listener, so that nothing reads the stream in the background.
    auto reader = v1::Documents::NewStub(channel);
    auto context = deadline(30);
    // The Listener helper is not used, so the user's bearer token has to be attached by hand.
    context->AddMetadata("authorization", "Bearer " + small.user().access_token());
    auto stream = reader->Listen(context.get());
    v1::ListenRequest request;
    request.mutable_add_target()->set_target_id(1);
    *request.mutable_add_target()->mutable_query() = Q(small.own("bulk"));
    ASSERT_TRUE(stream->Write(request));
    // Never reads while the commits go on; each commit must still succeed.
    const std::string payload(64 * 1024, 'p');
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(
            commit(*writer, {SetW(small.own("bulk/d") + std::to_string(i), {{"p", S(payload)}})})
                .ok())
            << "commit " << i;
    v1::ListenResponse response;
    int events = 0;
    // Only now does the client drain what reached it before the server ended the stream.
    while (stream->Read(&response))
        ++events;
    const grpc::Status status = stream->Finish();
    // The server ended the stream because it was not being read, and each commit above still
    // returned OK.
    EXPECT_EQ(status.error_code(), StatusCode::RESOURCE_EXHAUSTED) << status.error_message();
    // Fewer than 24 messages, counting the first event, so part of the events were never
    // delivered.
    EXPECT_LT(events, 24);
}

// The messages of one event of `target`: one, or the parts of a large one.
std::vector<v1::TargetChange> nextParts(Listener &listener, int target)
{
    // Keeps reading while the last part has `more` set. The empty check makes the first read
    // happen before any part exists.
    std::vector<v1::TargetChange> parts;
    while (parts.empty() || parts.back().more()) {
        const auto event = listener.next();
        // A missing part is recorded as a failure, and the parts so far are returned so the
        // caller's checks still run.
        if (!event) {
            ADD_FAILURE() << "no part " << parts.size() << " of target " << target;
            break;
        }
        EXPECT_TRUE(event->has_change() && event->change().target_id() == target)
            << event->ShortDebugString();
        parts.push_back(event->change());
    }
    return parts;
}

// The ids of the parts' changes, and whether the parts make one well-formed event.
std::string joined(const std::vector<v1::TargetChange> &parts, size_t partBytes)
{
    // Builds one space-separated id list across all parts. The parts' changes then read as a
    // single event's changes.
    std::string ids;
    for (const auto &part : parts) {
        // Every part must share the first part's `initial` flag and version, since together they
        // are one event.
        EXPECT_EQ(part.initial(), parts.front().initial());
        EXPECT_EQ(part.version(), parts.front().version());
        EXPECT_GT(part.changes_size(), 0);
        // A part holds documents up to the part size, or one larger document.
        if (part.changes_size() > 1) {
            // Only a part with two or more changes is held to partBytes plus 32 bytes of slack. A
            // single document larger than a part may fill a part on its own.
            EXPECT_LE(part.ByteSizeLong(), partBytes + 32);
        }
        for (const auto &c : part.changes()) {
            if (!ids.empty())
                ids += ' ';
            ids += quorvina::values::documentId(c.document().path());
        }
    }
    return ids;
}

// Ids d(100+from) to d(100+to-1) in order; for example numbered(0, 3) gives "d100 d101 d102".
std::string numbered(int from, int to)
{
    std::string ids;
    for (int i = from; i < to; ++i)
        ids += (ids.empty() ? "d" : " d") + std::to_string(100 + i);
    return ids;
}

// An event larger than the part size (a first result, or one commit's changes) comes as
// consecutive parts of its target that together are that event; they count as one event in
// the stream's queue.
TEST_P(Listen, aLargeEventComesAsPartsOfOneEvent)
{
    constexpr size_t partBytes = 4096;
    // Small parts and a queue of only two events. An event split into many parts would break that
    // queue limit if its parts counted one by one.
    RunningServer small(GetParam(), [](quorvina::server::ServerOptions &options) {
        options.listenEventPartBytes = partBytes;
        options.maxQueuedListenEvents = 2;
    });
    auto writer = small.stub();
    // Each document carries about 1000 bytes, so a 4096-byte part holds only a few. 30 documents
    // then need well over 5 parts.
    const std::string payload(1000, 'p');
    const auto writes = [&](int from, int to) {
        std::vector<v1::Write> out;
        for (int i = from; i < to; ++i)
            out.push_back(SetW(
                small.own("big/d") + std::to_string(100 + i), {{"n", I(i)}, {"p", S(payload)}}));
        return out;
    };
    ASSERT_TRUE(commit(*writer, writes(0, 30)).ok());
    Listener listener(*writer);
    // Ordered by "n", which is i. Ids then come out as d100, d101, … in the order numbered()
    // produces.
    listener.addQuery(1, Q(small.own("big"), {}, "n"));

    const auto first = nextParts(listener, 1);
    // More than 5 parts for 30 documents of about 1 KB each in 4 KiB parts. This is the split
    // being tested.
    EXPECT_GT(first.size(), 5u);
    EXPECT_TRUE(first.front().initial());
    EXPECT_EQ(joined(first, partBytes), numbered(0, 30));

    ASSERT_TRUE(commit(*writer, writes(30, 60)).ok());
    // One commit of 30 more documents is one event, so it also comes as several parts, all at the
    // commit's version.
    const auto added = nextParts(listener, 1);
    EXPECT_GT(added.size(), 5u);
    EXPECT_FALSE(added.front().initial());
    EXPECT_GT(added.front().version(), first.front().version());
    EXPECT_EQ(joined(added, partBytes), numbered(30, 60));

    // A single small modification fits in one part, so the event is one message without `more`.
    ASSERT_TRUE(commit(*writer, {UpdateW(small.own("big/d100"), {{{"n"}, I(-1)}})}).ok());
    const auto modified = nextParts(listener, 1);
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_EQ(describe(modified.front()), "MODIFIED d100");
}

// A target removed while its parts go out gets none of the rest; the stream goes on.
TEST_P(Listen, aTargetRemovedDuringItsPartsGetsNoMore)
{
    // Each payload alone fills a part, so every one of the 64 documents needs its own part and the
    // first event would be 64 messages.
    constexpr size_t partBytes = 16 * 1024;
    RunningServer small(GetParam(),
        [](quorvina::server::ServerOptions &options) { options.listenEventPartBytes = partBytes; });
    auto writer = small.stub();
    const std::string payload(partBytes, 'p');
    std::vector<v1::Write> writes;
    for (int i = 0; i < 64; ++i)
        writes.push_back(SetW(small.own("big/d") + std::to_string(100 + i), {{"p", S(payload)}}));
    ASSERT_TRUE(commit(*writer, writes).ok());

    // Written before anything is read, so the parts back up behind the transport.
    auto context = deadline(30);
    context->AddMetadata("authorization", "Bearer " + small.user().access_token());
    auto stream = writer->Listen(context.get());
    v1::ListenRequest request;
    request.mutable_add_target()->set_target_id(1);
    *request.mutable_add_target()->mutable_query() = Q(small.own("big"));
    ASSERT_TRUE(stream->Write(request));
    request.Clear();
    request.mutable_remove_target()->set_target_id(1);
    ASSERT_TRUE(stream->Write(request));
    request.Clear();
    request.mutable_add_target()->set_target_id(2);
    // The second target is a small document whose first event marks where target 1's messages must
    // have stopped.
    request.mutable_add_target()->set_document_path(small.own("small/x"));
    ASSERT_TRUE(stream->Write(request));

    v1::ListenResponse response;
    int parts = 0;
    bool lastHadMore = false;
    // Counts target 1's parts until target 2's first event appears. Any other kind of message
    // fails the check.
    while (stream->Read(&response)) {
        ASSERT_TRUE(response.has_change()) << response.ShortDebugString();
        if (response.change().target_id() == 2)
            break;
        EXPECT_EQ(response.change().target_id(), 1);
        ++parts;
        lastHadMore = response.change().more();
    }
    ASSERT_EQ(response.change().target_id(), 2);
    EXPECT_TRUE(response.change().initial());
    EXPECT_GT(parts, 0);
    // Some parts went out but not all 64, and the last one sent still had `more` set, so target
    // 1's event was cut off partway.
    EXPECT_LT(parts, 64);
    EXPECT_TRUE(lastHadMore);

    // A commit that target 1 would have seen, followed by one for target 2. The next message must
    // belong to target 2, which shows that removed target 1 got nothing more.
    ASSERT_TRUE(commit(*writer, {SetW(small.own("big/d100"), {{"n", I(1)}})}).ok());
    ASSERT_TRUE(commit(*writer, {SetW(small.own("small/x"), {{"n", I(1)}})}).ok());
    ASSERT_TRUE(stream->Read(&response));
    EXPECT_EQ(response.change().target_id(), 2) << response.ShortDebugString();
    EXPECT_EQ(describe(response.change()), "ADDED x");
    // Cancelling ends the call, so that Finish returns instead of waiting for more.
    context->TryCancel();
    stream->Finish();
}

TEST_P(Listen, streamsEndWhenTheServerShutsDown)
{
    Listener listener(*stub);
    listener.addDocument(1, at("a/b"));
    nextChange(listener, 1);
    // Shuts down the fixture's server while the stream is open.
    server.server().shutdown();
    EXPECT_TRUE(listener.waitEnded());
    // An open stream ends with UNAVAILABLE when its server shuts down.
    EXPECT_EQ(listener.finishStatus().error_code(), StatusCode::UNAVAILABLE);
}

// With the delivery log on, each commit version that went to listeners has one line: how many
// streams it went to, and how long from durable until the last of its writes was done.
TEST_P(Listen, theDeliveryLogHasALinePerDeliveredVersion)
{
    // mkstemp replaces the six Xs with a unique name and opens the file.
    char name[] = "/tmp/tst_server_listen_log_XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    // Flushed first so that nothing written to stderr before the redirect lands in the log file.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    // From here until it is restored, stderr goes to the temporary file, where the server writes
    // its delivery lines.
    dup2(file, STDERR_FILENO);
    std::uint64_t shown = 0, unseen = 0, queried = 0;
    {
        // Constructed inside this block, so the server is destroyed, and its lines are written,
        // before stderr is restored.
        RunningServer logged(GetParam(),
            [](quorvina::server::ServerOptions &options) { options.logDelivery = true; });
        auto one = logged.stub(), two = logged.stub();
        // The first stream has a query target and a document target on "logged", the second only
        // the query. A line counts streams, so a version shown to both streams reads streams=2.
        Listener first(*one), second(*two);
        first.addQuery(1, Q(logged.own("logged")));
        first.addDocument(2, logged.own("logged/x"));
        second.addQuery(1, Q(logged.own("logged")));
        nextChange(first, 1);
        nextChange(first, 2);
        nextChange(second, 1);
        v1::CommitResponse response;
        EXPECT_TRUE(commit(*one, {SetW(logged.own("logged/x"), {{"n", I(1)}})}, &response).ok());
        shown = response.commit_version();
        // No target watches "elsewhere", so this version must have no line at all.
        EXPECT_TRUE(commit(*one, {SetW(logged.own("elsewhere/y"), {{"n", I(1)}})}, &response).ok());
        unseen = response.commit_version();
        // logged/z enters both streams' queries, so it too is expected with streams=2.
        EXPECT_TRUE(commit(*one, {SetW(logged.own("logged/z"), {{"n", I(1)}})}, &response).ok());
        queried = response.commit_version();
        // The first stream gets x twice (query and document target) and z once; the second gets x
        // and z.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(first.next());
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(second.next());
    } // the server stopped: every line is written
    std::fflush(stderr);
    // Puts the saved descriptor back on stderr and closes the copy.
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(name);
    std::map<std::uint64_t, int> streams;
    const std::regex format(R"(delivery: version=(\d+) streams=(\d+) written_us=(\d+))");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        // A version may appear only once; emplace's `second` is false for a duplicate key.
        if (std::regex_match(line, match, format))
            EXPECT_TRUE(streams.emplace(std::stoull(match[1]), std::stoi(match[2])).second)
                << "twice: " << line;
        else
            EXPECT_EQ(line.find("delivery:"), std::string::npos) << line;
    }
    close(file);
    std::remove(name);
    // Exactly the two watched versions, each with two streams. The unseen version's absence is
    // part of this equality.
    EXPECT_EQ(streams, (std::map<std::uint64_t, int> {{shown, 2}, {queried, 2}}))
        << "nothing for version " << unseen;
}

// One target's state, built from its events: its documents, and the versions of its events.
struct Followed {
    // Left empty for a document target; only `ids()` reads it.
    v1::Query query; // a query target's
    // Keyed by path, so at most one copy per document.
    std::map<std::string, v1::Document> documents;
    std::vector<std::uint64_t> versions; // after the first event's
    std::uint64_t initialVersion = 0;
    // Set by the first initial event. A second one, or a change before any, is reported as a
    // failure.
    bool started = false;

    void apply(const v1::TargetChange &change)
    {
        if (change.initial()) {
            EXPECT_FALSE(started) << "a second first event";
            started = true;
            initialVersion = change.version();
        } else {
            EXPECT_TRUE(started) << "a change before the first event";
            // Each change must be newer than the previous change, or than the first event when
            // there is none yet.
            EXPECT_GT(change.version(), versions.empty() ? initialVersion : versions.back())
                << "versions out of order";
            versions.push_back(change.version());
        }
        for (const auto &c : change.changes()) {
            const std::string &path = c.document().path();
            // REMOVED must remove something present; ADDED and MODIFIED then replace the stored
            // copy.
            if (c.kind() == v1::DocumentChange::REMOVED) {
                EXPECT_EQ(documents.erase(path), 1u) << path << " removed but not there";
                continue;
            }
            // ADDED must be new, MODIFIED must already be present.
            EXPECT_EQ(documents.count(path) > 0, c.kind() == v1::DocumentChange::MODIFIED)
                << c.ShortDebugString();
            documents[path] = c.document();
        }
    }
    // The ids in the query's order.
    std::vector<std::string> ids() const
    {
        std::vector<v1::Document> sorted;
        for (const auto &[_, d] : documents)
            sorted.push_back(d);
        // Sorted with the query's order_by, since the map's order is by path.
        std::sort(sorted.begin(), sorted.end(), [&](const auto &a, const auto &b) {
            return quorvina::values::compareDocuments(query.order_by(), a, b) < 0;
        });
        std::vector<std::string> out;
        for (const auto &d : sorted)
            out.emplace_back(quorvina::values::documentId(d.path()));
        return out;
    }
};

// Reads a stream's events into its targets until `sentinel`'s event of `version` or later.
void followUntil(
    Listener &listener, std::map<int, Followed> &targets, int sentinel, std::uint64_t version)
{
    // Events for the sentinel older than `version` are skipped, and every other event is applied
    // to its target.
    while (true) {
        const auto event = listener.next();
        ASSERT_TRUE(event && event->has_change()) << (event ? event->ShortDebugString() : "none");
        const auto &change = event->change();
        // No event in the test that calls this is split into parts, so a part here is a failure.
        ASSERT_FALSE(change.more()) << "no event here is large";
        if (change.target_id() == sentinel) {
            if (change.version() >= version)
                return;
            continue;
        }
        // Every non-sentinel event must belong to a target the stream registered.
        ASSERT_TRUE(targets.count(change.target_id())) << change.ShortDebugString();
        targets[change.target_id()].apply(change);
    }
}

TEST_P(Listen, listenersMissNothingWhileCommitsAreAcknowledgedFirst)
{
    // Writers commit again as soon as each commit is acknowledged, to two collections; many
    // targets follow the same queries (on one stream and on several), other queries, with and
    // without a limit, and a document; some join while commits stream in.
    using Op = v1::Filter;
    const std::string a = at("fanA"), b = at("fanB");
    struct Watched {
        // A watched entry is either a query or a document path; the other member is left empty.
        v1::Query query; // or
        std::string document;
        // True for whole-collection queries and for the document. Every commit writes a new "seq",
        // so each commit to its collection changes it.
        bool everyCommit; // every commit to its collection (or document) changes it
        std::string collection;
    };
    // Writer 0 commits to a/w0-0 on rounds 0, 3, …, 27. That gives the document target 10 commits
    // to account for.
    const std::vector<Watched> watched = {
        {Q(a), "", true, a},
        {Q(a, {}, "n", false, 3), "", false, a},
        {Q(a, {}, "n", true, 2), "", false, a},
        {Q(a, {F("n", Op::GREATER_THAN_OR_EQUAL, I(6))}), "", false, a},
        {Q(b), "", true, b},
        {Q(b, {F("n", Op::LESS_THAN, I(4))}, "n", false, 2), "", false, b},
        {{}, a + "/w0-0", true, a},
    };
    // Writers 0 and 2 commit to fanA and writers 1 and 3 to fanB, 30 commits each, 120 in all.
    constexpr int kWriters = 4, kCommits = 30, kStreams = 8, kSentinel = 1000;
    const std::string sentinel = at("fan/sentinel");

    struct Stream {
        std::unique_ptr<v1::Documents::Stub> stub;
        std::unique_ptr<Listener> listener;
        std::map<int, Followed> targets;
        // Maps each target id back to its entry in `watched`; the ids encode the entry as id / 2.
        std::map<int, size_t> watches; // target id -> index into `watched`
    };
    std::vector<Stream> streams(kStreams);
    // Target ids: each watched entry twice on the first stream (one view, two targets), once
    // on every other stream; every second stream joins late.
    const auto open = [&](Stream &stream, bool twice) {
        stream.stub = server.stub();
        stream.listener = std::make_unique<Listener>(*stream.stub);
        for (size_t w = 0; w < watched.size(); ++w) {
            // Id = w * 2 + copy. The first stream thus holds ids 0..13, with two targets per
            // entry; the others hold only the even ids 0, 2, …, 12.
            for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
                const int id = static_cast<int>(w) * 2 + copy;
                stream.watches[id] = w;
                stream.targets[id].query = watched[w].query;
                if (watched[w].document.empty())
                    stream.listener->addQuery(id, watched[w].query);
                else
                    stream.listener->addDocument(id, watched[w].document);
            }
        }
        // Last: a stream's requests are taken in order, so once the sentinel shows the final
        // commit every other target has been added, however late the stream joined.
        stream.listener->addDocument(kSentinel, sentinel);
    };
    // Streams 0, 2, 4 and 6 open before any writer starts; stream 0 doubles every target.
    for (int i = 0; i < kStreams; i += 2)
        open(streams[i], i == 0);

    std::mutex mutex;
    // Commit versions per collection and per document path, filled only for commits that
    // succeeded.
    std::map<std::string, std::vector<std::uint64_t>> committed; // collection or document
    std::atomic<int> done {0}, failures {0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            auto own = server.stub();
            const std::string collection = w % 2 == 0 ? a : b;
            for (int i = 0; i < kCommits; ++i) {
                // Each writer cycles over three documents, w<w>-0..2, so the same document is
                // written again and again.
                const std::string path
                    = collection + "/w" + std::to_string(w) + "-" + std::to_string(i % 3);
                v1::CommitResponse response;
                // n = (i*7 + w) % 10 spreads values over 0..9 for the filtered and ordered
                // queries. seq = w*1000 + i is unique per commit.
                const auto status = commit(*own,
                    {SetW(path, {{"n", I((i * 7 + w) % 10)}, {"seq", I(w * 1000 + i)}})},
                    &response);
                if (!status.ok()) {
                    ++failures;
                    continue;
                }
                {
                    // Versions are pushed in lock order, which need not match version order; they
                    // are sorted before the comparison below.
                    std::lock_guard lock(mutex);
                    committed[collection].push_back(response.commit_version());
                    committed[path].push_back(response.commit_version());
                }
                ++done;
            }
        });
    // Waits until a third of the 120 commits (40) are done, or a commit has failed. The odd
    // streams then join while commits are still arriving.
    while (done < kWriters * kCommits / 3 && failures == 0)
        std::this_thread::sleep_for(1ms);
    // Streams 1, 3, 5 and 7 join late, one target per entry.
    for (int i = 1; i < kStreams; i += 2)
        open(streams[i], false);
    for (auto &t : writers)
        t.join();
    ASSERT_EQ(failures.load(), 0);

    v1::CommitResponse last;
    // The final sentinel commit is after all writes. Its version bounds what each stream must have
    // applied.
    ASSERT_TRUE(commit(*stub, {SetW(sentinel, {{"end", I(1)}})}, &last).ok());
    for (int i = 0; i < kStreams; ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        Stream &stream = streams[i];
        followUntil(*stream.listener, stream.targets, kSentinel, last.commit_version());
        for (auto &[id, target] : stream.targets) {
            const Watched &w = watched[stream.watches[id]];
            SCOPED_TRACE("target " + std::to_string(id));
            ASSERT_TRUE(target.started) << "no first event";
            if (w.everyCommit) {
                // Exactly the commits after its first event, each once.
                std::vector<std::uint64_t> expected;
                // An everyCommit target must have seen each commit with a version above its first
                // event's, and nothing else.
                for (auto v : committed[w.document.empty() ? w.collection : w.document])
                    if (v > target.initialVersion)
                        expected.push_back(v);
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(target.versions, expected);
            }
            if (w.document.empty()) {
                std::vector<std::string> fresh;
                // A query target's state must match a fresh RunQuery in ids and order.
                ASSERT_TRUE(runQuery(*stub, w.query, &fresh).ok());
                EXPECT_EQ(target.ids(), fresh);
                // Each document held must also match what the server stores now, field by field.
                for (const auto &[path, document] : target.documents) {
                    const auto stored = get(*stub, path);
                    ASSERT_TRUE(stored);
                    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
                        document.fields(), stored->fields()))
                        << path;
                }
            } else {
                // A document target must hold just that one document, equal to the stored one.
                const auto stored = get(*stub, w.document);
                ASSERT_TRUE(stored);
                ASSERT_EQ(target.documents.size(), 1u);
                EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
                    target.documents.begin()->second.fields(), stored->fields()));
            }
        }
    }
}

TEST_P(Listen, aTargetAddedRightAfterAnAcknowledgementSeesThatCommit)
{
    // Others keep committing to the same collection meanwhile, and a target of the same query
    // is already live, so that a new one joins what the live one follows.
    const std::string room = at("ack"), mine = at("ack/mine");
    // A live target on the same query, so that each new query target below joins a query already
    // being followed.
    Listener watcher(*stub);
    watcher.addQuery(1, Q(room));
    nextChange(watcher, 1);
    std::atomic<bool> stop {false};
    std::thread other([&] {
        auto own = server.stub();
        // Keeps committing to other0..other3 in the same collection until `stop`, ignoring the
        // results.
        for (int i = 0; !stop; ++i)
            commit(*own, {SetW(room + "/other" + std::to_string(i % 4), {{"i", I(i)}})});
    });

    auto ownStub = server.stub();
    Listener listener(*ownStub);
    // Each round commits "mine" with i = round and then adds a target with id = round. Even rounds
    // add a query, odd rounds the document.
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        v1::CommitResponse response;
        ASSERT_TRUE(commit(*ownStub, {SetW(mine, {{"i", I(round)}})}, &response).ok());
        const bool asQuery = round % 2 == 0;
        if (asQuery)
            listener.addQuery(round, Q(room));
        else
            listener.addDocument(round, mine);
        // Its first event, or else a later one, carries the commit.
        std::optional<std::int64_t> seen;
        while (true) {
            const auto event = listener.next();
            // Events of earlier rounds' targets may still be queued after their removal; they are
            // skipped below.
            ASSERT_TRUE(event && event->has_change());
            if (event->change().target_id() != round)
                continue; // an earlier round's target
            // Records the value of "mine" from any change that does not remove it.
            for (const auto &c : event->change().changes())
                if (c.document().path() == mine && c.kind() != v1::DocumentChange::REMOVED)
                    seen = c.document().fields().fields().at("i").integer_value();
            if (event->change().initial()) {
                // A first event sent after the acknowledgement must be at least at the
                // acknowledged version. Only this thread writes "mine", so at that version it
                // holds i = round.
                EXPECT_GE(event->change().version(), response.commit_version());
            }
            // A std::optional compares with round only when it holds a value; an empty one never
            // ends the loop.
            if (seen == round)
                break;
            // An event without i = round is allowed only if it is not newer than the commit.
            ASSERT_LE(event->change().version(), response.commit_version())
                << "a later event than the commit without it";
        }
        // Removed each round, so that ids never clash and the targets do not pile up.
        listener.remove(round);
    }
    stop = true;
    other.join();
}

TEST_P(Listen, targetsOfOneQueryFollowItTogetherAndAlone)
{
    // Two streams on the same query and document: one joining what the other follows, each
    // with ids of its own (a zero, a negative and a multi-byte one), one leaving, then both,
    // and one coming back to a fresh start.
    const std::string room = at("shared"), doc = at("shared/x");
    auto otherStub = server.stub();
    Listener first(*stub), second(*otherStub);
    // Target 50 is read at the end to check that removed targets on this stream stay silent.
    first.addDocument(50, at("marks/sentinel"));
    nextChange(first, 50);
    // The ids include 0, a negative one, INT_MAX and 300, and the same query and document are
    // followed on two streams.
    first.addQuery(0, Q(room));
    first.addDocument(-3, doc);
    EXPECT_EQ(describe(nextChange(first, 0)), "");
    EXPECT_EQ(describe(nextChange(first, -3)), "");

    // One commit's events for its targets: in no particular order among them.
    const auto changesOf = [](Listener &listener, std::set<int> targets) {
        // Collects one event per expected target in any order. A duplicate or unexpected target
        // makes erase return 0.
        std::map<int, std::string> out;
        while (!targets.empty()) {
            const auto event = listener.next();
            EXPECT_TRUE(event && event->has_change());
            if (!event || !event->has_change())
                break;
            EXPECT_EQ(targets.erase(event->change().target_id()), 1u) << event->ShortDebugString();
            out[event->change().target_id()] = describe(event->change());
        }
        return out;
    };
    ASSERT_TRUE(commit(*stub, {SetW(doc, {{"n", I(1)}})}).ok());
    EXPECT_EQ(
        changesOf(first, {0, -3}), (std::map<int, std::string> {{0, "ADDED x"}, {-3, "ADDED x"}}));
    // The second stream joins a query the first already follows. Its first event must still hold
    // the current state, x.
    second.addQuery(300, Q(room));
    second.addDocument(INT_MAX, doc);
    const auto joined = nextChange(second, 300);
    EXPECT_TRUE(joined.initial());
    EXPECT_EQ(describe(joined), "ADDED x");
    EXPECT_EQ(describe(nextChange(second, INT_MAX)), "ADDED x");

    v1::CommitResponse response;
    ASSERT_TRUE(commit(*stub, {SetW(at("shared/y"), {{"n", I(2)}})}, &response).ok());
    // Both query targets see y at the same version, with its fields.
    for (auto [listener, target] : {std::pair {&first, 0}, {&second, 300}}) {
        const auto change = nextChange(*listener, target);
        EXPECT_EQ(describe(change), "ADDED y");
        EXPECT_EQ(change.version(), response.commit_version());
        EXPECT_EQ(change.changes(0).document().fields().fields().at("n").integer_value(), 2);
    }

    // Only the first stream leaves; the second keeps following the same query and document.
    first.remove(0);
    first.remove(-3);
    ASSERT_TRUE(commit(*stub, {UpdateW(doc, {{{"n"}, I(3)}})}).ok());
    // The second stream still gets both targets' changes after the first stream left.
    EXPECT_EQ(changesOf(second, {300, INT_MAX}),
        (std::map<int, std::string> {{300, "MODIFIED x"}, {INT_MAX, "MODIFIED x"}}));
    ASSERT_TRUE(commit(*stub, {SetW(at("marks/sentinel"), {{"n", I(1)}})}).ok());
    // If removed targets 0 or -3 had been sent the update, their event would come before the
    // sentinel's.
    EXPECT_EQ(describe(nextChange(first, 50)), "ADDED sentinel") << "no events once removed";

    // Now no stream follows the query. y is deleted while nothing listens.
    second.remove(300);
    second.remove(INT_MAX);
    ASSERT_TRUE(commit(*stub, {DeleteW(at("shared/y"))}).ok());
    // A new target after all others left must start from current state. y is gone and x holds n =
    // 3.
    first.addQuery(7, Q(room));
    const auto fresh = nextChange(first, 7);
    EXPECT_TRUE(fresh.initial());
    EXPECT_EQ(describe(fresh), "ADDED x");
    EXPECT_EQ(fresh.changes(0).document().fields().fields().at("n").integer_value(), 3);
    ASSERT_TRUE(commit(*stub, {DeleteW(doc)}).ok());
    // The restarted target keeps following: deleting x reaches it.
    EXPECT_EQ(describe(nextChange(first, 7)), "REMOVED x");
}

// The bytes of a change that many targets share are, with each target's id, those of the event
// serialised on its own.
class SharedChangeBytes : public ::testing::TestWithParam<int> { };

// Checks that a change built once and shared, plus one target id, produces the same bytes as
// serialising that event with the id set.
TEST_P(SharedChangeBytes, areTheEventsOwnBytes)
{
    using quorvina::server::ListenMessage;
    using quorvina::server::SharedChange;
    // Two MODIFIED documents with 200-character strings, so the event is more than a few bytes.
    v1::ListenResponse event;
    auto *change = event.mutable_change();
    change->set_version(1234567);
    for (const char *id : {"a", "b"}) {
        auto *c = change->add_changes();
        c->set_kind(v1::DocumentChange::MODIFIED);
        c->mutable_document()->set_path(std::string("rooms/r/messages/") + id);
        (*c->mutable_document()->mutable_fields()->mutable_fields())["t"].set_string_value(
            std::string(200, 'x'));
    }
    // Built from the event before the target id is set, so the shared part carries no id of its
    // own.
    const auto shared = std::make_shared<const SharedChange>(event);
    const ListenMessage message(GetParam(), shared);
    // Setting the id only now gives the bytes the message should reproduce.
    event.mutable_change()->set_target_id(GetParam());
    std::string expected;
    ASSERT_TRUE(event.SerializeToString(&expected));

    // The size must match exactly, since it is passed to toWire below.
    ASSERT_EQ(message.ByteSizeLong(), expected.size());
    EXPECT_EQ(message.targetId(), GetParam());
    grpc::ByteBuffer wire;
    message.toWire(message.ByteSizeLong(), &wire);
    std::vector<grpc::Slice> slices;
    // A ByteBuffer may hold several slices; their concatenation is the message.
    ASSERT_TRUE(wire.Dump(&slices).ok());
    std::string bytes;
    for (const auto &slice : slices)
        bytes.append(reinterpret_cast<const char *>(slice.begin()), slice.size());
    EXPECT_EQ(bytes, expected);
    v1::ListenResponse parsed;
    // The bytes must also parse back with the same target id.
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(parsed.change().target_id(), GetParam());
}

// Ids around zero, both signs, 127/128 and 300, and the int32 extremes.
INSTANTIATE_TEST_SUITE_P(
    TargetIds, SharedChangeBytes, ::testing::Values(0, 1, -1, 127, 128, 300, INT_MAX, INT_MIN));

} // namespace
