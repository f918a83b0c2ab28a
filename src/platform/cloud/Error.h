#pragma once

#include <QString>

namespace quorvina::cloud {

// The outcome of a database operation; code Ok means success. Nothing in this API throws.
struct Error {
    // Same numbering as gRPC status codes, so the mapping is one-to-one.
    enum class Code {
        Ok = 0,
        Cancelled = 1,
        Unknown = 2,
        InvalidArgument = 3,
        DeadlineExceeded = 4,
        NotFound = 5,
        AlreadyExists = 6,
        PermissionDenied = 7,
        ResourceExhausted = 8,
        FailedPrecondition = 9,
        Aborted = 10,
        OutOfRange = 11,
        Unimplemented = 12,
        Internal = 13,
        Unavailable = 14,
        DataLoss = 15,
        Unauthenticated = 16,
    };

    Code code = Code::Ok;
    QString description;

    bool ok() const { return code == Code::Ok; }
    explicit operator bool() const { return !ok(); } // true when there is an error

    static Error none() { return {}; }
    static Error make(Code code, const QString &description) { return Error {code, description}; }

    // "NotFound", "Unavailable", ...: for logs and diagnostics, not for people.
    static QString codeName(Code code);
    QString toString() const;

    friend bool operator==(const Error &, const Error &) = default;
};

} // namespace quorvina::cloud
