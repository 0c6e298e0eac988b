#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velkaro {

// What kind of failure happened, where a caller must react differently to it;
// everything else is a plain Failure carrying its one-line description.
enum class ErrorCode {
    Failure,
    AlreadyExists,  // the target of a create or move is taken
    NotFound,
    IsLink,            // a symbolic link (or reparse point) stands where a file was expected
    Changed,           // the entry is no longer the file that was opened and checked
    Busy,              // another process holds what was asked for; it may be free later
    CloudPlaceholder,  // a file whose content is elsewhere: reading it would download it
};

struct Error {
    ErrorCode code = ErrorCode::Failure;
    std::string message;  // one line, the system's own description (never empty)
};

inline Error make_error(std::string message, ErrorCode code = ErrorCode::Failure)
{
    return Error{code, std::move(message)};
}

// A value or the error that prevented it: how every module hands failures on.
template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace velkaro
