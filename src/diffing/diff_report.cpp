#include "diffing/diff_report.h"

#include <array>

#include "json/read.h"
#include "json/record.h"

namespace zelvane::diffing {
namespace {

using json::RecordField;
using json::Value;

constexpr std::array<RecordField, 17> kOutcomeFields = {{
    {"total", true},
    {"passed", true},
    {"failed", true},
    {"missing", true},
    {"mismatches", true},
    {"accepted", false},
    {"stale_known", false},
    {"trend", false},
    {"groups", false},
    {"untyped_errors", false},
    {"legacy_cases", false},
    {"not_rerun", false},
    {"notes", false},
    {"schema", false},
    {"at", false},
    {"port", false},
    {"batches", false},
}};

constexpr std::array<RecordField, 7> kGroupFields = {{
    {"id", true},
    {"fn", false},
    {"channel", true},
    {"path", false},
    {"kind", true},
    {"cases", true},
    {"example", true},
}};

constexpr std::array<RecordField, 3> kTrendFields = {{
    {"passed", true},
    {"total", true},
    {"stalled", true},
}};

constexpr std::array<RecordField, 12> kBatchFields = {{
    {"function", true},
    {"index", true},
    {"groups", true},
    {"cases", true},
    {"passed", true},
    {"failed", true},
    {"rank_checks", false},
    {"rank_passed", false},
    {"rank_failed", false},
    {"mismatches", false},
    {"error", false},
    {"used_known_diffs", false},
}};

// ---- Reading. A member that may be left out also reads as its default when it is null.

std::vector<std::string> strings_of(const Value& value) {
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

std::vector<Value> values_of(const Value& value) {
  return value.as_array();
}

template <typename T, typename Read>
T defaulted(const Value& value, Read read) {
  if (value.is_null()) return T{};
  return read(value);
}

std::optional<std::string> optional_string(const Value& value) {
  if (value.is_null()) return std::nullopt;
  return value.as_string();
}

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
  if (batch.rank_checks != 0) object.insert_or_assign("rank_checks", batch.rank_checks);
  if (batch.rank_passed != 0) object.insert_or_assign("rank_passed", batch.rank_passed);
  if (batch.rank_failed != 0) object.insert_or_assign("rank_failed", batch.rank_failed);
  if (!batch.mismatches.empty())
    object.insert_or_assign("mismatches", json::Array(batch.mismatches));
  if (batch.error) object.insert_or_assign("error", *batch.error);
  return object;
}

Value serialize_diff_outcome(const DiffOutcome& outcome) {
  json::Object object{{"total", outcome.total},
                      {"passed", outcome.passed},
                      {"failed", outcome.failed},
                      {"missing", strings_value(outcome.missing)},
                      {"mismatches", json::Array(outcome.mismatches)}};
  if (outcome.accepted != 0) object.insert_or_assign("accepted", outcome.accepted);
  if (!outcome.stale_known.empty())
    object.insert_or_assign("stale_known", json::Array(outcome.stale_known));
  if (outcome.trend) object.insert_or_assign("trend", trend_to_value(*outcome.trend));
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
  Group group;
  json::read_record(value, "struct Group", kGroupFields, [&](std::size_t i, const Value& v) {
    switch (i) {
      case 0:
        group.id = v.as_string();
        break;
      case 1:
        group.fn = optional_string(v);
        break;
      case 2:
        group.channel = v.as_string();
        break;
      case 3:
        group.path = optional_string(v);
        break;
      case 4:
        group.kind = v.as_string();
        break;
      case 5:
        group.cases = v.as_u64();
        break;
      case 6:
        group.example = v;
        break;
    }
  });
  return group;
}

Trend trend_from_value(const Value& value) {
  Trend trend;
  json::read_record(value, "struct Trend", kTrendFields, [&](std::size_t i, const Value& v) {
    switch (i) {
      case 0:
        trend.passed = counts_of(v);
        break;
      case 1:
        trend.total = v.as_u64();
        break;
      case 2:
        trend.stalled = v.as_bool();
        break;
    }
  });
  return trend;
}

BatchDiff batch_diff_from_value(const Value& value) {
  BatchDiff batch;
  json::read_record(value, "struct BatchDiff", kBatchFields, [&](std::size_t i, const Value& v) {
    switch (i) {
      case 0:
        batch.function = v.as_string();
        break;
      case 1:
        batch.index = v.as_string();
        break;
      case 2:
        batch.groups = v.as_u64();
        break;
      case 3:
        batch.cases = v.as_u64();
        break;
      case 4:
        batch.passed = v.as_u64();
        break;
      case 5:
        batch.failed = v.as_u64();
        break;
      case 6:
        batch.rank_checks = u64_or_zero(v);
        break;
      case 7:
        batch.rank_passed = u64_or_zero(v);
        break;
      case 8:
        batch.rank_failed = u64_or_zero(v);
        break;
      case 9:
        batch.mismatches = defaulted<std::vector<Value>>(v, values_of);
        break;
      case 10:
        batch.error = optional_string(v);
        break;
      case 11: {
        batch.used_known_diffs.clear();
        if (v.is_null()) break;
        for (const Value& item : v.as_array())
          batch.used_known_diffs.push_back(static_cast<std::size_t>(item.as_u64()));
        break;
      }
    }
  });
  return batch;
}

DiffOutcome diff_outcome_from_value(const Value& value) {
  DiffOutcome outcome;
  json::read_record(
      value, "struct DiffOutcome", kOutcomeFields, [&](std::size_t i, const Value& v) {
        switch (i) {
          case 0:
            outcome.total = v.as_u64();
            break;
          case 1:
            outcome.passed = v.as_u64();
            break;
          case 2:
            outcome.failed = v.as_u64();
            break;
          case 3:
            outcome.missing = strings_of(v);
            break;
          case 4:
            outcome.mismatches = values_of(v);
            break;
          case 5:
            outcome.accepted = u64_or_zero(v);
            break;
          case 6:
            outcome.stale_known = defaulted<std::vector<Value>>(v, values_of);
            break;
          case 7:
            outcome.trend.reset();
            if (!v.is_null()) outcome.trend = trend_from_value(v);
            break;
          case 8:
            outcome.groups = defaulted<std::vector<Group>>(
                v, [](const Value& list) { return records_of<Group>(list, group_from_value); });
            break;
          case 9:
            outcome.untyped_errors = u64_or_zero(v);
            break;
          case 10:
            outcome.legacy_cases = u64_or_zero(v);
            break;
          case 11:
            outcome.not_rerun = u64_or_zero(v);
            break;
          case 12:
            outcome.notes = defaulted<std::vector<std::string>>(v, strings_of);
            break;
          case 13:
            outcome.schema = optional_string(v);
            break;
          case 14:
            outcome.at = optional_string(v);
            break;
          case 15:
            outcome.port = optional_string(v);
            break;
          case 16:
            outcome.batches = defaulted<std::vector<BatchDiff>>(v, [](const Value& list) {
              return records_of<BatchDiff>(list, batch_diff_from_value);
            });
            break;
        }
      });
  return outcome;
}

DiffOutcome parse_diff_outcome(std::string_view text) {
  return diff_outcome_from_value(
      json::parse(text, json::ParseOptions{.duplicate_keys = json::DuplicateKeys::Refuse}));
}

}  // namespace zelvane::diffing
