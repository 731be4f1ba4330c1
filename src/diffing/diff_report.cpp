/*
 * Converts the diff outcome and its nested records to JSON values and back. Writing inserts the
 * keys in a fixed order and leaves optional ones out while they hold their default. Reading gives
 * `json::read_members` a table with one row per key, which fills a default-built record; a row
 * marked true is a required key. The outcome's writer and reader call those of groups, trends and
 * batches. A new key therefore needs a line in the writer and a row in the reader, at the same
 * place in the order.
 */
#include "diffing/diff_report.h"

#include <array>

#include "json/read.h"
#include "json/record.h"

namespace zelvane::diffing {
namespace {

using json::MemberRow;
using json::Value;

// ---- Reading. A member that may be left out also reads as its default when it is null.

std::vector<std::string> strings_of(const Value& value) {
  // Null gets no special treatment here: the optional `notes` comes through `defaulted`, while the
  // required `missing` comes straight in.
  std::vector<std::string> out;
  for (const Value& item : value.as_array())
    out.push_back(item.as_string());
  return out;
}

std::vector<std::uint64_t> counts_of(const Value& value) {
  std::vector<std::uint64_t> out;
  for (const Value& item : value.as_array())
    out.push_back(item.as_u64());
  return out;
}

// Copies the elements without looking into them, so mismatches and stale entries may have any
// shape. As a plain function it can be handed to `defaulted` by name.
std::vector<Value> values_of(const Value& value) {
  return value.as_array();
}

// T appears only in the return type, so the caller has to name it. Null gives an empty T and
// `read` is not called.
template <typename T, typename Read>
T defaulted(const Value& value, Read read) {
  if (value.is_null()) return T{};
  return read(value);
}

// Only null becomes "no value"; an empty string stays a present value and is written again as one.
std::optional<std::string> optional_string(const Value& value) {
  if (value.is_null()) return std::nullopt;
  return value.as_string();
}

// Keeps the order of the list. An element that `read` refuses throws out of the whole list, so no
// caller sees a partly read one.
template <typename T, typename Read>
std::vector<T> records_of(const Value& value, Read read) {
  std::vector<T> out;
  for (const Value& item : value.as_array())
    out.push_back(read(item));
  return out;
}

std::uint64_t u64_or_zero(const Value& value) {
  return value.is_null() ? 0 : value.as_u64();
}

// ---- Writing.

Value strings_value(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts)
    out.emplace_back(text);
  return out;
}

}  // namespace

// `fn` and `path` are inserted between the required keys, not after them, because the object keeps
// insertion order and the written key order follows from it.
Value group_to_value(const Group& group) {
  json::Object object;
  object.insert_or_assign("id", group.id);
  if (group.fn) object.insert_or_assign("fn", *group.fn);
  object.insert_or_assign("channel", group.channel);
  if (group.path) object.insert_or_assign("path", *group.path);
  object.insert_or_assign("kind", group.kind);
  object.insert_or_assign("cases", group.cases);
  object.insert_or_assign("example", group.example);
  return object;
}

// Writes all three keys even when they are empty, 0 or false, because `trend_from_value` requires
// each of them.
Value trend_to_value(const Trend& trend) {
  json::Array passed;
  passed.reserve(trend.passed.size());
  for (const std::uint64_t count : trend.passed)
    passed.emplace_back(count);
  return json::Object{
      {"passed", std::move(passed)}, {"total", trend.total}, {"stalled", trend.stalled}};
}

Value batch_diff_to_value(const BatchDiff& batch) {
  json::Object object{{"function", batch.function}, {"index", batch.index},
                      {"groups", batch.groups},     {"cases", batch.cases},
                      {"passed", batch.passed},     {"failed", batch.failed}};
  // Each rank count is tested by itself: 3 checks with 3 passed write two keys and leave
  // `rank_failed` out, which reads back as 0.
  if (batch.rank_checks != 0) object.insert_or_assign("rank_checks", batch.rank_checks);
  if (batch.rank_passed != 0) object.insert_or_assign("rank_passed", batch.rank_passed);
  if (batch.rank_failed != 0) object.insert_or_assign("rank_failed", batch.rank_failed);
  if (!batch.mismatches.empty())
    object.insert_or_assign("mismatches", json::Array(batch.mismatches));
  // Presence decides, not content: an empty error text would still be written.
  if (batch.error) object.insert_or_assign("error", *batch.error);
  return object;
}

