// A member of a per-language table row that every row must give: it has no default, so a row
// that leaves it out does not compile (designated initialisers would otherwise fill it with an
// empty value), and a function member refuses a null pointer.
#pragma once

#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace zelvane {

template <typename T>
class Required {
 public:
  /// From the value itself, or anything that converts to it (a function, a lambda without
  /// captures); never from a null pointer.
  template <typename U>
  requires std::convertible_to<U, T> &&
      (!std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t>)constexpr Required(U&& value)
      : value_(std::forward<U>(value)) {}  // NOLINT
  Required(std::nullptr_t) = delete;

  constexpr const T& get() const { return value_; }
  constexpr operator const T&() const { return value_; }  // NOLINT

  /// Calls a function member.
  template <typename... Args>
  decltype(auto) operator()(Args&&... args) const {
    return value_(std::forward<Args>(args)...);
  }

 private:
  T value_;
};

}  // namespace zelvane
