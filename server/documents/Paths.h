#pragma once

// Document and collection paths: segments joined by "/". Pure functions, fuzzed directly.

#include "server/common/PathLimits.h"

#include <grpcpp/support/status.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvina::server {

struct ParsedPath {
    std::vector<std::string_view> segments; // views into the parsed string
    bool isDocument() const { return !segments.empty() && segments.size() % 2 == 0; }
};

// Splits and checks every segment: non-empty, at most kMaxSegmentBytes, no "/", not "." or "..",
// valid UTF-8 without control characters.
grpc::Status parsePath(std::string_view path, ParsedPath *parsed);
grpc::Status checkDocumentPath(std::string_view path);
grpc::Status checkCollectionPath(std::string_view path);

// "rooms/r1/messages/m1" -> "rooms/r1/messages"; the path must be a valid document path.
std::string_view parentOf(std::string_view documentPath);

// True when `text` is valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUtf8(std::string_view text);

} // namespace quorvina::server
