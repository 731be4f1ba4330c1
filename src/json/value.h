// The JSON value of the system: null, booleans, signed and unsigned integers, floats, strings,
// arrays, and objects whose keys keep the order they were added in.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zelvane::json {

class Value;

/// One key of an object with its value.
using Member = std::pair<std::string, Value>;

/// A JSON array.
using Array = std::vector<Value>;

namespace detail {
class Parser;
}

/// A JSON object: its members in insertion order, each key at most once. Lookups compare keys
/// one by one, which suits the objects documents and reports hold; keep large dictionaries in a
/// hash map of their own.
class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  /// One member of an initializer list (defined below Value).
  struct Entry;

  Object() = default;
  /// The members in the order given, e.g. `Object{{"schema", id}, {"count", 3}}`; a key given
  /// twice keeps its first place and takes the later value.
  Object(std::initializer_list<Entry> entries);

  bool empty() const noexcept { return members_.empty(); }
  std::size_t size() const noexcept { return members_.size(); }
  void reserve(std::size_t count) { members_.reserve(count); }

  /// The members in order. Keys must not be changed through these iterators.
  iterator begin() noexcept { return members_.begin(); }
  iterator end() noexcept { return members_.end(); }
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator end() const noexcept { return members_.end(); }

  /// The value under `key`, or nullptr when there is none.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  /// True when `key` is present.
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  /// The value under `key`; throws Error "missing field `<key>`" when there is none.
  const Value& at(std::string_view key) const;
  Value& at(std::string_view key);
  /// The value under `key`; a missing key is appended last with a null value.
  Value& operator[](std::string_view key);
  /// Sets `key` to `value`: an existing key keeps its place, a new one goes last. Returns the
  /// stored value.
  Value& insert_or_assign(std::string key, Value value);
  /// Removes `key`, keeping the order of the others. Returns whether it was present.
  bool erase(std::string_view key);

  /// Same keys with equal values, in any order (maps compare so in the Rust JSON library).
  friend bool operator==(const Object& a, const Object& b);

 private:
  friend class detail::Parser;
  // Takes members whose keys are known to be distinct.
  struct Distinct {};
  Object(Distinct, std::vector<Member> members) : members_(std::move(members)) {}

  std::vector<Member> members_;
};

/// What a value holds. Non-negative integers read from text are UInt, negative ones Int.
enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                  !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

/// A JSON value. Integers and floats are distinct (`1` differs from `1.0`); an Int and a UInt
/// of the same mathematical value are equal. Moving is cheap; copying copies the whole tree.
/// Copying, comparing, writing and destroying recurse into nested values: values read from
/// text nest less than kMaxDepth deep, and code that builds values from other input must bound
/// their depth likewise.
class Value {
 public:
  /// Null.
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : data_(std::in_place_type<bool>, b) {}
  template <Integer T>
  Value(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      data_.emplace<std::int64_t>(n);
    } else {
      data_.emplace<std::uint64_t>(n);
    }
  }
  /// A float (a `float` is widened); NaN and the infinities, which JSON cannot hold, become
  /// null as in the Rust JSON library.
  Value(double x) noexcept;
  Value(const char* text) : data_(std::in_place_type<std::string>, text) {}
  Value(std::string_view text) : data_(std::in_place_type<std::string>, text) {}
  Value(std::string text) noexcept : data_(std::in_place_type<std::string>, std::move(text)) {}
  Value(Array array) noexcept : data_(std::in_place_type<Array>, std::move(array)) {}
  Value(Object object) noexcept : data_(std::in_place_type<Object>, std::move(object)) {}
  // Any other pointer would silently become a boolean.
  template <typename T>
  Value(const T*) = delete;

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  /// An Int or a UInt.
  bool is_integer() const noexcept { return kind() == Kind::Int || kind() == Kind::UInt; }
  /// An integer that fits an int64.
  bool is_i64() const noexcept;
  /// An integer that fits a uint64.
  bool is_u64() const noexcept;
  bool is_float() const noexcept { return kind() == Kind::Float; }
  /// An integer or a float.
  bool is_number() const noexcept { return is_integer() || is_float(); }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Typed access. Each throws Error "invalid type: <what this is>, expected <what was asked>"
  // (e.g. "invalid type: string \"a\", expected u64") when the value does not fit.
  bool as_bool() const;
  /// An integer that fits an int64.
  std::int64_t as_i64() const;
  /// An integer that fits a uint64.
  std::uint64_t as_u64() const;
  /// A float, or an integer converted to the nearest double.
  double as_f64() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  /// The value under `key` when this is an object holding it, else nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  /// The value under `key` of this object, appended as null when missing; a null value first
  /// becomes an empty object. Throws Error when this is neither null nor an object.
  Value& operator[](std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:
  // The alternatives are in the order of Kind.
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      data_;
};

/// Both parts are moved out of the list when the object is built, so a large value placed in
/// an initializer list with std::move is not copied.
struct Object::Entry {
  mutable std::string key;
  mutable Value value;
};

/// Describes `value` as the Rust data model's "unexpected" part of a type error: "unit value",
/// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const Value& value);

/// An array of the texts, in their order.
Value text_list(const std::vector<std::string>& items);

/// A copy of `value` with the members of every object sorted by key (byte order). Walks the
/// value without recursion.
Value sort_keys(Value value);

}  // namespace zelvane::json
