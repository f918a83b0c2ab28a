#pragma once

// Order-preserving byte encoding of values: memcmp over two encodings orders them exactly as
// values::compare does, and values that compare equal (1 and 1.0) encode to the same bytes.
// Every encoding is self-delimiting, so concatenations compare element by element.

#include "documents.pb.h"

#include <string>

namespace quorvina::server::keys {

namespace v1 = ::quorvina::v1;

// Appends the encoding of a stored value (no markers) to `out`.
void appendValue(std::string *out, const v1::Value &value);
std::string encodeValue(const v1::Value &value);

// The half-open byte range [low, high) that holds every encoding of values of one type class
// (typeOrder); numbers exclude NaN, which only equality reaches.
struct ClassRange {
    std::string low;
    std::string high;
};
ClassRange classRange(const v1::Value &sample);

bool isNaN(const v1::Value &value);

} // namespace quorvina::server::keys
