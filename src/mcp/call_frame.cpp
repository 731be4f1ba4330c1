/*
 * Dispatches a tool call by name and turns its untyped JSON arguments into checked C++ values.
 * `call_tool` finds the name in a fixed table and calls that tool's arm, which pulls out its
 * arguments through the readers here. The readers rest on `argument`, which treats null like a
 * missing key, and then either convert the value or throw a refusal naming the key. Optional
 * readers return none for an absent argument, so defaults are mostly left to the arms. No state
 * changes between calls; the list of tool names is built once and then shared.
 */
#include "mcp/call_frame.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "base/text.h"
#include "base/utf8.h"
#include "json/write.h"
#include "mcp/arms.h"
#include "mcp/catalogue.h"

namespace zelvane::mcp {
namespace {

using Arm = json::Value (*)(const json::Value&, const CommandRunner&);

// Ties a tool's public name to the function that runs it. The name is a view and owns no text, so
// it has to point at something long-lived, as the string literals in the table do.
struct Tool {
  std::string_view name;
  Arm arm;
};

// Adding a tool means raising `kToolCount` and adding an entry both here and in
// `TOOL_ANNOTATIONS`, from which `tool_names` reads. Too many entries fail to compile, but too few
// compile and leave pairs with an empty name and a null arm. Order does not matter for dispatch,
// which goes by name.
constexpr std::array<Tool, kToolCount> kTools = {{
    {"analyze", arms::analyze},
    {"bridge", arms::bridge},
    {"refresh", arms::refresh},
    {"profile", arms::profile},
    {"go", arms::go},
    {"record", arms::record},
    {"build", arms::build},
    {"diff", arms::diff},
    {"bench", arms::bench},
    {"fuzz", arms::fuzz},
    {"enable", arms::enable},
    {"disable", arms::disable},
    {"report", arms::report},
    {"shadow", arms::shadow},
    {"map", arms::map},
    {"log", arms::log},
    {"gate", arms::gate},
    {"selftest", arms::selftest},
    {"app_record", arms::app_record},
    {"app_replay", arms::app_replay},
    {"app_drift", arms::app_drift},
    {"app_front_door", arms::app_front_door},
    {"app_wire", arms::app_wire},
    {"app_lift", arms::app_lift},
    {"obligations", arms::obligations},
    {"obligations_check", arms::obligations_check},
    {"obligations_fallbacks", arms::obligations_fallbacks},
    {"new", arms::new_app},
    {"spec_check", arms::spec_check},
    {"rules", arms::rules},
    {"package", arms::package},
}};

std::string shown(const json::Value& value) {
  return json::to_string(value);
}

// Gives the readers one wording, such as: `force` must be a boolean, not "yes". Being noreturn, it
// lets `enum_arg` end without a return and lets readers use the value straight after their type
// test.
[[noreturn]] void must_be(std::string_view key, std::string_view what, const json::Value& value) {
  bail("`{}` must be {}, not {}", key, what, shown(value));
}

// The enumeration value of `key` among `words` (index), refused with `message`.
std::optional<size_t> enum_arg(const json::Value& arguments, std::string_view key,
                               std::initializer_list<std::string_view> words,
                               std::string_view what) {
  // The result is a position in `words`, so callers depend on the order of the list they pass: for
  // "android" in {"host", "android"} it is 1. Reordering the words means changing the caller's
  // mapping as well.
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    size_t index = 0;
    for (const std::string_view word : words) {
      if (value->as_string() == word) return index;
      ++index;
    }
  }
  // Reached both by a string that matches no word and by a value that is not a string.
  must_be(key, what, *value);
}

std::string language_names_text() {
  std::vector<std::string_view> names;
  for (const Language language : kLanguages)
    names.push_back(language_name(language));
  return join(names, ", ");
}

// The language `value` names, or the reason it names none.
std::variant<Language, std::string> language_of(const json::Value& value) {
  // Two shapes name a language: a plain string, or an object with exactly one key whose value is
  // null, the key being the name. The size is tested before `begin()` is used, as an empty object
  // has no first entry. The view points into `value`, so it must not outlive it.
  std::optional<std::string_view> name;
  if (value.is_string()) {
    name = value.as_string();
  } else if (value.is_object() && value.as_object().size() == 1 &&
             value.as_object().begin()->second.is_null()) {
    name = value.as_object().begin()->first;
  } else if (!value.is_object()) {
    return std::string("expected a string or a map with one language name");
  }
  if (name) {
    for (const Language language : kLanguages)
      if (language_name(language) == *name) return language;
    // The reason is returned, not thrown, so that each caller can put its own wording in front.
    return fmt::format("unknown language `{}`, expected one of {}", *name, language_names_text());
  }
  // Left for objects of the wrong shape: empty, with two or more keys, or with one key whose value
  // is not null.
  return fmt::format("expected one of {}", language_names_text());
}

}  // namespace

