#include "app_cases/traps.h"

#include <algorithm>
#include <set>

#include "app_cases/case_inputs.h"
#include "app_cases/input_selection.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"

namespace zelvane::app_record {

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A first argument such as "build" or "add-user": a command word, not a value.
bool is_subcommand_word(std::string_view arg) {
  return !arg.empty() && is_ascii_letter(arg.front()) &&
         std::ranges::all_of(arg.substr(1), [](char c) {
           return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_';
         });
}

// Whether `text` reads as a signed 128-bit integer: an optional sign, ASCII digits only.
bool reads_as_i128(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, is_ascii_digit)) return false;
  std::size_t first = text.find_first_not_of('0');
  std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
  std::string_view limit = negative ? "170141183460469231731687303715884105728"
                                    : "170141183460469231731687303715884105727";
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

// The components of a path text as a path compares them: "//" and inner "." parts do not count,
// a leading "." does.
std::vector<std::string_view> path_components(std::string_view text) {
  std::vector<std::string_view> parts;
  if (text.starts_with('/')) parts.push_back("/");
  bool first = true;
  for (std::string_view part : split_on(text, '/')) {
    if (part.empty()) continue;
    if (part == "." && !(first && parts.empty())) {
      first = false;
      continue;
    }
    first = false;
    parts.push_back(part);
  }
  return parts;
}

bool names_input_file(const model::Input& example, std::string_view arg) {
  std::vector<std::string_view> wanted = path_components(arg);
  return std::ranges::any_of(
      example.files, [&](const auto& file) { return path_components(file.first) == wanted; });
}

std::span<const std::string_view> argument_traps(const model::Input& example, std::size_t i) {
  static constexpr std::array<std::string_view, 1> kMissingFile = {kMissingFileTrap};
  const std::string& arg = example.args[i];
  if (i == 0 && is_subcommand_word(arg)) return {};
  bool is_float = try_parse_f64(arg).has_value();
  if (!is_float && arg.starts_with('-')) return {};
  if (reads_as_i128(arg)) return kIntegerTraps;
  if (is_float && arg.find_first_of(".eE") != std::string::npos) return kFloatTraps;
  if (names_input_file(example, arg)) return kMissingFile;
  return kTextTraps;
}

bool is_json_container(const std::string& text) {
  if (!is_valid_utf8(text)) return false;
  try {
    json::Value value = json::parse(text);
    return value.is_array() || value.is_object();
  } catch (const std::exception&) {
    return false;
  }
}

// The candidates of one example: its groups interleaved round-robin.
std::vector<model::Input> example_candidates(const model::Input& example) {
  std::vector<std::vector<model::Input>> groups;
  for (std::size_t i = 0; i < example.args.size(); ++i) {
    std::vector<model::Input> group = trap_variants(example, i, argument_traps(example, i));
    if (!group.empty()) groups.push_back(std::move(group));
  }
  if (example.stdin) {
    std::span<const std::string_view> values = kStdinTextTraps;
    if (is_json_container(*example.stdin)) values = kStdinJsonTraps;
    std::vector<model::Input> group;
    for (std::string_view value : values) {
      model::Input copy = example;
      copy.stdin = std::string(value);
      group.push_back(std::move(copy));
    }
    groups.push_back(std::move(group));
  }
  return interleave_groups(std::move(groups));
}

}  // namespace

TrapInputs trap_inputs(std::span<const model::Input> examples) {
  std::set<std::string> seen;
  std::vector<std::vector<model::Input>> lists;
  for (const model::Input& example : examples) {
    seen.insert(input_key(example));
    lists.push_back(example_candidates(example));
  }
  Selected<model::Input> selected =
      select_new_inputs<model::Input>({}, std::move(lists), std::move(seen), kMaxTrapInputs,
                                      [](const model::Input& input) { return input_key(input); });
  return {std::move(selected.kept), selected.dropped};
}

std::vector<model::Input> trap_variants(const model::Input& base, std::size_t index,
                                        std::span<const std::string_view> values) {
  std::vector<model::Input> variants;
  for (std::string_view value : values) {
    if (value == base.args[index]) continue;
    model::Input copy = base;
    copy.args[index] = std::string(value);
    variants.push_back(std::move(copy));
  }
  return variants;
}

}  // namespace zelvane::app_record
