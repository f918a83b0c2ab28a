#pragma once

// Path limits the client checks as well, so that such a path fails before any call starts.

#include <cstddef>

namespace quorvina::server {

// A document id, and a collection id, is at most this long.
inline constexpr size_t kMaxSegmentBytes = 1500;
// Levels of maps and arrays in a stored document, its own field map included: a field path of N
// segments nests N maps. Far below protobuf's parse limit (100 messages; a map level is three).
inline constexpr int kMaxNestingDepth = 20;
// A field path's segments joined by "." (the same for the keys of nested maps).
inline constexpr size_t kMaxFieldPathBytes = 1500;

} // namespace quorvina::server
