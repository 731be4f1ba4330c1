/*
 * Turns the results of recording, benchmarking, fuzzing and the Android build into JSON, and reads
 * one of them, the dropped case, back. Larger records are built from smaller ones: a recording
 * outcome uses the forms of the pin and the dropped case, a report that of its libraries. Keys
 * appear in the order they are inserted, so the order of statements is part of the output format.
 * Optional keys are therefore added one by one at the place where they must appear. Paths go
 * through `path_utf8`, which throws when a path is not valid UTF-8.
 */
#include "harness/common/result_records.h"

#include <array>
#include <utility>

#include "base/error.h"
#include "base/path_text.h"

namespace zelvane::harness {
namespace {

// Serves as the list of names for the object form and as the positions for the array form. The
// order must match the fields of `DroppedCase`, because the reader fills them by index; swapping
// two names here would swap their values.
constexpr std::array<std::string_view, 3> kDroppedCaseMembers = {"kind", "function", "input"};

// Converts nothing: a number such as 1 is refused with "invalid type: integer `1`, expected a
// string" and does not become "1".
std::string member_string(const json::Value& value) {
  if (!value.is_string()) bail("invalid type: {}, expected a string", json::describe(value));
  return value.as_string();
}

// An empty list becomes `[]`. Whether an empty list should be left out altogether is for the
// caller to decide.
json::Value string_array(const std::vector<std::string>& texts) {
  json::Array values;
  values.reserve(texts.size());
  for (const std::string& text : texts)
    values.emplace_back(text);
  return values;
}

}  // namespace

json::Value to_json(const BenchRow& row) {
  // `speedup` is taken from the row as it stands and not worked out again from the two times.
  json::Object object{{"fn", row.fn},
                      {"cases", row.cases},
                      {"original_ns", row.original_ns},
                      {"rust_ns", row.rust_ns},
                      {"speedup", row.speedup}};
  // The key is new at this point, so it lands at the end. A reader has to take its absence as
  // false.
  if (row.failing) object.insert_or_assign("failing", true);
  return object;
}

json::Value to_json(const Verdict& verdict) {
  json::Object object{{"speedup", verdict.speedup},
                      {"faster", string_array(verdict.faster)},
                      {"slower", string_array(verdict.slower)},
                      {"advice", verdict.advice}};
  // `faster` and `slower` are written even when empty; only `left_out` depends on having entries.
  if (!verdict.left_out.empty())
    object.insert_or_assign("left_out", string_array(verdict.left_out));
  return object;
}

json::Value to_json(const FuzzOutcome& outcome) {
  json::Object object{{"seed", outcome.seed},
                      {"rounds", outcome.rounds},
                      {"cases", outcome.cases},
                      {"passed", outcome.passed},
                      {"failed", outcome.failed},
                      {"missing", string_array(outcome.missing)},
                      {"mismatches", json::Array(outcome.mismatches)},
                      {"kept", outcome.kept},
                      {"recording", path_utf8(outcome.recording)}};
  // The optional keys follow in this fixed order. A missing count means 0 and a missing
  // `exhausted` means false, so an outcome with none of them has just the nine keys above.
  if (outcome.dropped != 0) object.insert_or_assign("dropped", outcome.dropped);
  if (outcome.coverage_kept != 0) object.insert_or_assign("coverage_kept", outcome.coverage_kept);
  if (outcome.exhausted) object.insert_or_assign("exhausted", true);
  if (!outcome.functions.empty()) {
    json::Array functions;
    // Entries keep the order of the vector; nothing is sorted here.
    for (const FuzzFunction& fn : outcome.functions)
      functions.emplace_back(
          json::Object{{"name", fn.name}, {"fresh", fn.fresh}, {"returned", fn.returned}});
    object.insert_or_assign("functions", std::move(functions));
  }
  return object;
}

json::Value to_json(const Pin& pin) {
  return json::Object{{"now_ms", pin.now_ms}, {"seed", pin.seed}};
}

json::Value to_json(const DroppedCase& dropped) {
  return json::Object{
      {"kind", dropped.kind}, {"function", dropped.function}, {"input", dropped.input}};
}

// Both forms fill `fields` by the same index, so `["k","f","i"]` and an object with those three
// members give the same record. Anything other than an array or object is refused.
DroppedCase dropped_case_from_json(const json::Value& value) {
  std::array<std::string, 3> fields;
  if (value.is_array()) {
    const json::Array& items = value.as_array();
    // The length is checked before the element types, so `["k",1]` is reported for its length of 2
    // and not for the number.
    if (items.size() < kDroppedCaseMembers.size())
      bail("invalid length {}, expected struct DroppedCase with 3 elements", items.size());
    if (items.size() > kDroppedCaseMembers.size())
      bail("invalid length {}, expected fewer elements in array", items.size());
    for (size_t i = 0; i < kDroppedCaseMembers.size(); ++i)
      fields[i] = member_string(items[i]);
  } else if (value.is_object()) {
    // Members are looked up in the order of the table, not of the text, and the first problem ends
    // the reading: `{"kind":1}` is reported for its type, although `function` and `input` are
    // missing too. Other members are never looked at.
    for (size_t i = 0; i < kDroppedCaseMembers.size(); ++i) {
      const json::Value* member = value.find(kDroppedCaseMembers[i]);
      if (member == nullptr) bail("missing field `{}`", kDroppedCaseMembers[i]);
      fields[i] = member_string(*member);
    }
  } else {
    bail("invalid type: {}, expected struct DroppedCase", json::describe(value));
  }
  return DroppedCase{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
}

json::Value to_json(const RecordOutcome& outcome) {
  // The source is a `std::map`, so the names arrive sorted and the output does not depend on the
  // order in which functions were recorded.
  json::Object per_function;
  per_function.reserve(outcome.per_function.size());
  for (const auto& [name, count] : outcome.per_function)
    per_function.insert_or_assign(name, count);
  json::Object object{{"path", path_utf8(outcome.path)},
                      {"cases", outcome.cases},
                      {"errors", outcome.errors},
                      {"traps", outcome.traps}};
  // `nested` belongs between `traps` and `per_function`. That is why `per_function`, though always
  // written, even as `{}`, is inserted afterwards and not in the list above.
  if (outcome.nested != 0) object.insert_or_assign("nested", outcome.nested);
  object.insert_or_assign("per_function", std::move(per_function));
  if (!outcome.regex_functions.empty())
    object.insert_or_assign("regex_functions", string_array(outcome.regex_functions));
  if (!outcome.decoded.empty()) object.insert_or_assign("decoded", string_array(outcome.decoded));
  if (!outcome.timed_out.empty())
    object.insert_or_assign("timed_out", json::Array(outcome.timed_out));
  if (outcome.coverage) object.insert_or_assign("coverage", *outcome.coverage);
  // Presence decides, not value: a pin with time 0 and seed 0 is still written.
  if (outcome.pinned) object.insert_or_assign("pinned", to_json(*outcome.pinned));
  if (outcome.generated != 0) object.insert_or_assign("generated", outcome.generated);
  // Here `dropped` is an array of objects, while a fuzz outcome writes a plain count under the
  // same key.
  if (!outcome.dropped.empty()) {
    json::Array dropped;
    dropped.reserve(outcome.dropped.size());
    for (const DroppedCase& entry : outcome.dropped)
      dropped.push_back(to_json(entry));
    object.insert_or_assign("dropped", std::move(dropped));
  }
  if (outcome.inapplicable != 0) object.insert_or_assign("inapplicable", outcome.inapplicable);
  return object;
}

json::Value to_json(const Library& library) {
  return json::Object{{"abi", library.abi},
                      {"path", path_utf8(library.path)},
                      {"entry_points", library.entry_points}};
}

// A report without libraries still carries the key, as `[]`.
json::Value to_json(const Report& report) {
  json::Array libraries;
  libraries.reserve(report.libraries.size());
  for (const Library& library : report.libraries)
    libraries.push_back(to_json(library));
  return json::Object{
      {"ndk", path_utf8(report.ndk)}, {"api", report.api}, {"libraries", std::move(libraries)}};
}

json::Value bench_rows_json(std::span<const BenchRow> rows) {
  json::Array values;
  values.reserve(rows.size());
  for (const BenchRow& row : rows)
    values.push_back(to_json(row));
  return values;
}

}  // namespace zelvane::harness
