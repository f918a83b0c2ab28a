/*
 * Validates writes and their values, then applies a write to a document's prior state to produce
 * its new state. validateWrite walks every value through checkValue, which enforces UTF-8,
 * timestamp ranges, nesting depth, field-path length and the places where markers may appear.
 * applyWrite validates again, checks the exists precondition, and lets Resolver turn markers into
 * stored values against the old fields. identical compares stored forms exactly, so a write that
 * leaves the fields as they were keeps the old document and its times. The encoded size limit is
 * checked last, on the finished document.
 */
#include "server/documents/Writes.h"

#include "server/common/Values.h"
#include "server/documents/Paths.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <bit>
#include <cstdint>

namespace quorvina::server {

namespace {

using grpc::Status;
using grpc::StatusCode;

Status invalid(std::string message)
{
    return Status(StatusCode::INVALID_ARGUMENT, std::move(message));
}

// Builds the location text used in errors: the first key gets "field " in front and later keys a
// dot, so an empty start followed by keys a and b gives "field a.b".
std::string child(std::string_view where, std::string_view key)
{
    std::string out(where);
    out += where.empty() ? "field " : ".";
    out += key;
    return out;
}

bool isMarker(const v1::Value &value)
{
    switch (value.kind_case()) {
    case v1::Value::kServerTimestamp:
    case v1::Value::kArrayUnion:
    case v1::Value::kArrayRemove:
    case v1::Value::kFieldDelete:
        return true;
    default:
        return false;
    }
}

// Chooses which markers checkValue accepts; elements of arrays are always checked under None.
enum class MarkerRule {
    None, // stored values, query values, array elements
    NoDelete, // a plain set
    All, // merge and update
};

// `depth`: the maps and arrays around `value` in the stored document (its field map is the
// first); `pathBytes`: the length of its field path.
Status checkValue(
    const v1::Value &value, std::string_view where, MarkerRule rule, int depth, size_t pathBytes);

Status tooDeep(std::string_view where)
{
    return invalid(std::string(where) + ": values nest deeper than "
        + std::to_string(kMaxNestingDepth) + " levels of maps and arrays");
}

// Keys extend the field path as dot-joined text: from 0 bytes, key "a" gives 1, and then key "bc"
// gives 1 + 1 + 2 = 4, the length of "a.bc". Each element is checked one level deeper than its
// map.
Status checkMap(
    const v1::MapValue &map, std::string_view where, MarkerRule rule, int depth, size_t pathBytes)
{
    for (const auto &[key, element] : map.fields()) {
        if (!isValidUtf8(key))
            return invalid(std::string(where) + ": a map key is not valid UTF-8");
        const size_t bytes = pathBytes + (pathBytes ? 1 : 0) + key.size();
        if (bytes > kMaxFieldPathBytes)
            return invalid(std::string(where.substr(0, 100)) + ": a field path is longer than "
                + std::to_string(kMaxFieldPathBytes) + " bytes");
        if (auto status = checkValue(element, child(where, key), rule, depth + 1, bytes);
            !status.ok())
            return status;
    }
    return Status::OK;
}

// Elements keep the array's location and path length, since array positions add nothing to a field
// path, but they sit one level deeper and may hold no marker at any depth.
Status checkArrayElements(
    const v1::ArrayValue &array, std::string_view where, int depth, size_t pathBytes)
{
    for (const auto &element : array.values()) {
        if (isMarker(element))
            return invalid(std::string(where) + ": a marker is not allowed inside an array");
        if (auto status = checkValue(element, where, MarkerRule::None, depth + 1, pathBytes);
            !status.ok())
            return status;
    }
    return Status::OK;
}

Status checkValue(
    const v1::Value &value, std::string_view where, MarkerRule rule, int depth, size_t pathBytes)
{
    switch (value.kind_case()) {
    case v1::Value::KIND_NOT_SET:
        return invalid(std::string(where) + ": a value has no kind (an unknown marker?)");
    case v1::Value::kTimestampValue:
        if (value.timestamp_value().nanos() < 0 || value.timestamp_value().nanos() > 999999999)
            return invalid(std::string(where) + ": timestamp nanos out of range 0..999999999");
        return Status::OK;
    case v1::Value::kStringValue:
        if (!isValidUtf8(value.string_value()))
            return invalid(std::string(where) + ": string is not valid UTF-8");
        return Status::OK;
    case v1::Value::kArrayValue:
        // A top-level field sits at depth 1, inside the field map. A map or array is refused once
        // kMaxNestingDepth containers already surround it, so the field map counts toward the
        // limit.
        if (depth >= kMaxNestingDepth)
            return tooDeep(where);
        return checkArrayElements(value.array_value(), where, depth, pathBytes);
    case v1::Value::kMapValue:
        if (depth >= kMaxNestingDepth)
            return tooDeep(where);
        return checkMap(value.map_value(), where, rule, depth, pathBytes);
    case v1::Value::kServerTimestamp:
    case v1::Value::kArrayUnion:
    case v1::Value::kArrayRemove:
    case v1::Value::kFieldDelete:
        // Markers in query operands or inside arrays fail here. Marker rules come only from set,
        // merge and update.
        if (rule == MarkerRule::None)
            return invalid(std::string(where) + ": a marker is not allowed here");
        if (value.has_field_delete() && rule == MarkerRule::NoDelete)
            return invalid(
                std::string(where) + ": field delete is only allowed in an update or a merge");
        // Both leave an array in the field.
        if ((value.has_array_union() || value.has_array_remove()) && depth >= kMaxNestingDepth)
            return tooDeep(where);
        // The elements of a union or remove are checked as array elements, one level deeper than
        // the marker.
        if (value.has_array_union())
            return checkArrayElements(value.array_union(), where, depth, pathBytes);
        if (value.has_array_remove())
            return checkArrayElements(value.array_remove(), where, depth, pathBytes);
        return Status::OK;
    default:
        return Status::OK;
    }
}

// --- resolution of markers -------------------------------------------------------------------

struct Resolver {
    // The commit time that each server-timestamp marker becomes; it is held by reference, so the
    // timestamp must outlive the resolver.
    const v1::Timestamp &now;

