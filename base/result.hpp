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
// result, or the error of a successful one, is a programming error and throws
// std::bad_variant_access.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vremo_plugin {

struct Error {
    std::string message;
};

namespace detail {

// A value or an error in a std::variant.
template <class T, class E> class VariantResultStorage {
  public:
    VariantResultStorage(std::in_place_index_t<0>, T value) : v_(std::in_place_index<0>, std::move(value)) {}
    VariantResultStorage(std::in_place_index_t<1>, E error) : v_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const noexcept { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    E& error() { return std::get<1>(v_); }
    const E& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, E> v_;
};

// The same for a trivially copyable value and error (the audio thread's
// results, once per frame): a union, which the compiler passes and returns in
// registers.
template <class T, class E> class TrivialResultStorage {
  public:
    TrivialResultStorage(std::in_place_index_t<0>, T value) noexcept : value_(value), ok_(true) {}
    TrivialResultStorage(std::in_place_index_t<1>, E error) noexcept : error_(error), ok_(false) {}
    bool ok() const noexcept { return ok_; }
    T& value() { return ok_ ? value_ : fail<T>(); }
    const T& value() const { return ok_ ? value_ : fail<T>(); }
    E& error() { return !ok_ ? error_ : fail<E>(); }
    const E& error() const { return !ok_ ? error_ : fail<E>(); }

  private:
    template <class U> [[noreturn]] static U& fail() { throw std::bad_variant_access(); }
    union {
        T value_;
        E error_;
    };
    bool ok_;
};

template <class T, class E>
using ResultStorage = std::conditional_t<std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<E>,
                                         TrivialResultStorage<T, E>, VariantResultStorage<T, E>>;

} // namespace detail

template <class T, class E = Error> class [[nodiscard]] Result {
  public:
    Result(T value) : s_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : s_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return s_.ok(); }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return s_.value(); }
    T&& value() && { return std::move(s_.value()); }
    const T& value() const& { return s_.value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& { return s_.error(); }
    E&& error() && { return std::move(s_.error()); }

  private:
    detail::ResultStorage<T, E> s_;
};

template <class E> class [[nodiscard]] Result<void, E> {
  public:
    Result() noexcept = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    const E& error() const& { return checked(); }
    E&& error() && { return std::move(checked()); }

  private:
    const E& checked() const {
        if (!error_) throw std::bad_variant_access();
        return *error_;
    }
    E& checked() {
        if (!error_) throw std::bad_variant_access();
        return *error_;
    }
    std::optional<E> error_;
};

using Status = Result<void>;

} // namespace vremo_plugin
