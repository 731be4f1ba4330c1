/*
 * Implements the JSON value and its insertion-ordered object: checked access, equality,
 * descriptions for errors, and key sorting. Object lookups share one linear scan over the member
 * vector, and insertions search before they append, which keeps keys unique. Typed accessors test
 * the kind first and throw through a helper whose text comes from `describe`; `describe` in turn
 * must call just the accessor that fits the kind it switched on, or the two would recurse.
 * Equality of values and of objects call each other for nested data.
 */
#include "json/value.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/error.h"
#include "base/numbers.h"
#include "json/write.h"

namespace zelvane::json {
namespace {

// Kept unsigned so that comparing it with a stored UInt converts nothing to a signed type.
constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Objects with more members than this compare through a hash map of keys when their orders
// differ.
constexpr std::size_t kLinearCompareLimit = 32;

[[noreturn]] void invalid_type(const Value& value, std::string_view expected) {
  bail("invalid type: {}, expected {}", describe(value), expected);
}

// The return type follows the constness of `members`, so one template serves both `find`
// overloads. The `front()` call sits inside decltype and is not evaluated, so an empty vector
// simply gives nullptr.
template <typename Members>
auto find_member(Members& members, std::string_view key) -> decltype(&members.front().second) {
  for (auto& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

}  // namespace

// Entry's parts are mutable, which lets std::move take them out of the const elements of an
// initializer_list. Members given as a=1, b=2, a=3 end up as a=3, b=2.
Object::Object(std::initializer_list<Entry> entries) {
  members_.reserve(entries.size());
  for (const Entry& entry : entries)
    insert_or_assign(std::move(entry.key), std::move(entry.value));
}

const Value* Object::find(std::string_view key) const {
  return find_member(members_, key);
}

Value* Object::find(std::string_view key) {
  return find_member(members_, key);
}

const Value& Object::at(std::string_view key) const {
  if (const Value* value = find(key)) return *value;
  bail("missing field `{}`", key);
}

Value& Object::at(std::string_view key) {
  if (Value* value = find(key)) return *value;
  bail("missing field `{}`", key);
}

Value& Object::operator[](std::string_view key) {
  if (Value* value = find(key)) return *value;
  // Appending can reallocate the vector, so references and iterators to members taken earlier may
  // no longer be valid after a new key is added.
  return members_.emplace_back(std::string(key), Value()).second;
}

Value& Object::insert_or_assign(std::string key, Value value) {
  if (Value* existing = find(key)) return *existing = std::move(value);
  return members_.emplace_back(std::move(key), std::move(value)).second;
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      // Later members shift down one place, so pointers to them now refer to a different member or
      // past the end.
      members_.erase(it);
      return true;
    }
  }
  return false;
}

bool operator==(const Object& a, const Object& b) {
  // With equal sizes and unique keys, finding each member of `a` in `b` proves that `b` holds no
  // others, so one direction is enough.
  if (a.size() != b.size()) return false;
  // Objects are most often compared with the same key order: walk both while the keys agree.
  std::size_t same = 0;
  while (same < a.size() && a.members_[same].first == b.members_[same].first) {
    // A key occurs once in each object, so different values under the same key settle the result
    // without a search.
    if (a.members_[same].second != b.members_[same].second) return false;
    ++same;
  }
  if (same == a.size()) return true;
  // Only members after the shared prefix count: two objects of 100 that agree on the first 70 keys
  // leave 30 and are scanned, while with no shared prefix all 100 go through the map.
  if (a.size() - same <= kLinearCompareLimit) {
    for (std::size_t i = same; i < a.size(); ++i) {
      const Value* other = find_member(b.members_, a.members_[i].first);
      if (other == nullptr || *other != a.members_[i].second) return false;
    }
    return true;
  }
  // Keys and values are borrowed from `b`, not copied, so this map must not outlive it.
  std::unordered_map<std::string_view, const Value*> others;
  others.reserve(b.size() - same);
  for (std::size_t i = same; i < b.size(); ++i) {
    others.emplace(b.members_[i].first, &b.members_[i].second);
  }
  for (std::size_t i = same; i < a.size(); ++i) {
    const auto other = others.find(a.members_[i].first);
    if (other == others.end() || *other->second != a.members_[i].second) return false;
  }
  return true;
}

Value::Value(double x) noexcept {
  // When the test fails, `data_` keeps its default first alternative, which is null.
  if (std::isfinite(x)) data_.emplace<double>(x);
}

bool Value::is_i64() const noexcept {
  // The kind is tested before std::get, which would otherwise throw inside a noexcept function.
  return kind() == Kind::Int || (kind() == Kind::UInt && std::get<std::uint64_t>(data_) <= kI64Max);
}

bool Value::is_u64() const noexcept {
  return kind() == Kind::UInt || (kind() == Kind::Int && std::get<std::int64_t>(data_) >= 0);
}

bool Value::as_bool() const {
  if (!is_bool()) invalid_type(*this, "a boolean");
  return std::get<bool>(data_);
}

std::int64_t Value::as_i64() const {
  if (kind() == Kind::Int) return std::get<std::int64_t>(data_);
  if (kind() != Kind::UInt) invalid_type(*this, "i64");
  const std::uint64_t n = std::get<std::uint64_t>(data_);
  // 9223372036854775807 passes and 9223372036854775808 throws. The message says "invalid value"
  // because the kind is right and only the range is wrong.
  if (n > kI64Max) bail("invalid value: integer `{}`, expected i64", n);
  return static_cast<std::int64_t>(n);
}

std::uint64_t Value::as_u64() const {
  if (kind() == Kind::UInt) return std::get<std::uint64_t>(data_);
  if (kind() != Kind::Int) invalid_type(*this, "u64");
  const std::int64_t n = std::get<std::int64_t>(data_);
  if (n < 0) bail("invalid value: integer `{}`, expected u64", n);
  return static_cast<std::uint64_t>(n);
}

double Value::as_f64() const {
  switch (kind()) {
    case Kind::Float:
      return std::get<double>(data_);
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(data_));
    case Kind::UInt:
      // Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(std::get<std::uint64_t>(data_));
    default:
      invalid_type(*this, "f64");
  }
}