    // Starts from the existing array, or from an empty one when the field is missing or not an
    // array, then appends each given element not yet present; duplicates already in the array
    // stay. [1, 2] with union [2, 3, 3] gives [1, 2, 3].
    static v1::Value unionOf(const v1::Value *existing, const v1::ArrayValue &given)
    {
        v1::Value out;
        auto *array = out.mutable_array_value();
        if (existing && existing->has_array_value())
            *array = existing->array_value();
        for (const auto &element : given.values()) {
            bool present = false;
            for (const auto &have : array->values())
                if (values::equal(have, element)) {
                    present = true;
                    break;
                }
            if (!present)
                *array->add_values() = element;
        }
        return out;
    }

    // Drops every existing element equal to any given element and keeps the order of the rest; a
    // missing or non-array field becomes an empty array. [1, 2, 1, 3] minus [1] gives [2, 3].
    static v1::Value removalOf(const v1::Value *existing, const v1::ArrayValue &given)
    {
        v1::Value out;
        auto *array = out.mutable_array_value();
        if (!existing || !existing->has_array_value())
            return out;
        for (const auto &have : existing->array_value().values()) {
            bool drop = false;
            for (const auto &element : given.values())
                if (values::equal(have, element)) {
                    drop = true;
                    break;
                }
            if (!drop)
                *array->add_values() = have;
        }
        return out;
    }

