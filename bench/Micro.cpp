// Google Benchmark over the server's pure per-write and per-query steps, the CPU part of a commit
// and of a listener match without storage or network.

#include "server/documents/Paths.h"
#include "server/documents/Queries.h"
#include "server/documents/Writes.h"
#include "server/storage/KeyEncoding.h"

#include <benchmark/benchmark.h>

namespace {

namespace v1 = ::quorvina::v1;
using namespace quorvina::server;

// Wraps a string in a Value, used both for document fields and for the query's filter bounds.
v1::Value str(std::string s)
{
    v1::Value v;
    v.set_string_value(std::move(s));
    return v;
}

// Builds the one document every benchmark reads: five scalar fields plus a nested roles map, at
// the path users/u0000042.
v1::Document userDocument()
{
    v1::Document document;
    document.set_path("users/u0000042");
    auto &fields = *document.mutable_fields()->mutable_fields();
    fields["uid"] = str("u0000042");
    fields["username"] = str("Kalomira42");
    fields["usernameLower"] = str("kalomira42");
    fields["avatar"] = str("av2");
    fields["createdAt"].set_integer_value(1700000042);
    auto *roles = fields["roles"].mutable_map_value()->mutable_fields();
    (*roles)["member"].set_boolean_value(true);
    return document;
}

void BM_ParsePath(benchmark::State &state)
{
    const std::string path = "private_chats/u0000042_u0000043/messages/m1234567890";
    // Declared outside the loop so that only parsing is timed, not the construction of the result.
    ParsedPath parsed;
    for (auto _ : state)
        benchmark::DoNotOptimize(parsePath(path, &parsed).ok());
}
BENCHMARK(BM_ParsePath);

void BM_EncodeValue(benchmark::State &state)
{
    const v1::Document document = userDocument();
    // One iteration encodes all six top-level values, the nested roles map among them, so its time
    // covers a whole document.
    for (auto _ : state)
        for (const auto &[_, value] : document.fields().fields())
            benchmark::DoNotOptimize(keys::encodeValue(value));
}
BENCHMARK(BM_EncodeValue);

void BM_ApplyMergeWithMarkers(benchmark::State &state)
{
    const v1::Document before = userDocument();
    // A merge set that adds two fields the document lacks, one through a server-timestamp marker
    // and one through an array union, so each iteration resolves both markers against the same
    // before state.
    v1::Write write;
    write.set_path(before.path());
    write.mutable_set()->set_merge(true);
    auto &fields = *write.mutable_set()->mutable_fields()->mutable_fields();
    fields["lastSeen"].mutable_server_timestamp();
    *fields["friends"].mutable_array_union()->add_values() = str("u0000043");
    // A fixed commit time keeps every iteration's input identical.
    v1::Timestamp now;
    now.set_seconds(1700000100);
    WriteResult result;
    for (auto _ : state)
        benchmark::DoNotOptimize(applyWrite(write, &before, now, &result).ok());
}
BENCHMARK(BM_ApplyMergeWithMarkers);

void BM_MatchPrefixQuery(benchmark::State &state)
{
    const v1::Document document = userDocument();
    v1::Query query;
    query.set_collection_path("users");
    query.set_limit(20);
    // Two filters on usernameLower form a closed range whose lower bound is "kal", the shape of a
    // prefix search, and the query is ordered by that same field.
    for (const auto &[op, bound] :
        {std::pair {v1::Filter::GREATER_THAN_OR_EQUAL, std::string("kal")},
            std::pair {v1::Filter::LESS_THAN_OR_EQUAL, std::string("kal\xef\xa3\xbf")}}) {
        auto *filter = query.add_filters();
        filter->mutable_field()->add_segments("usernameLower");
        filter->set_op(op);
        *filter->mutable_value() = str(bound);
    }
    query.mutable_order_by()->mutable_field()->add_segments("usernameLower");
    // Each iteration times both the match test and the key that places the document in the result
    // order.
    for (auto _ : state) {
        benchmark::DoNotOptimize(matchesQuery(query, document));
        benchmark::DoNotOptimize(resultKey(query, document));
    }
}
BENCHMARK(BM_MatchPrefixQuery);

} // namespace

BENCHMARK_MAIN();
