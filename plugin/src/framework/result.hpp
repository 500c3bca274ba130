// Failures are values: a fallible operation answers a Result<T, E>, which
// holds its value or its error. The error is an Error (a message that is
// shown or logged) unless the operation has an error type of its own, such as
// a channel's TryRecvError, the audio thread's ProcessError (static text, so
// failing never allocates) or the engine wrapper's BrindlewickError.
//
//   Result<Preset> read_preset(Reader& in);
//
//   auto preset = read_preset(in);
//   if (!preset) return std::move(preset).error(); // hand the error on
//   use(*preset);
//
// Status (Result<void>) is success or an Error. Reading the value of a failed
// result, or the error of a successful one, is a programming error
// (std::bad_variant_access, or an empty optional).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vremo_plugin {

struct Error {
    std::string message;
};

template <class T, class E = Error> class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

  private:
    std::variant<T, E> v_;
};

template <class E> class [[nodiscard]] Result<void, E> {
  public:
    Result() noexcept = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    const E& error() const& { return error_.value(); }
    E&& error() && { return std::move(error_).value(); }

  private:
    std::optional<E> error_;
};

using Status = Result<void>;

} // namespace vremo_plugin
