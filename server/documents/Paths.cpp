/*
 * Splits slash-separated paths into segments and checks each segment, using a strict UTF-8 decoder
 * that isValidUtf8 also exposes. parsePath splits the path and calls checkSegment on each piece.
 * checkDocumentPath and checkCollectionPath then decide by segment count: an even, non-zero count
 * is a document. Every failure is an INVALID_ARGUMENT status whose message names the problem.
 */
#include "server/documents/Paths.h"

#include <cstdint>

namespace quorvina::server {

namespace {

// Decodes one code point at `i`; returns false on malformed input.
bool nextCodePoint(std::string_view s, size_t *i, char32_t *cp)
{
    // Bytes are read as unsigned so the lead-byte ranges compare correctly; both callers loop only
    // while *i is below s.size(), so the first read is in bounds.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(*i);
    int length;
    char32_t value;
    if (b0 < 0x80) {
        *cp = b0;
        *i += 1;
        return true;
    } else if (b0 >= 0xc2 && b0 <= 0xdf) {
        length = 2;
        value = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        length = 3;
        value = b0 & 0x0f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        length = 4;
        value = b0 & 0x07;
    } else {
        return false;
    }
    // A sequence cut off by the end of the input counts as malformed rather than being read past
    // the end.
    if (*i + length > s.size())
        return false;
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(*i + k);
        if ((b & 0xc0) != 0x80)
            return false;
        value = (value << 6) | (b & 0x3f);
    }
    // Indexed by sequence length, each entry is the smallest code point that needs that many
    // bytes, so E0 80 80, a three-byte spelling of U+0000, fails here.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return false;
    *cp = value;
    *i += length;
    return true;
}

grpc::Status invalid(std::string message)
{
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, std::move(message));
}

grpc::Status checkSegment(std::string_view path, std::string_view segment)
{
    // Empty segments come from a leading, trailing or doubled slash, such as "rooms//m1".
    if (segment.empty())
        return invalid("invalid path \"" + std::string(path) + "\": empty segment");
    if (segment.size() > kMaxSegmentBytes)
        return invalid("invalid path: a segment is longer than " + std::to_string(kMaxSegmentBytes)
            + " bytes");
    if (segment == "." || segment == "..")
        return invalid("invalid path \"" + std::string(path) + "\": segment \""
            + std::string(segment) + "\" is not allowed");
    size_t i = 0;
    while (i < segment.size()) {
        char32_t cp;
        if (!nextCodePoint(segment, &i, &cp))
            return invalid("invalid path: not valid UTF-8");
        // C0 controls, DEL and the C1 range U+0080..U+009F are refused; every other well-formed
        // code point passes.
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f))
            return invalid("invalid path: segment contains a control character");
    }
    return grpc::Status::OK;
}

} // namespace

// Uses the same decoder as the segment check and stops at the first malformed sequence; empty text
// is valid.
bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    char32_t cp;
    while (i < text.size())
        if (!nextCodePoint(text, &i, &cp))
            return false;
    return true;
}

grpc::Status parsePath(std::string_view path, ParsedPath *parsed)
{
    // On failure, `parsed` keeps the segments accepted before the bad one; the segments are views
    // into `path`, so `path` must outlive `parsed`.
    parsed->segments.clear();
    if (path.empty())
        return invalid("invalid path: empty");
    size_t start = 0;
    while (true) {
        // For "rooms/r1": the slash at 5 gives "rooms" and start becomes 6; no further slash is
        // found, so "r1" runs to the end and the loop stops with two segments.
        const size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (auto status = checkSegment(path, segment); !status.ok())
            return status;
        parsed->segments.push_back(segment);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return grpc::Status::OK;
}

// An even segment count names a document: "rooms/r1" passes, while "rooms" and "rooms/r1/messages"
// are collections and fail.
grpc::Status checkDocumentPath(std::string_view path)
{
    ParsedPath parsed;
    if (auto status = parsePath(path, &parsed); !status.ok())
        return status;
    if (!parsed.isDocument())
        return invalid(
            "\"" + std::string(path) + "\" is a collection path where a document path is needed");
    return grpc::Status::OK;
}

grpc::Status checkCollectionPath(std::string_view path)
{
    ParsedPath parsed;
    if (auto status = parsePath(path, &parsed); !status.ok())
        return status;
    if (parsed.isDocument())
        return invalid(
            "\"" + std::string(path) + "\" is a document path where a collection path is needed");
    return grpc::Status::OK;
}

std::string_view parentOf(std::string_view documentPath)
{
    // Cuts at the last slash, so "rooms/r1" gives "rooms"; a path without a slash gives an empty
    // view, and the result is a view into the argument.
    const size_t slash = documentPath.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : documentPath.substr(0, slash);
}

} // namespace quorvina::server
