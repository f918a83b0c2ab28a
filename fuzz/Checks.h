#pragma once

// Properties every fuzz target checks on what the server's pure functions return. A violated
// property aborts, which libFuzzer reports and keeps as a crash input.

#include "documents.pb.h"
#include "server/documents/Queries.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(                                                                          \
                stderr, "property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__);        \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace quorvina::fuzz {

namespace v1 = ::quorvina::v1;

// A stored document: plain values only, within the size limit, encodable for the indexes, and
// its deterministic encoding stable across a parse.
void checkStored(const v1::Document &document);

// Whether any value of `map` (at any depth) is a write marker.
bool hasMarker(const v1::MapValue &map);

// Validates `query`; when valid, checks its plan and matches it against a few fixed documents.
void checkQuery(const v1::Query &query);

// The plan's intervals are well formed: low <= high, ascending, disjoint.
void checkPlan(const server::QueryPlan &plan);

// Whether reading the indexes as `plan` says finds `document` (which matches the query).
bool planFinds(const server::QueryPlan &plan, const v1::Document &document);

int sign(int c);

} // namespace quorvina::fuzz
