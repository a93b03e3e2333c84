#pragma once

// Errors and results of the base layer.
//
// An expected failure is a `Result<T>` holding a `base::Error`: a finished sentence a person can read
// ("The file could not be written: disk full."). Propagate with early returns. Unexpected failures
// are `base::Exception`s, turned into one short sentence where they surface.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace base {

/// A failure with a readable, finished sentence for the user.
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    bool operator==(const Error&) const = default;
};

/// An unexpected failure with a readable text; caught and turned into an `Error` where it surfaces.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~Exception() override;
};

/// Either a value or an `Error`.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T valueOr(T fallback) const { return ok() ? std::get<0>(data_) : std::move(fallback); }

    const Error& error() const { return std::get<1>(data_); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> data_;
};

/// Success or an `Error`, for operations with nothing to return.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

} // namespace base
