#pragma once

// Query validation, matching and planning: pure functions shared by the query runner and the
// listeners, so a query's result and its live updates agree.

#include "documents.pb.h"

#include <grpcpp/support/status.h>

#include <string>
#include <vector>

namespace quorvina::server {

namespace v1 = ::quorvina::v1;

// All filters and the order name one top-level field; values carry no markers.
grpc::Status validateQuery(const v1::Query &query);

// Whether a document of the query's collection belongs to its result (ignoring the limit).
bool matchesQuery(const v1::Query &query, const v1::Document &document);

// A key whose byte order (reversed when descending) is the result order of the query.
std::string resultKey(const v1::Query &query, const v1::Document &document);
bool resultBefore(const v1::Query &query, const std::string &a, const std::string &b);

struct KeyBound {
    std::string bytes;
    bool inclusive = true;
};

// An interval of encoded values, low <= high.
struct KeyInterval {
    KeyBound low;
    KeyBound high;
};

// How a query reads the indexes. Candidates are always re-checked with matchesQuery.
struct QueryPlan {
    enum class Source { Collection, ValueIndex, ArrayIndex };
    Source source = Source::Collection;
    std::string field; // the one field of the query (empty for Collection)
    std::vector<KeyInterval> intervals; // ascending, disjoint; empty: the query matches nothing
    bool descending = false;
    // Scanning the intervals in the order's direction yields the result order, so the scan can
    // stop at the limit; otherwise every candidate is read and the result sorted.
    bool streamable = true;
    int limit = 0;
    int perIntervalLimit = 0; // 0: none
};

QueryPlan planQuery(const v1::Query &query);

} // namespace quorvina::server
