#pragma once

// Value validation and write application: pure functions over protobuf messages, no storage,
// so that they can be fuzzed directly.

#include "documents.pb.h"
#include "server/common/PathLimits.h"

#include <grpcpp/support/status.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvina::server {

namespace v1 = ::quorvina::v1;

inline constexpr size_t kMaxDocumentBytes = 1048576;

// A value to store or to compare in a query: kind set, no markers, nanos in range, valid UTF-8,
// nested at most kMaxNestingDepth levels (the value's own map or array counts).
// `where` names the value in the error ("field a.b", "filter value").
grpc::Status validatePlainValue(const v1::Value &value, std::string_view where);

// Checks a write on its own, before any document is read: path, operation, field paths,
// marker placement, values, and the nesting and length limits of what it would store.
grpc::Status validateWrite(const v1::Write &write);

// Serialisation with map entries in key order, so equal content gives equal bytes.
std::string serializeDeterministic(const google::protobuf::Message &message);

// True exactly when both serialise to the same bytes (serializeDeterministic), found without
// serialising either: kinds, bits of doubles, set timestamps and map entries all alike.
bool identical(const v1::Value &a, const v1::Value &b);
bool identical(const v1::MapValue &a, const v1::MapValue &b);
bool identical(const v1::Document &a, const v1::Document &b);

struct WriteResult {
    std::optional<v1::Document> after; // empty: the document does not exist afterwards
    bool changed = false; // false when the write leaves the document exactly as it was
};

// One write of a commit as storage applies it, for the access rules to decide on.
struct WriteStates {
    const v1::Document *before = nullptr; // null: missing, or stored but unreadable
    bool unreadable = false; // a stored document is there but does not parse
    bool fails = false; // the write fails on its own (not found, precondition, limit)
    const v1::Document *after = nullptr; // null: deleted, or the write fails
    v1::Timestamp time; // the commit's time
};

// Applies `write` to the current state of its document (`before`, null when missing) at
// `commitTime`, the time every server timestamp of the commit resolves to. Validates the write
// itself, checks its precondition and the size limit of the result.
grpc::Status applyWrite(const v1::Write &write, const v1::Document *before,
    const v1::Timestamp &commitTime, WriteResult *result);

} // namespace quorvina::server
