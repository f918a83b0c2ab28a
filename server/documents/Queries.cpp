/*
 * Checks that a query names exactly one top-level field, tests documents against its filters,
 * builds the key that orders its results, and turns its filters into intervals of encoded index
 * keys. validateQuery must pass before the other functions are relied on, because matching and
 * planning read only the first filter's field (or the order's) and assume the rest agree.
 * planQuery intersects the intervals of all value filters. It picks the array index only when
 * nothing else narrows the scan, and it marks whether scanning in key order already yields result
 * order.
 */
#include "server/documents/Queries.h"

#include "server/common/Values.h"
#include "server/documents/Paths.h"
#include "server/documents/Writes.h"
#include "server/storage/KeyEncoding.h"

#include <algorithm>

namespace quorvina::server {

namespace {

using grpc::Status;

Status invalid(std::string message)
{
    return Status(grpc::StatusCode::INVALID_ARGUMENT, std::move(message));
}

std::string fieldText(const v1::FieldPath &path)
{
    std::string out;
    for (const auto &segment : path.segments())
        out += (out.empty() ? "" : ".") + segment;
    return out;
}

bool sameField(const v1::FieldPath &a, const v1::FieldPath &b)
{
    return a.segments_size() == b.segments_size()
        && std::equal(a.segments().begin(), a.segments().end(), b.segments().begin());
}

// EQUAL, IN and ARRAY_CONTAINS test equality through values::equal. IN succeeds when any operand
// element equals the value; ARRAY_CONTAINS succeeds only when the document value is an array
// holding the operand. Range operators fall through to the ordered comparison below.
bool matchesFilter(const v1::Filter &filter, const v1::Value &value)
{
    const v1::Value &operand = filter.value();
    switch (filter.op()) {
    case v1::Filter::EQUAL:
        return values::equal(value, operand);
    case v1::Filter::IN:
        for (const auto &element : operand.array_value().values())
            if (values::equal(value, element))
                return true;
        return false;
    case v1::Filter::ARRAY_CONTAINS:
        if (!value.has_array_value())
            return false;
        for (const auto &element : value.array_value().values())
            if (values::equal(element, operand))
                return true;
        return false;
    default:
        break;
    }
    // Ranges stay within the operand's type class; NaN is only ever equal to itself.
    if (values::typeOrder(value) != values::typeOrder(operand) || keys::isNaN(value)
        || keys::isNaN(operand))
        return false;
    const int c = values::compare(value, operand);
    switch (filter.op()) {
    case v1::Filter::LESS_THAN:
        return c < 0;
    case v1::Filter::LESS_THAN_OR_EQUAL:
        return c <= 0;
    case v1::Filter::GREATER_THAN:
        return c > 0;
    case v1::Filter::GREATER_THAN_OR_EQUAL:
        return c >= 0;
    default:
        return false;
    }
}

// Byte order of bounds: is `a` (as a low bound) above `b`?
bool lowAbove(const KeyBound &a, const KeyBound &b)
{
    return a.bytes > b.bytes || (a.bytes == b.bytes && !a.inclusive && b.inclusive);
}

// This mirrors lowAbove for high bounds: at the same bytes, an exclusive high is the lower one.
bool highBelow(const KeyBound &a, const KeyBound &b)
{
    return a.bytes < b.bytes || (a.bytes == b.bytes && !a.inclusive && b.inclusive);
}

// Empty when low passes high, or when both ends meet at one key and either end excludes it: [k, k]
// holds k, while [k, k) holds nothing.
bool isEmpty(const KeyInterval &i)
{
    return i.low.bytes > i.high.bytes
        || (i.low.bytes == i.high.bytes && !(i.low.inclusive && i.high.inclusive));
}

// Merges two ascending, disjoint lists in one pass, taking the higher low and the lower high of
// each pair; std::string comparison orders the bytes as unsigned. With keys shown as numbers, a =
// [1,5] and b = [3,4],[6,8] first give [3,4] and advance j. [1,5] against [6,8] then gives low 6
// and high 5, which is empty, so i advances and the result is [3,4].
std::vector<KeyInterval> intersect(
    const std::vector<KeyInterval> &a, const std::vector<KeyInterval> &b)
{
    std::vector<KeyInterval> out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        KeyInterval both {lowAbove(a[i].low, b[j].low) ? a[i].low : b[j].low,
            highBelow(a[i].high, b[j].high) ? a[i].high : b[j].high};
        if (!isEmpty(both))
            out.push_back(std::move(both));
        // Advance whichever ends first.
        if (highBelow(a[i].high, b[j].high))
            ++i;
        else
            ++j;
    }
    return out;
}

KeyInterval point(const v1::Value &value)
{
    std::string key = keys::encodeValue(value);
    return {{key, true}, {key, true}};
}

std::vector<KeyInterval> filterIntervals(const v1::Filter &filter)
{
    const v1::Value &operand = filter.value();
    if (filter.op() == v1::Filter::EQUAL)
        return {point(operand)};
    // Each element becomes a point interval; sorting by key and dropping equal keys makes the list
    // ascending and disjoint, as intersect needs, so [b, a, b] becomes [a], [b].
    if (filter.op() == v1::Filter::IN) {
        std::vector<KeyInterval> points;
        for (const auto &element : operand.array_value().values())
            points.push_back(point(element));
        std::sort(points.begin(), points.end(),
            [](const auto &x, const auto &y) { return x.low.bytes < y.low.bytes; });
        points.erase(std::unique(points.begin(), points.end(),
                         [](const auto &x, const auto &y) { return x.low.bytes == y.low.bytes; }),
            points.end());
        return points;
    }
    // A NaN operand yields no interval, so the range filter matches nothing, in line with
    // matchesFilter.
    if (keys::isNaN(operand))
        return {};
    // Range bounds stop at the edges of the operand's type class, so a less-than filter scans from
    // that class's low edge up to the operand, matching the type-order check in matchesFilter.
    const keys::ClassRange range = keys::classRange(operand);
    const std::string key = keys::encodeValue(operand);
    switch (filter.op()) {
    case v1::Filter::LESS_THAN:
        return {{{range.low, true}, {key, false}}};
    case v1::Filter::LESS_THAN_OR_EQUAL:
        return {{{range.low, true}, {key, true}}};
    case v1::Filter::GREATER_THAN:
        return {{{key, false}, {range.high, false}}};
    // GREATER_THAN_OR_EQUAL lands here. validateQuery rules out unspecified and unknown operators,
    // and planQuery never passes ARRAY_CONTAINS.
    default:
        return {{{key, true}, {range.high, false}}};
    }
}

// The query's one field is the first filter's field, or else the order's; it is null when the
// query has neither, so the query lists the whole collection.
const v1::FieldPath *queryField(const v1::Query &query)
{
    if (query.filters_size() > 0)
        return &query.filters(0).field();
    if (query.order_by().field().segments_size() > 0)
        return &query.order_by().field();
    return nullptr;
}

} // namespace

