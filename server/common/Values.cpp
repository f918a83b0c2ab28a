/*
 * Implements the value order shared with the client: typeOrder() ranks kinds, compare() dispatches
 * on the rank to a typed comparison and recurses into arrays and maps, and compareDocuments() uses
 * lookup() and documentId() to order query results. Integers and doubles compare exactly, even
 * where a double cannot hold the integer.
 */
#include "server/common/Values.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvina::values {

int typeOrder(const v1::Value &v)
{
    switch (v.kind_case()) {
    case v1::Value::kNullValue:
    case v1::Value::KIND_NOT_SET:
        return 0;
    case v1::Value::kBooleanValue:
        return 1;
    case v1::Value::kIntegerValue:
    case v1::Value::kDoubleValue:
        return 2;
    case v1::Value::kTimestampValue:
        return 3;
    case v1::Value::kStringValue:
        return 4;
    case v1::Value::kBytesValue:
        return 5;
    case v1::Value::kArrayValue:
        return 6;
    case v1::Value::kMapValue:
        return 7;
    default:
        return 8; // markers never reach storage; rank them last so the order stays total
    }
}

namespace {

// Needs only operator<, so it serves bools, integers, sizes and doubles alike.
template <typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const v1::Value &a, const v1::Value &b)
{
    // Two integers compare exactly, with no conversion to double.
    if (a.has_integer_value() && b.has_integer_value())
        return threeWay(a.integer_value(), b.integer_value());
    const bool aDouble = a.has_double_value(), bDouble = b.has_double_value();
    const double x = aDouble ? a.double_value() : static_cast<double>(a.integer_value());
    const double y = bDouble ? b.double_value() : static_cast<double>(b.integer_value());
    const bool xNan = std::isnan(x), yNan = std::isnan(y);
    // A NaN gives false, which sorts below true, so NaN precedes every number and two NaNs are
    // equal.
    if (xNan || yNan)
        return threeWay(!xNan, !yNan);
    if (x != y)
        return x < y ? -1 : 1;
    // Equal as doubles; an integer beyond 2^53 may still differ from the double it rounds to.
    if (aDouble != bDouble) {
        const std::int64_t i = aDouble ? b.integer_value() : a.integer_value();
        const double d = aDouble ? x : y;
        // A double at or above 2^63 lies above every int64 (the int rounded up to it).
        if (d >= 9.2233720368547758e18)
            return aDouble ? 1 : -1;
        // d equals a converted int64 and lies below 2^63, so this cast is in range.
        const auto di = static_cast<std::int64_t>(d);
        const int c = threeWay(i, di);
        // The sign flips when a is the double, keeping the result as a against b.
        return aDouble ? -c : c;
    }
    return 0;
}

int compareBytes(std::string_view a, std::string_view b)
{
    const int c = a.compare(b); // std::string compares as unsigned char: UTF-8 code-point order
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Map fields are sorted here before pairwise comparison; the views point into m and live only as
// long as it.
std::vector<std::string_view> sortedKeys(const v1::MapValue &m)
{
    std::vector<std::string_view> keys;
    keys.reserve(m.fields_size());
    for (const auto &entry : m.fields())
        keys.emplace_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

int compare(const v1::Value &a, const v1::Value &b)
{
    const int ra = typeOrder(a), rb = typeOrder(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    // Null and an unset value are equal.
    case 0:
        return 0;
    case 1:
        return threeWay(a.boolean_value(), b.boolean_value());
    case 2:
        return compareNumbers(a, b);
    case 3: {
        const int c = threeWay(a.timestamp_value().seconds(), b.timestamp_value().seconds());
        // Seconds decide first; nanos break ties.
        return c ? c : threeWay(a.timestamp_value().nanos(), b.timestamp_value().nanos());
    }
    case 4:
        return compareBytes(a.string_value(), b.string_value());
    case 5:
        return compareBytes(a.bytes_value(), b.bytes_value());
    case 6: {
        const auto &x = a.array_value().values(), &y = b.array_value().values();
        const int n = std::min(x.size(), y.size());
        for (int i = 0; i < n; ++i)
            if (const int c = compare(x[i], y[i]))
                return c;
        // Equal prefixes put the shorter first, e.g. [1] before [1, 2].
        return threeWay(x.size(), y.size());
    }
    case 7: {
        const auto &x = a.map_value(), &y = b.map_value();
        const auto kx = sortedKeys(x), ky = sortedKeys(y);
        const size_t n = std::min(kx.size(), ky.size());
        for (size_t i = 0; i < n; ++i) {
            // Keys decide before values, e.g. {a: 9} precedes {b: 0} because "a" < "b".
            if (const int c = compareBytes(kx[i], ky[i]))
                return c;
            if (const int c
                = compare(x.fields().at(std::string(kx[i])), y.fields().at(std::string(ky[i]))))
                return c;
        }
        return threeWay(kx.size(), ky.size());
    }
    // Markers (rank 8) all compare equal to each other.
    default:
        return 0;
    }
}

bool equal(const v1::Value &a, const v1::Value &b)
{
    return compare(a, b) == 0;
}

// Every segment but the last must name a map; path a.b where a is 5 gives nullptr, and so does an
// empty path, as found stays null.
const v1::Value *lookup(const v1::MapValue &fields, const v1::FieldPath &path)
{
    const v1::MapValue *current = &fields;
    const v1::Value *found = nullptr;
    for (int i = 0; i < path.segments_size(); ++i) {
        if (!current)
            return nullptr;
        const auto it = current->fields().find(path.segments(i));
        if (it == current->fields().end())
            return nullptr;
        found = &it->second;
        current = found->has_map_value() ? &found->map_value() : nullptr;
    }
    return found;
}

// A path without '/' is returned whole.
std::string_view documentId(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int compareDocuments(const v1::OrderBy &order, const v1::Document &a, const v1::Document &b)
{
    int c = 0;
    // With no order field only the ids decide.
    if (order.field().segments_size() > 0) {
        const v1::Value *x = lookup(a.fields(), order.field());
        const v1::Value *y = lookup(b.fields(), order.field());
        if (x && y)
            c = compare(*x, *y);
        else
            c = threeWay(x != nullptr, y != nullptr);
    }
    if (c == 0)
        c = compareBytes(documentId(a.path()), documentId(b.path()));
    // Descending negates the id tie-break as well as the field order.
    return order.descending() ? -c : c;
}

} // namespace quorvina::values
