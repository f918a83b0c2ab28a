#pragma once

// Value rules shared by the server and the client, so that both order results alike.

#include "documents.pb.h"

#include <string>
#include <string_view>

namespace quorvina::values {

namespace v1 = ::quorvina::v1;

// Total order over stored values: null < boolean < number < timestamp < string < bytes < array
// < map. Integers and doubles compare as numbers (NaN before every other number); strings by
// Unicode code point (their UTF-8 bytes); arrays element by element, then by length; maps by
// their keys in code-point order, then values. Returns <0, 0 or >0.
int compare(const v1::Value &a, const v1::Value &b);

// The rank of a value's type in that order: 0 null, 1 boolean, 2 number, 3 timestamp, 4 string,
// 5 bytes, 6 array, 7 map, 8 a marker.
int typeOrder(const v1::Value &v);

// Equality in the sense of compare() == 0 (so 1 == 1.0), as used by array union and removal.
bool equal(const v1::Value &a, const v1::Value &b);

// The value at `path` inside `fields`, or nullptr when a segment is missing or not a map.
const v1::Value *lookup(const v1::MapValue &fields, const v1::FieldPath &path);

// Orders two documents of a query's result: by the order field (a missing field sorts first),
// then by document id, both in the order's direction; without an order field, by id ascending.
int compareDocuments(const v1::OrderBy &order, const v1::Document &a, const v1::Document &b);

// The last segment of a document path.
std::string_view documentId(std::string_view path);

} // namespace quorvina::values
