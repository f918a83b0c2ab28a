// Stored values: the index encoding orders them exactly as values::compare does, and encodings
// are self-delimiting.

#include "Checks.h"
#include "Init.h"

#include "server/common/Values.h"
#include "server/documents/Writes.h"
#include "server/storage/KeyEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace quorvina;

namespace {

// std::string::compare orders bytes as unsigned values, the same order a byte-keyed store uses.
int compareBytes(const std::string &a, const std::string &b)
{
    return fuzz::sign(a.compare(b));
}

bool isPrefix(const std::string &a, const std::string &b)
{
    // True only for a strict prefix. Equal strings are not prefixes of each other.
    return a.size() < b.size() && b.compare(0, a.size(), a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    v1::ArrayValue input;
    if (!input.ParseFromArray(data, static_cast<int>(size)))
        return 0;
    std::vector<const v1::Value *> values;
    std::vector<std::string> keys;
    for (const auto &value : input.values()) {
        // The cap of 16 values limits the pairwise loop below to at most 256 comparisons.
        if (values.size() >= 16)
            break;
        // Invalid values are skipped before either vector grows, so values[k] and keys[k] always
        // belong together.
        if (!server::validatePlainValue(value, "value").ok())
            continue;
        values.push_back(&value);
        keys.push_back(server::keys::encodeValue(value));
        FUZZ_CHECK(values::compare(value, value) == 0);
        // NaN values are left out of the class-range check.
        if (!server::keys::isNaN(value)) {
            const auto range = server::keys::classRange(value);
            // A value's key must fall within the half-open byte range [low, high) of its class.
            FUZZ_CHECK(range.low <= keys.back() && keys.back() < range.high);
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = 0; j < values.size(); ++j) {
            // The loops include i == j, so each value is also compared with itself here.
            const int c = fuzz::sign(values::compare(*values[i], *values[j]));
            FUZZ_CHECK(c == -fuzz::sign(values::compare(*values[j], *values[i])));
            // The byte order of the keys must equal values::compare for every pair.
            FUZZ_CHECK(c == compareBytes(keys[i], keys[j]));
            const int ti = values::typeOrder(*values[i]), tj = values::typeOrder(*values[j]);
            // When the two values have different type orders, the type order alone decides the
            // result.
            if (ti != tj)
                FUZZ_CHECK(c == (ti < tj ? -1 : 1));
            if (c != 0)
                FUZZ_CHECK(!isPrefix(keys[i], keys[j]));
        }
    }
    return 0;
}
