#pragma once

#include "platform/cloud/Error.h"

#include <QString>
#include <QStringList>

namespace quorvina::cloud {

// A field inside a document: "roles.<uid>" is the segments ["roles", "<uid>"]. Use
// fromSegments for keys that themselves contain dots.
class FieldPath {
public:
    FieldPath() = default;
    static FieldPath fromDotted(const QString &dotted);
    static FieldPath fromSegments(const QStringList &segments);

    const QStringList &segments() const { return segments_; }
    QString toString() const { return segments_.join(QLatin1Char('.')); }
    // At least one segment and at most 20, every one non-empty, at most 1500 bytes in all.
    bool isValid() const;

    friend bool operator==(const FieldPath &, const FieldPath &) = default;

private:
    QStringList segments_;
};

namespace paths {

// A path segment is non-empty, at most 1500 bytes, has no "/", is not "." or "..", and has no
// control characters.
bool isValidSegment(const QString &segment);

// Splits "a/b/c" and checks each segment; `error` says which segment is wrong.
bool parse(const QString &path, QStringList *segments, Error *error);

// How many characters a generated id has: 21 of 62 give 125 bits, enough that an id (a group's
// is its invitation) cannot be guessed.
inline constexpr int kGeneratedIdLength = 21;

// kGeneratedIdLength random alphanumerics from the system's CSPRNG.
QString generateId();

Error invalidPath(const QString &path, const QString &why);

} // namespace paths

} // namespace quorvina::cloud
