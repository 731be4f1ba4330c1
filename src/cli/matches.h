// What the parser matched: every argument's converted values by id, and the matched
// subcommand. The conversion into command records takes each value out once, by id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zelvane::cli {

/// The index of a value enum's word, in declaration order.
struct EnumIndex {
  uint8_t index = 0;
  bool operator==(const EnumIndex&) const = default;
};

/// One converted value. Counts, unsigned numbers and ports are all held as 64-bit values.
using Value = std::variant<bool, std::string, std::filesystem::path, uint64_t, double, EnumIndex>;

/// Why matches could not become a command record. Shown like a usage error (exit code 2).
struct ConversionError {
  enum class Kind : uint8_t { MissingSubcommand, InvalidSubcommand, MissingRequiredArgument };
  Kind kind = Kind::MissingRequiredArgument;
  std::string message;

  /// "a subcommand is required but one was not provided"
  static ConversionError missing_subcommand();
  /// "the subcommand '{}' wasn't recognized"
  static ConversionError invalid_subcommand(std::string_view name);
  /// "the following required argument was not provided: {}"
  static ConversionError missing_argument(std::string_view id);
};

class Matches {
 public:
  /// Registers argument `id` of the matched command, with no values yet.
  void define(std::string_view id);
  /// Appends a value of `id`, given on the command line (`given`) or from a default.
  void add(std::string_view id, Value value, bool given);
  /// Drops the values of `id`, as an overriding argument does.
  void clear(std::string_view id);
  /// True when `id` was given on the command line.
  bool given(std::string_view id) const;
  /// True when `id` holds at least one value (given or from a default).
  bool present(std::string_view id) const;

  /// Takes the single value of `id`, or none. Reading an undefined id or a value of another
  /// type is a defect of the program: it throws std::logic_error.
  template <typename T>
  std::optional<T> take_one(std::string_view id) {
    std::vector<Value> values = take_values(id);
    if (values.empty()) return std::nullopt;
    return typed<T>(id, std::move(values.front()));
  }

  /// Takes the single value of `id`; throws ConversionError when it has none.
  template <typename T>
  T take_required(std::string_view id) {
    std::optional<T> value = take_one<T>(id);
    if (!value) throw ConversionError::missing_argument(id);
    return std::move(*value);
  }

  /// Takes every value of `id`, in command-line order.
  template <typename T>
  std::vector<T> take_many(std::string_view id) {
    std::vector<T> out;
    for (Value& value : take_values(id))
      out.push_back(typed<T>(id, std::move(value)));
    return out;
  }

  /// Takes a flag: its value, and a ConversionError when it has none.
  bool take_flag(std::string_view id) { return take_required<bool>(id); }

  /// Sets the matched subcommand.
  void set_subcommand(std::string name, Matches matches);
  /// Takes the matched subcommand's name and matches, or none.
  std::optional<std::pair<std::string, Matches>> take_subcommand();
  /// The matched subcommand's name (empty: none).
  const std::string& subcommand_name() const { return subcommand_name_; }
  /// The matched subcommand's matches, or null.
  const Matches* subcommand_matches() const { return subcommand_.get(); }

 private:
  struct Entry {
    std::vector<Value> values;
    bool given = false;
  };

  std::vector<Value> take_values(std::string_view id);
  template <typename T>
  static T typed(std::string_view id, Value&& value) {
    if (T* held = std::get_if<T>(&value)) return std::move(*held);
    type_mismatch(id);
  }
  [[noreturn]] static void type_mismatch(std::string_view id);

  std::map<std::string, Entry, std::less<>> args_;
  std::string subcommand_name_;
  std::unique_ptr<Matches> subcommand_;
};

}  // namespace zelvane::cli
