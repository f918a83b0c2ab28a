/*
 * Property checks that the fuzz targets run on the server's pure functions; each failed FUZZ_CHECK
 * aborts. checkStored checks a document's plain values, size, index encoding and serialization
 * round trip. checkQuery skips queries that the server rejects. For the others, it checks the
 * plan's intervals through checkPlan, then, for each fixed sample document the query matches,
 * requires that planFinds reaches it through the plan and that it has a result key. valueHasMarker
 * and hasMarker call each other to walk nested arrays and maps.
 */
#include "Checks.h"

#include "server/common/Values.h"
#include "server/documents/Writes.h"
#include "server/storage/KeyEncoding.h"

#include <cmath>
#include <functional>
#include <vector>

namespace quorvina::fuzz {

namespace {

// Not the server's own marker test: which writes count as plain is the oracle's call, so that
// a marker kind the server missed still fails the checks.
bool valueHasMarker(const v1::Value &value)
{
    // Marker kinds return true directly, and arrays and maps are searched at any depth. A marker
    // nested inside a plain array or map therefore still counts.
    switch (value.kind_case()) {
    case v1::Value::kServerTimestamp:
    case v1::Value::kArrayUnion:
    case v1::Value::kArrayRemove:
    case v1::Value::kFieldDelete:
        return true;
    case v1::Value::kArrayValue:
        for (const auto &element : value.array_value().values())
            if (valueHasMarker(element))
                return true;
        return false;
    case v1::Value::kMapValue:
        return hasMarker(value.map_value());
    default:
        return false;
    }
}

// Bounds are compared as raw byte strings, with each side honouring its own inclusive flag. For
// example, an exclusive low bound "b" rejects the key "b" but accepts "ba".
bool inInterval(const server::KeyInterval &interval, const std::string &key)
{
    const bool aboveLow
        = interval.low.inclusive ? key >= interval.low.bytes : key > interval.low.bytes;
    const bool belowHigh
        = interval.high.inclusive ? key <= interval.high.bytes : key < interval.high.bytes;
    return aboveLow && belowHigh;
}

const std::vector<v1::Document> &sampleDocuments()
{
    // Built once, on the first call. There is one document per value kind, each in field "a", plus
    // "c/none", which has no fields at all. A plan that requires "a" must never be needed to find
    // "c/none".
    static const std::vector<v1::Document> documents = [] {
        std::vector<v1::Document> out;
        const auto add = [&](const char *id, const std::function<void(v1::Value &)> &fill) {
            v1::Document d;
            d.set_path(std::string("c/") + id);
            fill((*d.mutable_fields()->mutable_fields())["a"]);
            out.push_back(std::move(d));
        };
        add("null", [](v1::Value &v) { v.set_null_value(v1::NULL_VALUE); });
        add("true", [](v1::Value &v) { v.set_boolean_value(true); });
        add("int", [](v1::Value &v) { v.set_integer_value(7); });
        add("neg", [](v1::Value &v) { v.set_double_value(-2.5); });
        add("nan", [](v1::Value &v) { v.set_double_value(std::nan("")); });
        add("str", [](v1::Value &v) { v.set_string_value("kalomira"); });
        add("bytes", [](v1::Value &v) { v.set_bytes_value(std::string("\0\1", 2)); });
        add("time", [](v1::Value &v) { v.mutable_timestamp_value()->set_seconds(1700000000); });
        add("array", [](v1::Value &v) {
            v.mutable_array_value()->add_values()->set_integer_value(7);
            v.mutable_array_value()->add_values()->set_string_value("x");
        });
        add("map", [](v1::Value &v) {
            (*v.mutable_map_value()->mutable_fields())["b"].set_boolean_value(false);
        });
        v1::Document none;
        none.set_path("c/none");
        out.push_back(none);
        return out;
    }();
    return documents;
}

} // namespace

int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool hasMarker(const v1::MapValue &map)
{
    for (const auto &[_, value] : map.fields())
        if (valueHasMarker(value))
            return true;
    return false;
}

void checkStored(const v1::Document &document)
{
    // Wraps the field map in a Value so that a single call validates the whole document, nested
    // values included.
    v1::Value asValue;
    *asValue.mutable_map_value() = document.fields();
    FUZZ_CHECK(server::validatePlainValue(asValue, "stored").ok());
    FUZZ_CHECK(document.ByteSizeLong() <= server::kMaxDocumentBytes);
    // Each top-level field must produce a non-empty index key.
    for (const auto &[_, value] : document.fields().fields())
        FUZZ_CHECK(!server::keys::encodeValue(value).empty());
    // Serializing, parsing and serializing again must give identical bytes.
    const std::string bytes = server::serializeDeterministic(document);
    v1::Document parsed;
    FUZZ_CHECK(parsed.ParseFromString(bytes));
    FUZZ_CHECK(server::serializeDeterministic(parsed) == bytes);
}

void checkPlan(const server::QueryPlan &plan)
{
    for (size_t i = 0; i < plan.intervals.size(); ++i) {
        const auto &interval = plan.intervals[i];
        // The previous interval's high bound must not exceed this interval's low bound. Intervals
        // may touch at equal bytes but must stay ascending.
        FUZZ_CHECK(interval.low.bytes <= interval.high.bytes);
        if (i > 0)
            FUZZ_CHECK(plan.intervals[i - 1].high.bytes <= interval.low.bytes);
    }
}

bool planFinds(const server::QueryPlan &plan, const v1::Document &document)
{
    using Source = server::QueryPlan::Source;
    // A collection scan reads every document, so any matching document is found.
    if (plan.source == Source::Collection)
        return true;
    v1::FieldPath field;
    field.add_segments(plan.field);
    const v1::Value *value = values::lookup(document.fields(), field);
    // A document that lacks the planned field has no row in that field's index.
    if (!value)
        return false;
    // A value index holds one key per document value; the document is found if any interval
    // contains that key.
    if (plan.source == Source::ValueIndex) {
        const std::string key = server::keys::encodeValue(*value);
        for (const auto &interval : plan.intervals)
            if (inInterval(interval, key))
                return true;
        return false;
    }
    // The array index holds one row per distinct element.
    if (!value->has_array_value())
        return false;
    for (const auto &element : value->array_value().values()) {
        const std::string key = server::keys::encodeValue(element);
        for (const auto &interval : plan.intervals)
            if (inInterval(interval, key))
                return true;
    }
    return false;
}

void checkQuery(const v1::Query &query)
{
    // Only queries that the server accepts must meet these properties.
    if (!server::validateQuery(query).ok())
        return;
    const server::QueryPlan plan = server::planQuery(query);
    checkPlan(plan);
    for (const auto &document : sampleDocuments()) {
        // The plan may cover more than the query matches; it just must not miss a matching
        // document.
        if (!server::matchesQuery(query, document))
            continue;
        FUZZ_CHECK(planFinds(plan, document));
        FUZZ_CHECK(!server::resultKey(query, document).empty());
    }
}

} // namespace quorvina::fuzz