    // Resolves `given` against `existing` (null when absent). Returns false when the result is
    // "no field". With `merge`, non-empty maps merge into an existing map key by key.
    bool resolve(const v1::Value &given, const v1::Value *existing, bool merge, v1::Value *out)
    {
        switch (given.kind_case()) {
        case v1::Value::kFieldDelete:
            return false;
        case v1::Value::kServerTimestamp:
            *out->mutable_timestamp_value() = now;
            return true;
        case v1::Value::kArrayUnion:
            *out = unionOf(existing, given.array_union());
            return true;
        case v1::Value::kArrayRemove:
            *out = removalOf(existing, given.array_remove());
            return true;
        // Under merge, a non-empty map is folded into an existing map key by key. An empty map, a
        // non-map old value or a plain set starts from an empty map, so the given map replaces the
        // old value. Nested markers then resolve against old entries only when merging into them.
        case v1::Value::kMapValue: {
            const auto &fields = given.map_value().fields();
            const bool intoExisting
                = merge && !fields.empty() && existing && existing->has_map_value();
            v1::MapValue result;
            if (intoExisting)
                result = existing->map_value();
            resolveInto(given.map_value(), merge, &result);
            *out->mutable_map_value() = std::move(result);
            return true;
        }
        default:
            *out = given;
            return true;
        }
    }

    // Looks up each key's old value in `target` itself, so a merge works only when the caller
    // seeds `target` with the old fields. A field delete erases the key, or does nothing when the
    // key is absent.
    void resolveInto(const v1::MapValue &given, bool merge, v1::MapValue *target)
    {
        auto *fields = target->mutable_fields();
        for (const auto &[key, value] : given.fields()) {
            const auto it = fields->find(key);
            const v1::Value *existing = it == fields->end() ? nullptr : &it->second;
            v1::Value resolved;
            if (resolve(value, existing, merge, &resolved))
                (*fields)[key] = std::move(resolved);
            else if (it != fields->end())
                fields->erase(it);
        }
    }