grpc::Status validateQuery(const v1::Query &query)
{
    if (auto status = checkCollectionPath(query.collection_path()); !status.ok())
        return status;
    // A limit of 0 passes; the field checks after this line apply only when the query names a
    // field.
    if (query.limit() < 0)
        return invalid("query limit must not be negative");
    const v1::FieldPath *field = queryField(query);
    if (!field)
        return Status::OK;
    if (field->segments_size() == 0)
        return invalid("query filter has an empty field path");
    for (const auto &segment : field->segments())
        if (segment.empty())
            return invalid("query field path \"" + fieldText(*field) + "\" has an empty segment");
    if (field->segments_size() > 1)
        return invalid("queries on nested fields are not supported (\"" + fieldText(*field)
            + "\"): filter and order on a top-level field");
    const auto oneField = [&](const v1::FieldPath &other) {
        return sameField(*field, other)
            ? Status::OK
            : invalid("all filters and the order of a query must name one field; got \""
                + fieldText(*field) + "\" and \"" + fieldText(other) + "\"");
    };
    for (const auto &filter : query.filters()) {
        if (auto status = oneField(filter.field()); !status.ok())
            return status;
        if (filter.op() == v1::Filter::OPERATOR_UNSPECIFIED
            || !v1::Filter::Operator_IsValid(filter.op()))
            return invalid("query filter on \"" + fieldText(*field) + "\" has no operator");
        // An IN operand must be an array, because matchesFilter and filterIntervals read its
        // elements.
        if (filter.op() == v1::Filter::IN && !filter.value().has_array_value())
            return invalid("an \"in\" filter needs an array of values");
        // Operands may not carry write markers; this also checks UTF-8, timestamp ranges and
        // nesting depth.
        if (auto status = validatePlainValue(filter.value(), "filter value"); !status.ok())
            return status;
    }
    if (query.order_by().field().segments_size() > 0)
        if (auto status = oneField(query.order_by().field()); !status.ok())
            return status;
    return Status::OK;
}