std::span<const std::string_view> tool_names() {
  // Static because the returned span owns nothing and needs storage that outlives the call. The
  // lambda fills it on the first call, and later calls reuse it.
  static const std::array<std::string_view, kToolCount> names = [] {
    std::array<std::string_view, kToolCount> out{};
    for (size_t i = 0; i < kToolCount; ++i)
      out[i] = TOOL_ANNOTATIONS[i].name;
    return out;
  }();
  return names;
}

json::Value call_tool(std::string_view name, const json::Value& arguments,
                      const CommandRunner& run) {
  for (const Tool& tool : kTools)
    if (tool.name == name) return tool.arm(arguments, run);
  bail("unknown tool `{}`", name);
}

const json::Value* argument(const json::Value& arguments, std::string_view key) {
  const json::Value* value = arguments.find(key);
  // Folding null into nullptr here gives all the readers one idea of "absent". The pointer leads
  // into `arguments` and is valid only as long as that value is.
  return value == nullptr || value->is_null() ? nullptr : value;
}

// Builds the error without throwing it; callers write the `throw` themselves, and `command_arg`
// uses it for an empty list too.
Error missing_arg_error(std::string_view key) {
  return Error(fmt::format("missing `{}`", key));
}

// An empty string passes, since presence and type are all that is checked; an arm that cannot take
// an empty path has to test for it.
std::filesystem::path required_path_arg(const json::Value& arguments, std::string_view key) {
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) throw missing_arg_error(key);
  if (!value->is_string()) must_be(key, "a string", *value);
  return value->as_string();
}

std::string unit_arg(const json::Value& arguments) {
  return required_path_arg(arguments, "unit").string();
}

std::optional<std::filesystem::path> optional_path_arg(const json::Value& arguments,
                                                       std::string_view key) {
  std::optional<std::string> text = optional_string_arg(arguments, key);
  if (!text) return std::nullopt;
  return std::filesystem::path(std::move(*text));
}

std::optional<std::string> optional_string_arg(const json::Value& arguments, std::string_view key) {
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) must_be(key, "a string", *value);
  return value->as_string();
}

// Keeps none and an empty list apart for callers that care; `string_list_arg_or_empty` merges the
// two.
std::optional<std::vector<std::string>> string_list_arg(const json::Value& arguments,
                                                        std::string_view key) {
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  std::vector<std::string> out;
  if (value->is_array()) {
    for (const json::Value& element : value->as_array()) {
      // One wrong element refuses the whole list: `["a", 1]` does not yield `a`.
      if (!element.is_string()) bail("`{}` must be an array of strings", key);
      out.push_back(element.as_string());
    }
    return out;
  }
  bail("`{}` must be an array of strings", key);
}

std::vector<std::string> string_list_arg_or_empty(const json::Value& arguments,
                                                  std::string_view key) {
  return string_list_arg(arguments, key).value_or(std::vector<std::string>{});
}

std::optional<bool> bool_arg(const json::Value& arguments, std::string_view key) {
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_bool()) must_be(key, "a boolean", *value);
  return value->as_bool();
}

std::optional<uint64_t> non_negative_int_arg(const json::Value& arguments, std::string_view key) {
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  // Refuses -1 and 1.5 as well as text such as `"5"`; strings are not converted.
  if (!value->is_u64()) must_be(key, "a non-negative integer", *value);
  return value->as_u64();
}

std::optional<double> number_arg(const json::Value& arguments, std::string_view key) {
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) must_be(key, "a number", *value);
  return value->as_f64();
}

std::optional<uint16_t> port_arg(const json::Value& arguments, std::string_view key) {
  const json::Value* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_u64()) must_be(key, "a non-negative integer", *value);
  // Compared before the cast, which would wrap 65536 to 0. Port 0 itself is accepted.
  if (value->as_u64() > std::numeric_limits<uint16_t>::max())
    bail("`{}` must be at most {}", key, std::numeric_limits<uint16_t>::max());
  return static_cast<uint16_t>(value->as_u64());
}

