#pragma once

// The one place that decides who may read, query, listen to and write which path, documents
// and presence alike. Every Get, RunQuery, Listen target, Commit write and presence request
// passes through here with the caller that its access token names.

#include "documents.pb.h"

#include <grpcpp/support/status.h>

#include <string>
#include <string_view>

namespace quorvina::server::rules {

namespace v1 = ::quorvina::v1;

// A signed-in user; calls without a valid access token never get this far.
struct Caller {
    std::string uid;
};

// Get of a document, or a Listen target on one.
grpc::Status checkRead(const Caller &caller, std::string_view documentPath);
// RunQuery, or a Listen target on a query, of a collection.
grpc::Status checkQuery(const Caller &caller, std::string_view collectionPath);
// One write of a commit, with the document as it stands before it (null when missing; within a
// batch, as the earlier writes of the batch left it).
grpc::Status checkWrite(const Caller &caller, const v1::Write &write, const v1::Document *before);

// Presence: value writes and on-disconnect registrations, and observation.
grpc::Status checkPresenceWrite(const Caller &caller, std::string_view path);
grpc::Status checkPresenceRead(const Caller &caller, std::string_view path);

} // namespace quorvina::server::rules