bool matchesQuery(const v1::Query &query, const v1::Document &document)
{
    const v1::FieldPath *field = queryField(query);
    if (!field)
        return true;
    // A document without the field never matches, even when the query has no filter and only
    // orders on that field.
    const v1::Value *value = values::lookup(document.fields(), *field);
    if (!value)
        return false;
    for (const auto &filter : query.filters())
        if (!matchesFilter(filter, *value))
            return false;
    return true;
}

std::string resultKey(const v1::Query &query, const v1::Document &document)
{
    std::string key;
    // The encoded order value comes first and the document id after it, so ties in the value fall
    // back to id order. A document lacking the order field gets the id alone, and without an order
    // the key is just the id.
    if (query.order_by().field().segments_size() > 0) {
        if (const v1::Value *value = values::lookup(document.fields(), query.order_by().field()))
            keys::appendValue(&key, *value);
    }
    key += values::documentId(document.path());
    return key;
}

bool resultBefore(const v1::Query &query, const std::string &a, const std::string &b)
{
    // Descending flips the comparison of whole keys, so ties also come in descending id order.
    return query.order_by().descending() ? b < a : a < b;
}

QueryPlan planQuery(const v1::Query &query)
{
    QueryPlan plan;
    plan.descending = query.order_by().descending();
    plan.limit = query.limit();
    const v1::FieldPath *field = queryField(query);
    if (!field)
        return plan;
    // validateQuery has already limited the field to a single segment.
    plan.field = field->segments(0);
    const bool ordered = query.order_by().field().segments_size() > 0;

    bool valueFilters = false;
    const v1::Filter *contains = nullptr;
    // Starts as one interval that each value filter narrows by intersection; with no value filter
    // it is not narrowed.
    std::vector<KeyInterval> intervals {{{std::string(), true}, {std::string(1, '\xff'), false}}};
    for (const auto &filter : query.filters()) {
        // ARRAY_CONTAINS filters do not narrow the value intervals. Only the first one is kept, to
        // drive an array-index scan; any others are left to matching.
        if (filter.op() == v1::Filter::ARRAY_CONTAINS) {
            if (!contains)
                contains = &filter;
            continue;
        }
        valueFilters = true;
        intervals = intersect(intervals, filterIntervals(filter));
    }

    // The array index is used only when there is no value filter; when both kinds are present, the
    // value index is scanned and the contains test is left to matchesQuery.
    if (!valueFilters && contains) {
        plan.source = QueryPlan::Source::ArrayIndex;
        plan.intervals = {point(contains->value())};
        plan.streamable = !ordered; // one element key holds its documents in id order
        return plan;
    }
    plan.source = QueryPlan::Source::ValueIndex;
    plan.intervals = std::move(intervals);
    // all_of is true on an empty list, so a plan whose intervals intersect to nothing counts as
    // streamable.
    const bool allPoints = std::all_of(plan.intervals.begin(), plan.intervals.end(),
        [](const KeyInterval &i) { return i.low.bytes == i.high.bytes; });
    // Without an order the result is in id order, which only a single key's scan gives.
    plan.streamable = ordered || (plan.intervals.size() <= 1 && allPoints);
    // With several points and no order, each point's scan comes in id order, so at most `limit`
    // documents from each can reach the result. IN [a, b, c] with limit 5 reads at most five per
    // key before the candidates are sorted and cut.
    if (!plan.streamable && allPoints)
        plan.perIntervalLimit = plan.limit;
    return plan;
}

} // namespace quorvina::server