std::optional<uint64_t> timeout_arg(const json::Value& arguments) {
  const json::Value* value = argument(arguments, "timeout");
  if (value == nullptr) return std::nullopt;
  // Anything else is refused, with the message chosen by kind: 0 and -5 are whole numbers but too
  // small, while 1.5 and `"10"` are not whole numbers at all.
  if (value->is_u64() && value->as_u64() >= 1) return value->as_u64();
  if (value->is_integer()) bail("`timeout` must be at least 1 second, not {}", shown(*value));
  bail("`timeout` must be a whole number of seconds, not {}", shown(*value));
}

TargetProfile profile_arg(const json::Value& arguments) {
  const std::optional<size_t> index =
      enum_arg(arguments, "profile", {"host", "android"}, "\"host\" or \"android\"");
  // An empty optional does not equal 1, so an absent `profile` and "host" both give Host. Arms
  // therefore cannot tell whether the profile was spelled out.
  return index == 1 ? TargetProfile::Android : TargetProfile::Host;
}

Allocator allocator_arg(const json::Value& arguments) {
  const std::optional<size_t> index = enum_arg(arguments, "allocator", {"mimalloc", "rusty_alloc"},
                                               "\"mimalloc\" or \"rusty_alloc\"");
  // As with the profile, absent and the first word share one result, here Mimalloc.
  return index == 1 ? Allocator::RustyAlloc : Allocator::Mimalloc;
}

std::optional<EndState> end_state_arg(const json::Value& arguments) {
  const std::optional<size_t> index =
      enum_arg(arguments, "end_state", {"replace", "bindings", "scaffold"},
               "\"replace\", \"bindings\" or \"scaffold\"");
  if (!index) return std::nullopt;
  // Has to stay in the order of the words above: "bindings" gives index 1 and so
  // `EndState::Bindings`. The index comes from a list of three, so it stays within the array.
  constexpr std::array<EndState, 3> kStates = {EndState::Replace, EndState::Bindings,
                                               EndState::Scaffold};
  return kStates[*index];
}

std::optional<CaseSelection> keep_arg(const json::Value& arguments) {
  const std::optional<size_t> index =
      enum_arg(arguments, "keep", {"mismatches", "all"}, "\"mismatches\" or \"all\"");
  // Checked before `*index` is read; the caller gets none, not a default selection.
  if (!index) return std::nullopt;
  return *index == 0 ? CaseSelection::Mismatches : CaseSelection::All;
}

std::optional<Language> language_arg(const json::Value& arguments) {
  const json::Value* value = argument(arguments, "lang");
  if (value == nullptr) return std::nullopt;
  std::variant<Language, std::string> language = language_of(*value);
  // The variant holds either a language or a reason. The refusal leaves the function, so the
  // `std::get` below finds a language.
  if (const auto* reason = std::get_if<std::string>(&language))
    bail("`lang` must be a language name, not {}: {}", shown(*value), *reason);
  return std::get<Language>(language);
}

std::vector<Language> language_list_arg(const json::Value& arguments) {
  std::vector<Language> out;
  for (const std::string& name : string_list_arg_or_empty(arguments, "lang")) {
    // Names are wrapped as JSON strings to share the lookup with `language_arg`. The one-key
    // object form it allows is not accepted here, because `string_list_arg` has already refused
    // non-string elements. Order and duplicates are kept.
    std::variant<Language, std::string> language = language_of(json::Value(name));
    if (const auto* reason = std::get_if<std::string>(&language))
      bail("`lang` must be language names: {}", *reason);
    out.push_back(std::get<Language>(language));
  }
  return out;
}

json::Value path_to_json_string(const std::filesystem::path& path) {
  // A file name on a POSIX system may hold arbitrary bytes, while JSON text has to be valid
  // Unicode, so a bad path is refused instead of altered.
  if (!is_valid_utf8(path.native())) bail("path contains invalid UTF-8 characters");
  return path.string();
}

json::Value optional_string_to_json(const std::optional<std::string>& text) {
  // An empty string is still a text and comes out as `""`, not as null.
  if (!text) return nullptr;
  return *text;
}

}  // namespace zelvane::mcp
