/*
 * Converts between the library's values, mutations and queries and the generated protocol
 * messages, in both directions. Writes and queries are checked while they are encoded and return
 * an Error instead of a partial message, which is how bad field paths or limits surface at commit
 * or query time. Decoded documents become snapshots through Access, and FieldNames lets the
 * documents of one response share their decoded field-name strings.
 */
#include "platform/cloud/detail/Codec.h"

#include "platform/cloud/detail/Access.h"

namespace quorvina::cloud::detail {

QString fromUtf8(const std::string &s)
{
    // The length is passed explicitly, so the whole std::string is decoded, including any embedded
    // zero bytes.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toUtf8(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

v1::Timestamp toProto(const Timestamp &t)
{
    v1::Timestamp out;
    out.set_seconds(t.seconds);
    out.set_nanos(t.nanos);
    return out;
}

Timestamp fromProto(const v1::Timestamp &t)
{
    return Timestamp {t.seconds(), t.nanos()};
}

static void toProto(const ValueList &list, v1::ArrayValue *out)
{
    out->mutable_values()->Reserve(int(list.size()));
    for (const Value &v : list)
        *out->add_values() = toProto(v);
}

// A linear search over at most kMaxKept (64) pairs. Once 64 distinct names are kept, later new
// names are decoded on each call and not stored, so the first 64 names seen are the shared ones.
QString FieldNames::operator()(const std::string &utf8)
{
    for (const auto &[name, text] : kept_)
        if (name == utf8)
            return text;
    QString text = fromUtf8(utf8);
    if (kept_.size() < kMaxKept)
        kept_.emplace_back(utf8, text);
    return text;
}

static ValueList fromProto(const v1::ArrayValue &array)
{
    ValueList out;
    out.reserve(array.values_size());
    for (const v1::Value &v : array.values())
        out.append(fromProto(v));
    return out;
}

// Only a document's own field names go through `names`: the keys of nested maps are often
// data (uids), each seen once.
static ValueMap fromProto(const v1::MapValue &map, FieldNames *names)
{
    ValueMap out;
    for (const auto &[key, value] : map.fields())
        out.insert(names ? (*names)(key) : fromUtf8(key), fromProto(value));
    return out;
}

void toProto(const ValueMap &map, v1::MapValue *out)
{
    auto *fields = out->mutable_fields();
    for (auto it = map.begin(); it != map.end(); ++it)
        (*fields)[toUtf8(it.key())] = toProto(it.value());
}

ValueMap fromProto(const v1::MapValue &map)
{
    return fromProto(map, nullptr);
}

v1::Value toProto(const Value &value)
{
    v1::Value out;
    // Each Value type maps to one oneof case of v1::Value. The transform markers ArrayUnion and
    // ArrayRemove send only their elements, and ServerTimestamp and DeleteField set an empty case.
    switch (value.type()) {
    case Value::Type::Null:
        out.set_null_value(v1::NULL_VALUE);
        break;
    case Value::Type::Boolean:
        out.set_boolean_value(*value.toBool());
        break;
    case Value::Type::Integer:
        out.set_integer_value(*value.toInteger());
        break;
    case Value::Type::Double:
        out.set_double_value(*value.toDouble());
        break;
    case Value::Type::Timestamp:
        *out.mutable_timestamp_value() = toProto(*value.toTimestamp());
        break;
    case Value::Type::String:
        out.set_string_value(toUtf8(*value.toString()));
        break;
    case Value::Type::Bytes: {
        const QByteArray bytes = *value.toBytes();
        out.set_bytes_value(bytes.constData(), size_t(bytes.size()));
        break;
    }
    case Value::Type::Array:
        toProto(*value.toArray(), out.mutable_array_value());
        break;
    case Value::Type::Map:
        toProto(*value.toMap(), out.mutable_map_value());
        break;
    case Value::Type::ServerTimestamp:
        out.mutable_server_timestamp();
        break;
    case Value::Type::ArrayUnion:
        toProto(value.markerElements(), out.mutable_array_union());
        break;
    case Value::Type::ArrayRemove:
        toProto(value.markerElements(), out.mutable_array_remove());
        break;
    case Value::Type::DeleteField:
        out.mutable_field_delete();
        break;
    }
    return out;
}

Value fromProto(const v1::Value &value)
{
    switch (value.kind_case()) {
    // An explicit null and an unset kind both decode to a default Value, which is null.
    case v1::Value::kNullValue:
    case v1::Value::KIND_NOT_SET:
        return Value();
    case v1::Value::kBooleanValue:
        return Value(value.boolean_value());
    case v1::Value::kIntegerValue:
        return Value(qint64(value.integer_value()));
    case v1::Value::kDoubleValue:
        return Value(value.double_value());
    case v1::Value::kTimestampValue:
        return Value(fromProto(value.timestamp_value()));
    case v1::Value::kStringValue:
        return Value(fromUtf8(value.string_value()));
    case v1::Value::kBytesValue:
        return Value(QByteArray(value.bytes_value().data(), qsizetype(value.bytes_value().size())));
    case v1::Value::kArrayValue:
        return Value(fromProto(value.array_value()));
    case v1::Value::kMapValue:
        return Value(fromProto(value.map_value()));
    case v1::Value::kServerTimestamp:
        return FieldValue::serverTimestamp();
    case v1::Value::kArrayUnion:
        return FieldValue::arrayUnion(fromProto(value.array_union()));
    case v1::Value::kArrayRemove:
        return FieldValue::arrayRemove(fromProto(value.array_remove()));
    case v1::Value::kFieldDelete:
        return FieldValue::deleteField();
    }
    // Reached only for a kind the switch does not list; it also decodes as null.
    return Value();
}

v1::FieldPath toProto(const FieldPath &field)
{
    v1::FieldPath out;
    for (const QString &segment : field.segments())
        out.add_segments(toUtf8(segment));
    return out;
}

static Error invalidField(const FieldPath &field)
{
    return Error::make(Error::Code::InvalidArgument,
        QStringLiteral("invalid field path \"%1\": every segment must be non-empty")
            .arg(field.toString()));
}

Error toProto(const Mutation &mutation, v1::Write *out)
{
    // The path is written first; on a failed update the message stays half filled and the caller
    // must drop it, as WriteBatch::commit does.
    out->set_path(toUtf8(mutation.path));
    switch (mutation.kind) {
    case Mutation::Kind::Set: {
        auto *set = out->mutable_set();
        toProto(mutation.fields, set->mutable_fields());
        set->set_merge(mutation.merge);
        break;
    }
    case Mutation::Kind::Update: {
        auto *update = out->mutable_update();
        // Fields are checked one at a time, so fields before an invalid one are already appended
        // when the error returns.
        for (const auto &[field, value] : mutation.updates) {
            if (!field.isValid())
                return invalidField(field);
            auto *u = update->add_fields();
            *u->mutable_field() = toProto(field);
            *u->mutable_value() = toProto(value);
        }
        break;
    }
    case Mutation::Kind::Delete:
        out->mutable_delete_();
        break;
    }
    // Only a write built with mustNotExist carries a precondition; the rest are sent without one.
    if (mutation.mustNotExist)
        out->mutable_precondition()->set_exists(false);
    return Error::none();
}

static v1::Filter::Operator toProto(Query::Operator op)
{
    switch (op) {
    case Query::Operator::Equal:
        return v1::Filter::EQUAL;
    case Query::Operator::LessThan:
        return v1::Filter::LESS_THAN;
    case Query::Operator::LessThanOrEqual:
        return v1::Filter::LESS_THAN_OR_EQUAL;
    case Query::Operator::GreaterThan:
        return v1::Filter::GREATER_THAN;
    case Query::Operator::GreaterThanOrEqual:
        return v1::Filter::GREATER_THAN_OR_EQUAL;
    case Query::Operator::ArrayContains:
        return v1::Filter::ARRAY_CONTAINS;
    case Query::Operator::In:
        return v1::Filter::IN;
    }
    return v1::Filter::OPERATOR_UNSPECIFIED;
}

Error toProto(const Query &query, v1::Query *out)
{
    // An error recorded while the query was built takes precedence over every check below.
    if (!Access::error(query).ok())
        return Access::error(query);
    out->set_collection_path(toUtf8(query.collectionPath()));
    for (const auto &filter : Access::filters(query)) {
        if (!filter.field.isValid())
            return invalidField(filter.field);
        auto *f = out->add_filters();
        *f->mutable_field() = toProto(filter.field);
        f->set_op(toProto(filter.op));
        *f->mutable_value() = toProto(filter.value);
    }
    if (const auto &order = Access::order(query)) {
        if (!order->field.isValid())
            return invalidField(order->field);
        *out->mutable_order_by()->mutable_field() = toProto(order->field);
        out->mutable_order_by()->set_descending(order->descending);
    }
    // Zero passes through unchanged; only a negative limit is rejected, and only after filters and
    // order are encoded.
    if (Access::limit(query) < 0)
        return Error::make(
            Error::Code::InvalidArgument, QStringLiteral("a limit cannot be negative"));
    out->set_limit(Access::limit(query));
    return Error::none();
}

Error fromStatus(int grpcCode, const std::string &message)
{
    // Codes from 0 up to Unauthenticated are cast one to one, which relies on Error::Code using
    // gRPC's numbering; a negative code or one above that range becomes Unknown. For example, code
    // 5 becomes Error::Code(5) and -1 becomes Unknown.
    if (grpcCode < 0 || grpcCode > int(Error::Code::Unauthenticated))
        return Error::make(Error::Code::Unknown, fromUtf8(message));
    return Error::make(static_cast<Error::Code>(grpcCode), fromUtf8(message));
}

Error fromStatus(const grpc::Status &status)
{
    return fromStatus(int(status.error_code()), status.error_message());
}

DocumentSnapshot toSnapshot(
    const std::weak_ptr<Core> &core, const v1::Document &document, FieldNames *names)
{
    // exists is true for every document the server returns; the times come straight from the
    // message.
    Access::SnapshotFields f;
    f.path = fromUtf8(document.path());
    f.exists = true;
    f.fields = fromProto(document.fields(), names);
    f.createTime = fromProto(document.create_time());
    f.updateTime = fromProto(document.update_time());
    f.core = core;
    return Access::snapshot(std::move(f));
}

DocumentSnapshot missingSnapshot(const std::weak_ptr<Core> &core, const QString &path)
{
    // exists stays false and fields and times stay default, so a missing document is told apart
    // only by exists and its path.
    Access::SnapshotFields f;
    f.path = path;
    f.core = core;
    return Access::snapshot(std::move(f));
}

} // namespace quorvina::cloud::detail