const std::string& Value::as_string() const {
  if (!is_string()) invalid_type(*this, "a string");
  return std::get<std::string>(data_);
}

std::string& Value::as_string() {
  if (!is_string()) invalid_type(*this, "a string");
  return std::get<std::string>(data_);
}

const Array& Value::as_array() const {
  if (!is_array()) invalid_type(*this, "a sequence");
  return std::get<Array>(data_);
}

Array& Value::as_array() {
  if (!is_array()) invalid_type(*this, "a sequence");
  return std::get<Array>(data_);
}

const Object& Value::as_object() const {
  if (!is_object()) invalid_type(*this, "a map");
  return std::get<Object>(data_);
}

Object& Value::as_object() {
  if (!is_object()) invalid_type(*this, "a map");
  return std::get<Object>(data_);
}

const Value* Value::find(std::string_view key) const {
  return is_object() ? std::get<Object>(data_).find(key) : nullptr;
}

Value* Value::find(std::string_view key) {
  return is_object() ? std::get<Object>(data_).find(key) : nullptr;
}

Value& Value::operator[](std::string_view key) {
  if (is_null()) data_.emplace<Object>();
  return as_object()[key];
}

bool operator==(const Value& a, const Value& b) {
  const Kind ka = a.kind();
  const Kind kb = b.kind();
  if (ka != kb) {
    // Integers compare by value whichever way they are stored.
    if (ka == Kind::Int && kb == Kind::UInt) return b == a;
    // The opposite pairing swaps its operands to arrive here. The sign test must precede the cast,
    // since -1 cast to uint64_t is 18446744073709551615 and would equal that UInt.
    if (ka == Kind::UInt && kb == Kind::Int) {
      const std::int64_t n = std::get<std::int64_t>(b.data_);
      return n >= 0 && static_cast<std::uint64_t>(n) == std::get<std::uint64_t>(a.data_);
    }
    return false;
  }
  return a.data_ == b.data_;
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      return "unit value";
    case Kind::Bool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      return fmt::format("integer `{}`", value.as_i64());
    case Kind::UInt:
      return fmt::format("integer `{}`", value.as_u64());
    case Kind::Float: {
      std::string text = display_f64(value.as_f64());
      // Keeps a whole float distinct from an integer in messages: 1.0 is described with `1.0`, not
      // `1`.
      if (text.find('.') == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case Kind::String:
      return "string " + quote(value.as_string());
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return {};
}

Value text_list(const std::vector<std::string>& items) {
  Array array;
  array.reserve(items.size());
  for (const std::string& item : items)
    array.emplace_back(item);
  return Value(std::move(array));
}

Value sort_keys(Value value) {
  // Pointers into the tree of `value` still to be visited. Sorting a child replaces that child's
  // own members and moves none of its siblings, so the other pointers stay valid.
  std::vector<Value*> pending{&value};
  while (!pending.empty()) {
    Value* current = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (Value& element : current->as_array())
        pending.push_back(&element);
    } else if (current->is_object()) {
      Object& object = current->as_object();
      std::vector<Member> members;
      members.reserve(object.size());
      for (Member& member : object)
        members.emplace_back(std::move(member.first), std::move(member.second));
      // std::string compares bytes as unsigned, so "Z" sorts before "a", and ASCII before
      // multi-byte UTF-8.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      Object sorted;
      sorted.reserve(members.size());
      for (Member& member : members)
        sorted.insert_or_assign(std::move(member.first), std::move(member.second));
      // Must come before the children are pushed: until here `object` holds moved-from members,
      // and this assignment replaces the storage that pointers to them would refer to.
      object = std::move(sorted);
      for (Member& member : object)
        pending.push_back(&member.second);
    }
  }
  return value;
}

}  // namespace zelvane::json
