#pragma once

#include "platform/cloud/Error.h"

#include <optional>
#include <utility>

namespace quorvina::cloud {

// A value or the error that prevented it.
template <typename T> class Result {
public:
    Result(T value) : value_(std::move(value)) { }
    Result(Error error) : error_(std::move(error))
    {
        if (error_.ok())
            error_ = Error::make(Error::Code::Unknown, QStringLiteral("no value and no error"));
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T &value() const { return *value_; }
    const T &operator*() const { return *value_; }
    const T *operator->() const { return &*value_; }

    // Error::none() when ok().
    const Error &error() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

} // namespace quorvina::cloud
