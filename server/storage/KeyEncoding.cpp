/*
 * Encodes values into byte strings whose memcmp order matches value order, so stored values can
 * serve as sortable keys. Each value starts with a one-byte tag; numbers of both kinds share one
 * sign-exponent-fraction form, so equal integers and doubles encode alike. Strings, bytes, arrays
 * and maps carry their own terminators, and classRange gives the tag span of a whole type class
 * for range scans.
 */
#include "server/storage/KeyEncoding.h"

#include "server/common/Values.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvina::server::keys {

namespace {

// Tags in the order of values::typeOrder; inside numbers, in numeric order.
enum Tag : unsigned char {
    End = 0x00, // closes an array or a map
    KeyMark = 0x01, // opens a map key, above End so a shorter map sorts first
    Null = 0x05,
    False = 0x10,
    True = 0x11,
    // Every number, NaN included, has a tag in 0x20..0x25, so integers and doubles interleave
    // purely by value.
    NaN = 0x20,
    NegativeInfinity = 0x21,
    Negative = 0x22,
    Zero = 0x23,
    Positive = 0x24,
    PositiveInfinity = 0x25,
    NumberEnd = 0x26,
    Timestamp = 0x30,
    String = 0x40,
    Bytes = 0x50,
    Array = 0x60,
    Map = 0x70,
};

// Writes the low `bytes` bytes of v most significant first, so a byte-wise comparison matches
// numeric order.
void appendBigEndian(std::string *out, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// 0x00 becomes 0x00 0xff and the end is 0x00 0x01, so a prefix sorts before its extensions.
void appendEscaped(std::string *out, std::string_view bytes)
{
    // Example: "a" becomes 61 00 01 and "a\0" becomes 61 00 ff 00 01; since 01 < ff, "a" sorts
    // first, and "ab" (61 62 00 01) sorts after "a" because 62 > 00.
    for (const char c : bytes) {
        out->push_back(c);
        if (c == '\0')
            out->push_back('\xff');
    }
    out->push_back('\0');
    out->push_back('\x01');
}

// A finite non-zero magnitude as 1.fraction * 2^exponent; exponent spans -1074 .. 63.
void appendMagnitude(std::string *out, bool negative, int exponent, std::uint64_t fraction)
{
    // Adding 1100 keeps the whole exponent span, 26 .. 1163, non-negative and inside two bytes.
    std::uint64_t e = static_cast<std::uint64_t>(exponent + 1100);
    // Inverting makes larger magnitudes sort lower: -1 gives exponent 0xFBB3 and -2 gives 0xFBB2,
    // so -2 comes first.
    if (negative) {
        e = ~e & 0xffff;
        fraction = ~fraction;
    }
    out->push_back(static_cast<char>(negative ? Negative : Positive));
    appendBigEndian(out, e, 2);
    appendBigEndian(out, fraction, 8);
}

// Left-aligns the bits below the leading one of `magnitude` (whose leading bit is at `top`).
std::uint64_t fractionBits(std::uint64_t magnitude, int top)
{
    // Magnitude 1 has no bits below its leading one, and a 64-bit shift would be undefined, hence
    // the zero case.
    return top == 0 ? 0 : magnitude << (64 - top);
}

void appendInteger(std::string *out, std::int64_t v)
{
    if (v == 0) {
        out->push_back(static_cast<char>(Zero));
        return;
    }
    const bool negative = v < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN valid, with magnitude 2^63 and top 63.
    const std::uint64_t magnitude
        = negative ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    const int top = 63 - std::countl_zero(magnitude);
    appendMagnitude(out, negative, top, fractionBits(magnitude, top));
}

void appendDouble(std::string *out, double d)
{
    if (std::isnan(d)) {
        out->push_back(static_cast<char>(NaN));
        return;
    }
    if (std::isinf(d)) {
        out->push_back(static_cast<char>(d < 0 ? NegativeInfinity : PositiveInfinity));
        return;
    }
    if (d == 0) {
        out->push_back(static_cast<char>(Zero));
        return;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    const bool negative = bits >> 63;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    if (biased != 0) {
        // The 52 stored bits are left-aligned to match fractionBits: 3.0 (exponent 1, mantissa bit
        // 51) and integer 3 (top 1, fraction 3 << 63) both yield exponent 1 and fraction
        // 0x8000000000000000.
        appendMagnitude(out, negative, biased - 1023, mantissa << 12);
        return;
    }
    // A subnormal is mantissa * 2^-1074, so its leading bit at `top` gives exponent top - 1074,
    // which ranges from -1074 to -1023.
    const int top = 63 - std::countl_zero(mantissa); // subnormal: 0.mantissa * 2^-1022
    appendMagnitude(out, negative, top - 1074, fractionBits(mantissa, top));
}

} // namespace

void appendValue(std::string *out, const v1::Value &value)
{
    switch (value.kind_case()) {
    case v1::Value::kBooleanValue:
        out->push_back(static_cast<char>(value.boolean_value() ? True : False));
        return;
    case v1::Value::kIntegerValue:
        appendInteger(out, value.integer_value());
        return;
    case v1::Value::kDoubleValue:
        appendDouble(out, value.double_value());
        return;
    case v1::Value::kTimestampValue: {
        const auto &t = value.timestamp_value();
        out->push_back(static_cast<char>(Timestamp));
        // Flipping the sign bit makes signed seconds and nanos order correctly as unsigned
        // big-endian bytes.
        appendBigEndian(out, static_cast<std::uint64_t>(t.seconds()) ^ (std::uint64_t(1) << 63), 8);
        appendBigEndian(out, static_cast<std::uint32_t>(t.nanos()) ^ (std::uint32_t(1) << 31), 4);
        return;
    }
    case v1::Value::kStringValue:
        out->push_back(static_cast<char>(String));
        appendEscaped(out, value.string_value());
        return;
    case v1::Value::kBytesValue:
        out->push_back(static_cast<char>(Bytes));
        appendEscaped(out, value.bytes_value());
        return;
    case v1::Value::kArrayValue:
        out->push_back(static_cast<char>(Array));
        for (const auto &element : value.array_value().values())
            appendValue(out, element);
        out->push_back(static_cast<char>(End));
        return;
    case v1::Value::kMapValue: {
        out->push_back(static_cast<char>(Map));
        // Sorting the keys makes equal maps encode identically whatever order the protobuf map
        // iterates in.
        std::vector<const std::string *> keys;
        keys.reserve(value.map_value().fields_size());
        for (const auto &entry : value.map_value().fields())
            keys.push_back(&entry.first);
        std::sort(keys.begin(), keys.end(), [](auto *a, auto *b) { return *a < *b; });
        for (const std::string *key : keys) {
            // A key mark (0x01) compares above End (0x00), so a map that is a prefix of another
            // sorts first.
            out->push_back(static_cast<char>(KeyMark));
            appendEscaped(out, *key);
            appendValue(out, value.map_value().fields().at(*key));
        }
        out->push_back(static_cast<char>(End));
        return;
    }
    default: // null, and markers, which validation keeps out of storage and queries
        out->push_back(static_cast<char>(Null));
        return;
    }
}

std::string encodeValue(const v1::Value &value)
{
    std::string out;
    appendValue(&out, value);
    return out;
}

bool isNaN(const v1::Value &value)
{
    return value.has_double_value() && std::isnan(value.double_value());
}

ClassRange classRange(const v1::Value &sample)
{
    auto range = [](unsigned char low, unsigned char high) {
        return ClassRange {
            std::string(1, static_cast<char>(low)), std::string(1, static_cast<char>(high))};
    };
    // Each range spans one tag class; because ranges are half-open, high is the tag just past the
    // class.
    switch (values::typeOrder(sample)) {
    case 0:
        return range(Null, Null + 1);
    case 1:
        return range(False, True + 1);
    case 2:
        // Starting at NegativeInfinity leaves NaN (0x20) out, and NumberEnd bounds the positive
        // side.
        return range(NegativeInfinity, NumberEnd);
    case 3:
        return range(Timestamp, Timestamp + 1);
    case 4:
        return range(String, String + 1);
    case 5:
        return range(Bytes, Bytes + 1);
    case 6:
        return range(Array, Array + 1);
    default:
        return range(Map, Map + 1);
    }
}

} // namespace quorvina::server::keys