    // Update: the value at `segments` is replaced (markers resolved against the old one);
    // missing or non-map intermediates become maps.
    void update(v1::MapValue *fields, const v1::FieldPath &path, const v1::Value &given)
    {
        // Walks all but the last segment, turning missing or non-map intermediates into maps.
        // Resolve runs without merge, so a map given here replaces the whole value at the path;
        // updating a.b on {a: 5} yields {a: {b: ...}}.
        v1::MapValue *current = fields;
        const int last = path.segments_size() - 1;
        for (int i = 0; i < last; ++i) {
            auto *map = current->mutable_fields();
            const auto it = map->find(path.segments(i));
            if (it == map->end() || !it->second.has_map_value()) {
                // A delete stops before changing anything when an intermediate is missing or not a
                // map, so deleting a.b from {a: 5} leaves a as 5.
                if (given.has_field_delete())
                    return; // nothing there to delete
                (*map)[path.segments(i)].mutable_map_value();
            }
            current = (*map)[path.segments(i)].mutable_map_value();
        }
        auto *map = current->mutable_fields();
        const auto it = map->find(path.segments(last));
        const v1::Value *existing = it == map->end() ? nullptr : &it->second;
        v1::Value resolved;
        if (resolve(given, existing, false, &resolved))
            (*map)[path.segments(last)] = std::move(resolved);
        else if (it != map->end())
            map->erase(it);
    }
};

std::string fieldPathText(const v1::FieldPath &path)
{
    std::string out;
    for (const auto &segment : path.segments()) {
        if (!out.empty())
            out += '.';
        out += segment;
    }
    return out;
}

} // namespace

// The inner block destroys both streams before `out` is returned, so the coded stream hands back
// its unused buffer and the string holds exactly the encoded bytes. Deterministic mode writes map
// entries in a stable order, so equal messages encode alike.
std::string serializeDeterministic(const google::protobuf::Message &message)
{
    std::string out;
    {
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    return out;
}

static bool identical(const v1::Timestamp &a, const v1::Timestamp &b)
{
    return a.seconds() == b.seconds() && a.nanos() == b.nanos();
}

static bool identical(const v1::ArrayValue &a, const v1::ArrayValue &b)
{
    if (a.values_size() != b.values_size())
        return false;
    for (int i = 0; i < a.values_size(); ++i)
        if (!identical(a.values(i), b.values(i)))
            return false;
    return true;
}

// Compares stored forms exactly: the kinds must match first, so an integer and a double are never
// identical here, whatever their numbers.
bool identical(const v1::Value &a, const v1::Value &b)
{
    if (a.kind_case() != b.kind_case())
        return false;
    switch (a.kind_case()) {
    case v1::Value::kNullValue:
        return a.null_value() == b.null_value();
    case v1::Value::kBooleanValue:
        return a.boolean_value() == b.boolean_value();
    case v1::Value::kIntegerValue:
        return a.integer_value() == b.integer_value();
    case v1::Value::kDoubleValue:
        // Bits, as stored: 0.0 and -0.0 differ, a NaN equals itself.
        return std::bit_cast<std::uint64_t>(a.double_value())
            == std::bit_cast<std::uint64_t>(b.double_value());
    case v1::Value::kStringValue:
        return a.string_value() == b.string_value();
    case v1::Value::kTimestampValue:
        return identical(a.timestamp_value(), b.timestamp_value());
    case v1::Value::kBytesValue:
        return a.bytes_value() == b.bytes_value();
    case v1::Value::kArrayValue:
        return identical(a.array_value(), b.array_value());
    case v1::Value::kMapValue:
        return identical(a.map_value(), b.map_value());
    case v1::Value::kArrayUnion:
        return identical(a.array_union(), b.array_union());
    case v1::Value::kArrayRemove:
        return identical(a.array_remove(), b.array_remove());
    default: // no kind, or a marker without content
        return true;
    }
}

// Maps compare by size and then key by key, so the iteration order of either map does not matter.
bool identical(const v1::MapValue &a, const v1::MapValue &b)
{
    if (a.fields_size() != b.fields_size())
        return false;
    for (const auto &[key, value] : a.fields()) {
        const auto it = b.fields().find(key);
        if (it == b.fields().end() || !identical(value, it->second))
            return false;
    }
    return true;
}

// Presence flags are compared too, so an absent timestamp or field map differs from a present
// empty one.
bool identical(const v1::Document &a, const v1::Document &b)
{
    // The update time first: two states of a document mostly differ there.
    return a.has_update_time() == b.has_update_time() && identical(a.update_time(), b.update_time())
        && a.has_create_time() == b.has_create_time() && identical(a.create_time(), b.create_time())
        && a.path() == b.path() && a.has_fields() == b.has_fields()
        && identical(a.fields(), b.fields());
}

// A top-level marker gets its own message here; nested markers fail in checkValue under the None
// rule, which starts at depth 0.
grpc::Status validatePlainValue(const v1::Value &value, std::string_view where)
{
    if (isMarker(value))
        return invalid(std::string(where) + ": a marker is not allowed here");
    return checkValue(value, where, MarkerRule::None, 0, 0);
}

// The document path is checked first. A set's fields allow every marker under merge and all but
// field delete otherwise, and a delete carries nothing else to check.
grpc::Status validateWrite(const v1::Write &write)
{
    if (auto status = checkDocumentPath(write.path()); !status.ok())
        return status;
    switch (write.operation_case()) {
    case v1::Write::kSet:
        return checkMap(write.set().fields(), "",
            write.set().merge() ? MarkerRule::All : MarkerRule::NoDelete, 0, 0);
    case v1::Write::kUpdate:
        for (const auto &update : write.update().fields()) {
            const int segments = update.field().segments_size();
            if (segments == 0)
                return invalid("update of " + write.path() + ": empty field path");
            // Each segment is a map of the stored document; the path is not even spelt out
            // before it is known to be short.
            if (segments > kMaxNestingDepth)
                return invalid("update of " + write.path() + ": a field path of "
                    + std::to_string(segments) + " segments nests deeper than "
                    + std::to_string(kMaxNestingDepth) + " levels of maps");
            // Dot-joined length: ["a", "bc"] gives one dot plus three bytes, 4, the size of
            // "a.bc".
            size_t bytes = segments - 1;
            for (const auto &segment : update.field().segments())
                bytes += segment.size();
            if (bytes > kMaxFieldPathBytes)
                return invalid("update of " + write.path() + ": a field path is longer than "
                    + std::to_string(kMaxFieldPathBytes) + " bytes");
            for (const auto &segment : update.field().segments())
                if (segment.empty() || !isValidUtf8(segment))
                    return invalid("update of " + write.path() + ": invalid field path \""
                        + fieldPathText(update.field()) + "\"");
            // The value sits inside one map per segment, so its depth starts at the segment count
            // and any nesting below it counts on from there.
            if (auto status = checkValue(update.value(), "field " + fieldPathText(update.field()),
                    MarkerRule::All, segments, bytes);
                !status.ok())
                return status;
        }
        return Status::OK;
    case v1::Write::kDelete:
        return Status::OK;
    default:
        return invalid("write to " + write.path() + " has no operation");
    }
}

grpc::Status applyWrite(const v1::Write &write, const v1::Document *before,
    const v1::Timestamp &commitTime, WriteResult *result)
{
    *result = WriteResult();
    // Validation runs again here, so callers need not validate first. The reset above means every
    // error return leaves `result` as a fresh WriteResult.
    if (auto status = validateWrite(write); !status.ok())
        return status;
    // Only an exists precondition is checked: true needs a prior document and false needs none;
    // other kinds pass.
    if (write.precondition().kind_case() == v1::Precondition::kExists) {
        if (write.precondition().exists() && !before)
            return Status(StatusCode::NOT_FOUND, "document does not exist: " + write.path());
        if (!write.precondition().exists() && before)
            return Status(StatusCode::ALREADY_EXISTS, "document already exists: " + write.path());
    }

    Resolver resolver {commitTime};
    v1::MapValue fields;
    switch (write.operation_case()) {
    // A delete leaves `after` empty and reports a change only when a document existed.
    case v1::Write::kDelete:
        result->changed = before != nullptr;
        return Status::OK;
    case v1::Write::kSet:
        // A merge starts from the old fields; a plain set starts empty, so any field it does not
        // name is gone.
        if (write.set().merge() && before)
            fields = before->fields();
        resolver.resolveInto(write.set().fields(), write.set().merge(), &fields);
        break;
    case v1::Write::kUpdate:
        // An update needs a prior document even when the write has no precondition.
        if (!before)
            return Status(StatusCode::NOT_FOUND, "no document to update: " + write.path());
        fields = before->fields();
        for (const auto &update : write.update().fields())
            resolver.update(&fields, update.field(), update.value());
        break;
    default:
        return invalid("write to " + write.path() + " has no operation");
    }

    // When the fields match the old ones exactly, the old document comes back with its update time
    // and `changed` stays false. Only fields are compared, so a write that changes nothing does
    // not bump the timestamps.
    if (before && identical(fields, before->fields())) {
        result->after = *before;
        return Status::OK;
    }
    v1::Document &after = result->after.emplace();
    after.set_path(write.path());
    *after.mutable_fields() = std::move(fields);
    *after.mutable_create_time() = before ? before->create_time() : commitTime;
    *after.mutable_update_time() = commitTime;
    // The size is measured on the whole document, with path, fields and both times, after the
    // fields have been moved in.
    const size_t size = after.ByteSizeLong();
    if (size > kMaxDocumentBytes) {
        // Clearing `after` keeps the rule that an error leaves no new state in the result.
        result->after.reset();
        return invalid("document " + write.path() + " would be " + std::to_string(size)
            + " bytes encoded, over the limit of " + std::to_string(kMaxDocumentBytes));
    }
    result->changed = true;
    return Status::OK;
}

} // namespace quorvina::server