Value serialize_diff_outcome(const DiffOutcome& outcome) {
  // The reader requires these five keys, so they are written even when 0 or empty. The order of
  // the insertions below is the key order of the report.
  json::Object object{{"total", outcome.total},
                      {"passed", outcome.passed},
                      {"failed", outcome.failed},
                      {"missing", strings_value(outcome.missing)},
                      {"mismatches", json::Array(outcome.mismatches)}};
  if (outcome.accepted != 0) object.insert_or_assign("accepted", outcome.accepted);
  if (!outcome.stale_known.empty())
    object.insert_or_assign("stale_known", json::Array(outcome.stale_known));
  if (outcome.trend) object.insert_or_assign("trend", trend_to_value(*outcome.trend));
  // Without groups there is no `groups` key at all, rather than an empty array; the same holds for
  // `batches` further down.
  if (!outcome.groups.empty()) {
    json::Array groups;
    groups.reserve(outcome.groups.size());
    for (const Group& group : outcome.groups)
      groups.push_back(group_to_value(group));
    object.insert_or_assign("groups", std::move(groups));
  }
  if (outcome.untyped_errors != 0)
    object.insert_or_assign("untyped_errors", outcome.untyped_errors);
  if (outcome.legacy_cases != 0) object.insert_or_assign("legacy_cases", outcome.legacy_cases);
  if (outcome.not_rerun != 0) object.insert_or_assign("not_rerun", outcome.not_rerun);
  if (!outcome.notes.empty()) object.insert_or_assign("notes", strings_value(outcome.notes));
  if (outcome.schema) object.insert_or_assign("schema", *outcome.schema);
  if (outcome.at) object.insert_or_assign("at", *outcome.at);
  if (outcome.port) object.insert_or_assign("port", *outcome.port);
  if (!outcome.batches.empty()) {
    json::Array batches;
    batches.reserve(outcome.batches.size());
    for (const BatchDiff& batch : outcome.batches)
      batches.push_back(batch_diff_to_value(batch));
    object.insert_or_assign("batches", std::move(batches));
  }
  return object;
}

Group group_from_value(const Value& value) {
  // The rows stand in the order `group_to_value` writes the keys. Their number is part of the
  // type, so a row added without raising it does not compile.
  static constexpr std::array<MemberRow<Group>, 7> kRows = {{
      {"id", [](const Value& v, Group& g) { g.id = v.as_string(); }, true},
      {"fn", [](const Value& v, Group& g) { g.fn = optional_string(v); }},
      {"channel", [](const Value& v, Group& g) { g.channel = v.as_string(); }, true},
      {"path", [](const Value& v, Group& g) { g.path = optional_string(v); }},
      {"kind", [](const Value& v, Group& g) { g.kind = v.as_string(); }, true},
      {"cases", [](const Value& v, Group& g) { g.cases = v.as_u64(); }, true},
      {"example", [](const Value& v, Group& g) { g.example = v; }, true},
  }};
  // The name given here is what the reader's messages show, as in "invalid type: integer `3`,
  // expected struct Group".
  Group group;
  json::read_members(value, "struct Group", kRows, group);
  return group;
}

Trend trend_from_value(const Value& value) {
  static constexpr std::array<MemberRow<Trend>, 3> kRows = {{
      {"passed", [](const Value& v, Trend& t) { t.passed = counts_of(v); }, true},
      {"total", [](const Value& v, Trend& t) { t.total = v.as_u64(); }, true},
      {"stalled", [](const Value& v, Trend& t) { t.stalled = v.as_bool(); }, true},
  }};
  Trend trend;
  json::read_members(value, "struct Trend", kRows, trend);
  return trend;
}

