#pragma once

// Conversion between the public value types and the wire protocol; the only place that knows
// both.

#include "documents.pb.h"
#include "platform/cloud/Error.h"
#include "platform/cloud/References.h"
#include "platform/cloud/Snapshots.h"
#include "platform/cloud/Value.h"
#include "platform/cloud/WriteBatch.h"

#include <grpcpp/support/status.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvina::cloud::detail {

namespace v1 = ::quorvina::v1;
class Core;

v1::Value toProto(const Value &value);
Value fromProto(const v1::Value &value);
void toProto(const ValueMap &map, v1::MapValue *out);
ValueMap fromProto(const v1::MapValue &map);
v1::Timestamp toProto(const Timestamp &t);
Timestamp fromProto(const v1::Timestamp &t);
v1::FieldPath toProto(const FieldPath &field);

// Fails with InvalidArgument for a field path with an empty segment.
Error toProto(const Mutation &mutation, v1::Write *out);
Error toProto(const Query &query, v1::Query *out);

Error fromStatus(const grpc::Status &status);
Error fromStatus(int grpcCode, const std::string &message);

// The field names of a batch of documents, each converted once and then shared: the documents
// of one query mostly have the same few names.
class FieldNames {
public:
    QString operator()(const std::string &utf8);

private:
    static constexpr size_t kMaxKept = 64;
    std::vector<std::pair<std::string, QString>> kept_;
};

// `names`, when given, shares field names with the other documents converted through it.
DocumentSnapshot toSnapshot(
    const std::weak_ptr<Core> &core, const v1::Document &document, FieldNames *names = nullptr);
DocumentSnapshot missingSnapshot(const std::weak_ptr<Core> &core, const QString &path);

QString fromUtf8(const std::string &s);
std::string toUtf8(const QString &s);

} // namespace quorvina::cloud::detail
