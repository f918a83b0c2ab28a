#include "platform/cloud/Paths.h"

#include "server/common/PathLimits.h"

#include <QRandomGenerator>

namespace quorvina::cloud {

namespace {
// The server's limits, checked here as well so that such a path fails before any call starts.
// A field path of N segments nests N maps in the stored document.
constexpr qsizetype kMaxFieldSegments = server::kMaxNestingDepth;
constexpr qsizetype kMaxFieldPathBytes = qsizetype(server::kMaxFieldPathBytes);
constexpr qsizetype kMaxSegmentBytes = qsizetype(server::kMaxSegmentBytes);

bool overByteLimit(const QString &text, qsizetype maxBytes)
{
    // UTF-8 takes at most three bytes per UTF-16 unit: most text needs no encoding to tell.
    return text.size() * 3 > maxBytes && text.toUtf8().size() > maxBytes;
}
} // namespace

FieldPath FieldPath::fromDotted(const QString &dotted)
{
    FieldPath path;
    path.segments_ = dotted.split(QLatin1Char('.'));
    return path;
}

FieldPath FieldPath::fromSegments(const QStringList &segments)
{
    FieldPath path;
    path.segments_ = segments;
    return path;
}

bool FieldPath::isValid() const
{
    if (segments_.isEmpty() || segments_.size() > kMaxFieldSegments)
        return false;
    for (const QString &s : segments_)
        if (s.isEmpty())
            return false;
    return !overByteLimit(toString(), kMaxFieldPathBytes);
}

namespace paths {

namespace {
// Empty when the segment is valid; otherwise why not.
QString segmentProblem(const QString &segment)
{
    if (segment.isEmpty())
        return QStringLiteral("empty segment");
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        return QStringLiteral("\".\" and \"..\" are not segments");
    if (overByteLimit(segment, kMaxSegmentBytes))
        return QStringLiteral("a segment is longer than %1 bytes").arg(kMaxSegmentBytes);
    for (const QChar c : segment) {
        if (c == QLatin1Char('/'))
            return QStringLiteral("a segment cannot contain \"/\"");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("control character in a segment");
    }
    return {};
}
} // namespace

bool isValidSegment(const QString &segment)
{
    return segmentProblem(segment).isEmpty();
}

Error invalidPath(const QString &path, const QString &why)
{
    // The path may come from another user: keep control characters out of descriptions and logs.
    QString shown;
    for (const QChar c : path)
        shown += c.category() == QChar::Other_Control
            ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
            : QString(c);
    return Error::make(
        Error::Code::InvalidArgument, QStringLiteral("invalid path \"%1\": %2").arg(shown, why));
}

bool parse(const QString &path, QStringList *segments, Error *error)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        const QString problem = segmentProblem(part);
        if (!problem.isEmpty()) {
            if (error)
                *error = invalidPath(path, problem);
            return false;
        }
    }
    if (segments)
        *segments = parts;
    return true;
}

QString generateId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr quint32 alphabetSize = sizeof(alphabet) - 1;
    // Rejection keeps every character uniform: 4 * 62 = 248 of the 256 byte values are used.
    constexpr quint32 usable = 256 / alphabetSize * alphabetSize;
    QString id;
    id.reserve(kGeneratedIdLength);
    QRandomGenerator *rng = QRandomGenerator::system();
    while (id.size() < kGeneratedIdLength) {
        quint32 word = rng->generate();
        for (int i = 0; i < 4 && id.size() < kGeneratedIdLength; ++i, word >>= 8) {
            if ((word & 0xff) < usable)
                id += QLatin1Char(alphabet[(word & 0xff) % alphabetSize]);
        }
    }
    return id;
}

} // namespace paths

} // namespace quorvina::cloud