// Takes `used_known_diffs` although `batch_diff_to_value` does not write it, so a batch that is
// read, written and read again comes back with that list empty.
BatchDiff batch_diff_from_value(const Value& value) {
  static constexpr std::array<MemberRow<BatchDiff>, 12> kRows = {{
      {"function", [](const Value& v, BatchDiff& b) { b.function = v.as_string(); }, true},
      {"index", [](const Value& v, BatchDiff& b) { b.index = v.as_string(); }, true},
      {"groups", [](const Value& v, BatchDiff& b) { b.groups = v.as_u64(); }, true},
      {"cases", [](const Value& v, BatchDiff& b) { b.cases = v.as_u64(); }, true},
      {"passed", [](const Value& v, BatchDiff& b) { b.passed = v.as_u64(); }, true},
      {"failed", [](const Value& v, BatchDiff& b) { b.failed = v.as_u64(); }, true},
      {"rank_checks", [](const Value& v, BatchDiff& b) { b.rank_checks = u64_or_zero(v); }},
      {"rank_passed", [](const Value& v, BatchDiff& b) { b.rank_passed = u64_or_zero(v); }},
      {"rank_failed", [](const Value& v, BatchDiff& b) { b.rank_failed = u64_or_zero(v); }},
      {"mismatches",
       [](const Value& v, BatchDiff& b) {
         b.mismatches = defaulted<std::vector<Value>>(v, values_of);
       }},
      {"error", [](const Value& v, BatchDiff& b) { b.error = optional_string(v); }},
      {"used_known_diffs",
       [](const Value& v, BatchDiff& b) {
         // Clearing first makes null mean an empty list. Otherwise the numbers are appended as
         // they come: [2,0] stays 2, 0 and is not sorted.
         b.used_known_diffs.clear();
         if (v.is_null()) return;
         for (const Value& item : v.as_array())
           b.used_known_diffs.push_back(static_cast<std::size_t>(item.as_u64()));
       }},
  }};
  BatchDiff batch;
  json::read_members(value, "struct BatchDiff", kRows, batch);
  return batch;
}

DiffOutcome diff_outcome_from_value(const Value& value) {
  // The five required rows are the keys `serialize_diff_outcome` writes without a condition.
  // Marking another row as required would refuse reports in which the writer left that key out for
  // being 0, empty or absent.
  static constexpr std::array<MemberRow<DiffOutcome>, 17> kRows = {{
      {"total", [](const Value& v, DiffOutcome& o) { o.total = v.as_u64(); }, true},
      {"passed", [](const Value& v, DiffOutcome& o) { o.passed = v.as_u64(); }, true},
      {"failed", [](const Value& v, DiffOutcome& o) { o.failed = v.as_u64(); }, true},
      {"missing", [](const Value& v, DiffOutcome& o) { o.missing = strings_of(v); }, true},
      {"mismatches", [](const Value& v, DiffOutcome& o) { o.mismatches = values_of(v); }, true},
      {"accepted", [](const Value& v, DiffOutcome& o) { o.accepted = u64_or_zero(v); }},
      {"stale_known",
       [](const Value& v, DiffOutcome& o) {
         o.stale_known = defaulted<std::vector<Value>>(v, values_of);
       }},
      {"trend",
       [](const Value& v, DiffOutcome& o) {
         // Null ends as no trend, but a trend that is there must be complete: its own missing key
         // fails the whole report.
         o.trend.reset();
         if (!v.is_null()) o.trend = trend_from_value(v);
       }},
      {"groups",
       [](const Value& v, DiffOutcome& o) {
         // The lambda fixes the element reader, because `defaulted` passes on nothing but the
         // list.
         o.groups = defaulted<std::vector<Group>>(
             v, [](const Value& list) { return records_of<Group>(list, group_from_value); });
       }},
      {"untyped_errors", [](const Value& v, DiffOutcome& o) { o.untyped_errors = u64_or_zero(v); }},
      {"legacy_cases", [](const Value& v, DiffOutcome& o) { o.legacy_cases = u64_or_zero(v); }},
      {"not_rerun", [](const Value& v, DiffOutcome& o) { o.not_rerun = u64_or_zero(v); }},
      {"notes",
       [](const Value& v, DiffOutcome& o) {
         o.notes = defaulted<std::vector<std::string>>(v, strings_of);
       }},
      {"schema", [](const Value& v, DiffOutcome& o) { o.schema = optional_string(v); }},
      {"at", [](const Value& v, DiffOutcome& o) { o.at = optional_string(v); }},
      {"port", [](const Value& v, DiffOutcome& o) { o.port = optional_string(v); }},
      {"batches",
       [](const Value& v, DiffOutcome& o) {
         o.batches = defaulted<std::vector<BatchDiff>>(v, [](const Value& list) {
           return records_of<BatchDiff>(list, batch_diff_from_value);
         });
       }},
  }};
  // Starts from the defaults, which is what an optional key that is not in the object keeps.
  DiffOutcome outcome;
  json::read_members(value, "struct DiffOutcome", kRows, outcome);
  return outcome;
}

// Repeated keys are caught while the text is parsed, where line and column are still known. The
// readers that start from a value have no text to point into and make no such check of their own.
DiffOutcome parse_diff_outcome(std::string_view text) {
  return diff_outcome_from_value(
      json::parse(text, json::ParseOptions{.duplicate_keys = json::DuplicateKeys::Refuse}));
}

}  // namespace zelvane::diffing
