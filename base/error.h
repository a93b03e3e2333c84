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
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_data) : std::move(fallback); }

    const Error& error() const { return std::get<1>(m_data); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> m_data;
};

/// Success or an `Error`, for operations with nothing to return.
template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

using Status = Result<void>;

} // namespace base
