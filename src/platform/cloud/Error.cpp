/*
 * Turns error codes into names for logs and diagnostics. codeName names each enumerator, and a
 * value outside the enum, cast from a number, falls through to a numbered form. toString appends
 * the description after the name when there is one.
 */
#include "platform/cloud/Error.h"

namespace quorvina::cloud {

QString Error::codeName(Code code)
{
    switch (code) {
    case Code::Ok:
        return QStringLiteral("Ok");
    case Code::Cancelled:
        return QStringLiteral("Cancelled");
    case Code::Unknown:
        return QStringLiteral("Unknown");
    case Code::InvalidArgument:
        return QStringLiteral("InvalidArgument");
    case Code::DeadlineExceeded:
        return QStringLiteral("DeadlineExceeded");
    case Code::NotFound:
        return QStringLiteral("NotFound");
    case Code::AlreadyExists:
        return QStringLiteral("AlreadyExists");
    case Code::PermissionDenied:
        return QStringLiteral("PermissionDenied");
    case Code::ResourceExhausted:
        return QStringLiteral("ResourceExhausted");
    case Code::FailedPrecondition:
        return QStringLiteral("FailedPrecondition");
    case Code::Aborted:
        return QStringLiteral("Aborted");
    case Code::OutOfRange:
        return QStringLiteral("OutOfRange");
    case Code::Unimplemented:
        return QStringLiteral("Unimplemented");
    case Code::Internal:
        return QStringLiteral("Internal");
    case Code::Unavailable:
        return QStringLiteral("Unavailable");
    case Code::DataLoss:
        return QStringLiteral("DataLoss");
    case Code::Unauthenticated:
        return QStringLiteral("Unauthenticated");
    }
    // Reached only by a value that no case matched, for example static_cast<Code>(42), which gives
    // "Code(42)".
    return QStringLiteral("Code(%1)").arg(static_cast<int>(code));
}

QString Error::toString() const
{
    // A success shows only "Ok", even when a description was set.
    if (ok())
        return codeName(code);
    // NotFound with the description "no such document" gives "NotFound: no such document"; an
    // empty description gives just "NotFound".
    return description.isEmpty() ? codeName(code)
                                 : codeName(code) + QStringLiteral(": ") + description;
}

} // namespace quorvina::cloud
