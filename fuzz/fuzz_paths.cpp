// Any string as a document or collection path, and as UTF-8.

#include "Checks.h"
#include "Init.h"

#include "server/common/Values.h"
#include "server/documents/Paths.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace quorvina;

namespace {

// RFC 3629 written out plainly, to compare the server's decoder against.
bool referenceUtf8(std::string_view s)
{
    // Walks the string one UTF-8 sequence per step and returns false at the first bad one; an
    // empty string is valid. For example, "\xc3\xa9" has lead byte 0xc3, which is in 0xc2..0xdf,
    // and a continuation byte 0xa9 (0xa9 & 0xc0 == 0x80), so i moves by 2 and the loop ends.
    size_t i = 0;
    while (i < s.size()) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
        // Checks the bounds first, so a sequence cut off at the end of the string fails instead of
        // reading past it.
        const auto tail = [&](size_t k) { return k < s.size() && (b(k) & 0xc0) == 0x80; };
        const unsigned char c = b(i);
        if (c <= 0x7f) {
            i += 1;
        } else if (c >= 0xc2 && c <= 0xdf && tail(i + 1)) {
            i += 2;
        } else if (c == 0xe0 && i + 1 < s.size() && b(i + 1) >= 0xa0 && b(i + 1) <= 0xbf
            && tail(i + 2)) {
            i += 3;
        } else if (((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef) && tail(i + 1)
            && tail(i + 2)) {
            i += 3;
        } else if (c == 0xed && i + 1 < s.size() && b(i + 1) >= 0x80 && b(i + 1) <= 0x9f
            && tail(i + 2)) {
            i += 3;
        } else if (c == 0xf0 && i + 1 < s.size() && b(i + 1) >= 0x90 && b(i + 1) <= 0xbf
            && tail(i + 2) && tail(i + 3)) {
            i += 4;
        } else if (c >= 0xf1 && c <= 0xf3 && tail(i + 1) && tail(i + 2) && tail(i + 3)) {
            i += 4;
        } else if (c == 0xf4 && i + 1 < s.size() && b(i + 1) >= 0x80 && b(i + 1) <= 0x8f
            && tail(i + 2) && tail(i + 3)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view path(reinterpret_cast<const char *>(data), size);
    // The server's decoder must agree with the reference on every input, valid or not.
    FUZZ_CHECK(server::isValidUtf8(path) == referenceUtf8(path));

    server::ParsedPath parsed;
    const bool ok = server::parsePath(path, &parsed).ok();
    if (ok) {
        // A path that parses is always valid UTF-8.
        FUZZ_CHECK(server::isValidUtf8(path));
        std::string joined;
        for (const auto segment : parsed.segments) {
            FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
            FUZZ_CHECK(segment.size() <= server::kMaxSegmentBytes);
            FUZZ_CHECK(segment.find('/') == std::string_view::npos);
            for (const char c : segment)
                FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
            joined += (joined.empty() ? "" : "/") + std::string(segment);
        }
        // The segments are non-empty, contain no '/', and join back to the input. So an accepted
        // path never has a leading slash, a trailing slash or "//".
        FUZZ_CHECK(joined == path);
    }
    // The two checks split the parsed paths between them: each parsed path is either a document or
    // a collection, and an unparsed path is neither.
    const bool document = ok && parsed.isDocument();
    FUZZ_CHECK(server::checkDocumentPath(path).ok() == document);
    FUZZ_CHECK(server::checkCollectionPath(path).ok() == (ok && !parsed.isDocument()));
    if (document) {
        // For example, "rooms/r1" gives parent "rooms" and id "r1", and "rooms" + "/" + "r1"
        // rebuilds the path.
        const std::string_view parent = server::parentOf(path);
        const std::string_view id = values::documentId(path);
        FUZZ_CHECK(server::checkCollectionPath(parent).ok());
        FUZZ_CHECK(id == parsed.segments.back());
        FUZZ_CHECK(std::string(parent) + "/" + std::string(id) == path);
    }
    return 0;
}
