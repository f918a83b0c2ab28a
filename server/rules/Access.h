#pragma once

// The one place where access rules will decide who may read, write or listen to a path. Every
// Get, RunQuery, Commit write and Listen target passes through checkAccess.

#include <grpcpp/support/status.h>

#include <string_view>

namespace quorvina::server::rules {

enum class Operation { Read, Query, Write, Listen };

// Who is calling; authentication fills this in later.
struct Caller { };

grpc::Status checkAccess(const Caller &caller, Operation operation, std::string_view path);

} // namespace quorvina::server::rules
