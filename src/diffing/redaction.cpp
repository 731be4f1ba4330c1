/*
 * Rewrites diff and replay outcomes in place so that values give way to hashes, while functions,
 * kinds and positions stay readable. Everything rests on value_hash, which gives equal values
 * equal hashes, so cases can still be matched with one another. The two public outcome functions
 * walk their lists and hand each entry to a helper for its shape; paths go through redact_path
 * wherever they occur.
 */
#include "diffing/redaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/error.h"
#include "base/hash.h"
#include "diffing/mismatch_location.h"
#include "diffing/mismatch_texts.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

using json::Value;

// Batch mismatch keys shown as they are, then those replaced by their hash.
constexpr std::array<std::string_view, 5> kBatchKeysKept = {"fn", "index", "kind", "group",
                                                            "error_case"};
constexpr std::array<std::string_view, 5> kBatchKeysHashed = {"item", "other_args", "min",
                                                              "expected", "actual"};

// Returns a reference either into `value` or to one shared null, so the result must not outlive
// `value`.
const Value& member_or_null(const Value& value, std::string_view key) {
  static const Value null;
  const Value* found = value.find(key);
  return found != nullptr ? *found : null;
}

// A copy of `value` whose objects list their keys in byte order, at every depth.
Value canonical(const Value& value) {
  if (value.is_array()) {
    json::Array out;
    out.reserve(value.as_array().size());
    for (const Value& item : value.as_array())
      out.push_back(canonical(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<const json::Member*> members;
  for (const json::Member& member : value.as_object())
    members.push_back(&member);
  // Sorts pointers rather than members, which leaves the input untouched and copies each value
  // only once. As a result {"b":1,"a":2} and {"a":2,"b":1} become the same text.
  std::sort(members.begin(), members.end(),
            [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
  json::Object out;
  out.reserve(members.size());
  for (const json::Member* member : members)
    out.insert_or_assign(member->first, canonical(member->second));
  return out;
}

// The hash of a result side, when it is a value that could show something.
std::optional<std::string> side_hash(const Value& side) {
  // "ok" is tried before "error", and a side with neither is taken whole. Thus {"ok":"x"} gives
  // the hash of "x", while {"ok":1} gives none, and the caller then leaves the hash key out.
  const Value* shown = side.find("ok");
  if (shown == nullptr) shown = side.find("error");
  if (shown == nullptr) shown = &side;
  if (!shown->is_string() && !shown->is_array() && !shown->is_object()) return std::nullopt;
  return value_hash(*shown);
}

// The end of the JSON string literal that opens at `start` (just past its closing quote);
// npos when it is not closed.
std::size_t string_literal_end(std::string_view text, std::size_t start) {
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    // Skips the character after a backslash, so an escaped quote does not end the literal: in
    // "q\"" the end found is 5, past the last quote.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

Value redact_stale_known(const Value& entry) {
  json::Object out{{"fn", member_or_null(entry, "fn")}};
  if (const Value* when = entry.find("when")) {
    out.insert_or_assign("when", *when);
  } else {
    out.insert_or_assign("case", value_hash(member_or_null(entry, "args")));
  }
  return out;
}

// Keys in neither list are dropped, and a listed key that is absent is not added.
Value redact_batch_mismatch(const Value& mismatch) {
  json::Object out;
  for (const std::string_view key : kBatchKeysKept) {
    if (const Value* value = mismatch.find(key)) out.insert_or_assign(std::string(key), *value);
  }
  for (const std::string_view key : kBatchKeysHashed) {
    if (const Value* value = mismatch.find(key))
      out.insert_or_assign(std::string(key), value_hash(*value));
  }
  return out;
}

}  // namespace

std::string value_hash(const Value& value) {
  return fnv1a64_hex(json::to_string(canonical(value)));
}

// Only keys in quoted brackets are replaced: $.rows[2]["my key"].n keeps everything but the text
// between the quotes, which becomes "#" and the key's hash.
std::string redact_path(std::string_view path) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t step = path.find("[\"", at);
    if (step == std::string_view::npos) break;
    const std::size_t quote = step + 1;
    out.append(path.substr(at, quote - at));
    // The literal is scanned to its real end because a key may itself contain a quote followed by
    // a bracket.
    const std::size_t end = string_literal_end(path, quote);
    std::optional<Value> key;
    if (end != std::string_view::npos) {
      try {
        key = json::parse(path.substr(quote, end - quote));
      } catch (const Error&) {
      }
    }
    if (!key) {
      out.append(path.substr(quote));
      return out;
    }
    out += fmt::format("\"#{}\"", value_hash(*key));
    // Goes on at the closing bracket, which is copied along with the text that follows it.
    at = end;
  }
  out.append(path.substr(at));
  return out;
}

void redact_at(At& at) {
  at.context.reset();
  if (at.path) at.path = redact_path(*at.path);
}

// The result no longer has "args", "expected" or "actual", so a second pass would hash null as the
// case and lose both side hashes.
Value redact_mismatch(const Value& mismatch) {
  const Value& expected = member_or_null(mismatch, "expected");
  const Value& actual = member_or_null(mismatch, "actual");
  json::Object out{{"fn", member_or_null(mismatch, "fn")},
                   {"case", value_hash(member_or_null(mismatch, "args"))}};
  if (auto hash = side_hash(expected)) out.insert_or_assign("expected_hash", *hash);
  if (auto hash = side_hash(actual)) out.insert_or_assign("actual_hash", *hash);
  Value at;
  if (const Value* given = mismatch.find("at")) {
    at = *given;
  } else {
    // The position has to be worked out from the full values, as the hashes could not show where
    // they differ.
    at = at_to_value(first_mismatch(expected, actual));
  }
  if (at.is_object()) {
    // Refers into `at`, so the edits must be done before `at` is moved into the result.
    json::Object& fields = at.as_object();
    fields.erase("context");
    if (Value* path = fields.find("path"); path != nullptr && path->is_string())
      *path = redact_path(path->as_string());
  }
  out.insert_or_assign("at", std::move(at));
  return out;
}

// Meant to run once per outcome, since the helpers read keys that they leave out of their results.
void redact_outcome(model::DiffOutcome& outcome) {
  for (Value& mismatch : outcome.mismatches)
    mismatch = redact_mismatch(mismatch);
  for (Value& entry : outcome.stale_known)
    entry = redact_stale_known(entry);
  for (model::Group& group : outcome.groups) {
    group.example = redact_mismatch(group.example);
    if (group.path) group.path = redact_path(*group.path);
  }
  for (model::BatchDiff& batch : outcome.batches) {
    if (batch.error) batch.error = fmt::format("redacted ({})", value_hash(*batch.error));
    for (Value& mismatch : batch.mismatches)
      mismatch = redact_batch_mismatch(mismatch);
  }
}

void redact_replay_outcome(model::ReplayOutcome& outcome) {
  for (model::Failure& failure : outcome.failures) {
    const std::vector<std::string>& args = failure.args;
    // Two words count as a request when the first is all capital letters and the second starts
    // with a slash, as in GET and /users/7. The test for an empty first word is needed because
    // all_of holds for an empty string.
    const bool request =
        args.size() == 2 && !args[0].empty() &&
        std::ranges::all_of(args[0], [](char c) { return c >= 'A' && c <= 'Z'; }) &&
        args[1].starts_with("/");
    if (request) {
      failure.args[1] = value_hash(Value(args[1]));
    } else {
      json::Array words;
      for (const std::string& word : args)
        words.emplace_back(word);
      // The words are hashed together as one array, leaving a single argument. They are copied
      // first because `args` refers to the very vector being replaced.
      failure.args = {value_hash(Value(std::move(words)))};
    }
    for (model::Problem& problem : failure.problems) {
      if (problem.at) {
        // Must come before format_position, which prints the path into the new detail text.
        redact_at(*problem.at);
        problem.detail = format_position(*problem.at) + "\n";
      } else {
        problem.detail = "differs\n";
      }
    }
  }
}

}  // namespace zelvane::diffing
