/*
 * Reads the list of accepted differences and applies it to a diff outcome. Each line is parsed and
 * checked on reading, so later steps can rely on an entry being either exact, with `args` and
 * `actual`, or a class entry with `when`. `known_diff_matches` decides coverage by that form, and
 * `apply_known_diffs_to_outcome` uses it to move covered cases from failed to passed and to report
 * entries that covered nothing. The remaining functions turn entries and cases into summaries and
 * labels.
 */
#include "recording/known_diffs.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/file_io.h"

namespace zelvane::recording {

namespace fs = std::filesystem;

namespace {

// The UTF-8 byte order mark that some editors put at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lives as long as the program, so `member_or_null` can return a reference to it; a missing member
// thereby compares equal to an explicit null.
const json::Value kNull;

const json::Value& member_or_null(const json::Value& object, std::string_view key) {
  const json::Value* found = object.find(key);
  return found != nullptr ? *found : kNull;
}

const json::Value& member_or_null(const json::Object& object, std::string_view key) {
  const json::Value* found = object.find(key);
  return found != nullptr ? *found : kNull;
}

// Accepts one of two forms and throws on the first rule broken. `when` is tested first because it
// decides whether `args` and `actual` are required or forbidden; a `reason` that is not blank is
// needed in both forms.
KnownDiff check_entry(json::Value value, const std::string& where) {
  const auto has = [&](std::string_view key) { return value.find(key) != nullptr; };
  if (has("when")) {
    if (!has("fn")) bail("{}: an entry needs `fn`", where);
    const json::Value& when = *value.find("when");
    if (!when.is_string() || when.as_string() != kIntBeyondI64)
      bail("{}: `when` can only be \"int-beyond-i64\"", where);
    if (has("args") || has("actual"))
      bail("{}: an entry with `when` covers a class of inputs: drop its `args` and `actual`",
           where);
  } else {
    for (const std::string_view key : {"fn", "args", "actual"})
      if (!has(key)) bail("{}: an entry needs `{}`", where, key);
  }
  const json::Value* reason = value.find("reason");
  if (reason == nullptr || !reason->is_string() || trim(reason->as_string()).empty())
    bail("{}: an entry needs a `reason`: why the port is meant to differ here", where);
  return KnownDiff{std::move(value.as_object())};
}

// An integer text outside the signed 64-bit range: an optional "-" and ASCII digits only.
bool is_int_text_beyond_i64(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Leading zeros go, so that length can stand for magnitude: "0009" becomes "9". The last digit
  // stays, which keeps "0" from becoming empty.
  while (text.size() > 1 && text.front() == '0')
    text.remove_prefix(1);
  // The negative range reaches one further: -9223372036854775808 still fits, while the same digits
  // without the sign do not. At equal length, comparing the digits as text gives their numeric
  // order.
  const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  if (text.size() != limit.size()) return text.size() > limit.size();
  return text > limit;
}

// The `when` rule on a failing case's recorded value.
bool expected_has_big_int(const json::Value& expected) {
  std::vector<const json::Value*> pending = {&expected};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (const json::Value& item : current->as_array())
        pending.push_back(&item);
    } else if (current->is_object()) {
      // An integer marker is judged as a whole here, before its members are walked one by one.
      if (current->find("$int") != nullptr) {
        if (value_has_int_beyond_i64(*current)) return true;
        continue;
      }
      // The exclusions hold for the recorded object itself and for objects reached through arrays.
      // Every other member is searched to its full depth, so a key named `stdout` inside a
      // returned value still counts.
      for (const json::Member& member : current->as_object()) {
        // What the call printed and how it changed its arguments are not the recorded value.
        if (member.first == "stdout" || member.first == "args_after" ||
            member.first == "kwargs_after")
          continue;
        if (value_has_int_beyond_i64(member.second)) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<KnownDiff> read_known_diffs(const fs::path& crate_dir) {
  const fs::path path = crate_dir / kKnownDiffsFile;
  const std::optional<std::string> bytes = paths::try_read_file(path);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  std::string_view text = *bytes;
  // Left in place, the mark would become part of the first line and keep it from being read as
  // JSON or as a comment.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  std::vector<KnownDiff> entries;
  size_t number = 0;
  for (const std::string_view raw : split_on(text, '\n')) {
    // Counted before blank and comment lines are skipped, so that messages give the line's real
    // place in the file.
    ++number;
    const std::string_view line = trim(raw);
    if (line.empty() || line.starts_with("//")) continue;
    const std::string where = fmt::format("{}:{}", display_path(path), number);
    json::Value value = with_context([&] { return json::parse(line); },
                                     [&] { return fmt::format("{}: not JSON", where); });
    entries.push_back(check_entry(std::move(value), where));
  }
  return entries;
}

// Walks the value with its own stack instead of recursion, so deep nesting does not use up the
// call stack. The order of visits is irrelevant, since one hit is enough.
bool value_has_int_beyond_i64(const json::Value& value) {
  std::vector<const json::Value*> pending = {&value};
  while (!pending.empty()) {
    const json::Value* current = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (const json::Value& item : current->as_array())
        pending.push_back(&item);
    } else if (current->is_object()) {
      const json::Object& object = current->as_object();
      // Only an object whose sole member is `$int` is a marker; with other members beside it, it
      // is searched like an ordinary object.
      if (object.size() == 1 && object.begin()->first == "$int") {
        const json::Value& digits = object.begin()->second;
        if (digits.is_string() && is_int_text_beyond_i64(digits.as_string())) return true;
        continue;
      }
      for (const json::Member& member : object)
        pending.push_back(&member.second);
    }
  }
  return false;
}

// A class entry looks at what was recorded, in `expected`, and ignores the arguments. An exact
// entry needs the same `args` and the same `actual`, so it stops covering the case once the port
// gives a different wrong result.
bool known_diff_matches(const KnownDiff& entry, const json::Value& failing) {
  if (member_or_null(entry.entry, "fn") != member_or_null(failing, "fn")) return false;
  if (entry.entry.contains("when"))
    return expected_has_big_int(member_or_null(failing, "expected"));
  return member_or_null(entry.entry, "args") == member_or_null(failing, "args") &&
         member_or_null(entry.entry, "actual") == member_or_null(failing, "actual");
}

DiffOutcome apply_known_diffs_to_outcome(DiffOutcome outcome,
                                         const std::vector<KnownDiff>& entries) {
  if (entries.empty()) return outcome;
  std::vector<bool> used(entries.size(), false);
  std::vector<json::Value> kept;
  std::uint64_t accepted = 0;
  for (json::Value& failing : outcome.mismatches) {
    bool covered = false;
    // The loop goes on after a match, so that every entry covering the case is marked used;
    // stopping early would report overlapping entries as stale.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (known_diff_matches(entries[i], failing)) {
        used[i] = true;
        covered = true;
      }
    }
    if (covered) {
      // Counts cases, not entries: a case covered by two entries adds one.
      ++accepted;
    } else {
      kept.push_back(std::move(failing));
    }
  }
  outcome.mismatches = std::move(kept);
  outcome.accepted = accepted;
  // The numbers are unsigned, so the difference is held at 0 instead of wrapping round. With 5
  // failed, 10 passed and 2 covered, the result is 3 failed and 12 passed.
  outcome.failed = outcome.failed > accepted ? outcome.failed - accepted : 0;
  outcome.passed += accepted;
  outcome.stale_known.clear();
  for (size_t i = 0; i < entries.size(); ++i)
    if (!used[i]) outcome.stale_known.push_back(parse_known_diff_entry(entries[i]));
  return outcome;
}

json::Value parse_known_diff_entry(const KnownDiff& entry) {
  const std::string_view middle = entry.entry.contains("when") ? "when" : "args";
  return json::Object{
      {"fn", member_or_null(entry.entry, "fn")},
      {std::string(middle), member_or_null(entry.entry, middle)},
      {"reason", member_or_null(entry.entry, "reason")},
  };
}

// Serves both entries and failing cases: a string `when` takes precedence, then `args`, then
// `case`.
std::string case_label(const json::Value& object) {
  const json::Value& fn = member_or_null(object, "fn");
  const std::string name = fn.is_string() ? fn.as_string() : "?";
  if (const json::Value& when = member_or_null(object, "when"); when.is_string())
    return fmt::format("{} when {}", name, when.as_string());
  const json::Value* shown = object.find("args");
  if (shown == nullptr) shown = object.find("case");
  return fmt::format("{}({})", name, json::to_string(shown != nullptr ? *shown : kNull));
}

// A `fn` or `reason` that is not a string leaves its field empty instead of failing, since
// `check_entry` does not check the type of `fn`.
Intended intended_from_known_diff(const KnownDiff& entry) {
  Intended intended;
  if (const json::Value& fn = member_or_null(entry.entry, "fn"); fn.is_string())
    intended.function = fn.as_string();
  if (const json::Value& when = member_or_null(entry.entry, "when"); when.is_string()) {
    intended.args = fmt::format("every input, when {}", when.as_string());
  } else {
    intended.args = json::to_string(member_or_null(entry.entry, "args"));
  }
  if (const json::Value& reason = member_or_null(entry.entry, "reason"); reason.is_string())
    intended.reason = reason.as_string();
  return intended;
}

}  // namespace zelvane::recording
