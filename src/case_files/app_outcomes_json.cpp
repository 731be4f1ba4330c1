/*
 * Turns the answers of recording, replay and drift runs into JSON values and reads the replay
 * answer back. Writers insert key by key, so the order of the code is the key order of the output,
 * and larger records call the writers of the records inside them. Readers pass one reader along
 * through the text; a table per record names the keys, and its row order is also the element order
 * of the array form.
 */
#include "case_files/app_outcomes_json.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app_compare/noise.h"
#include "base/error.h"
#include "base/utf8.h"
#include "diffing/at.h"
#include "diffing/diff_report.h"
#include "json/write.h"

namespace zelvane::app_record {
namespace {

using model::Drifted;
using model::DriftOutcome;
using model::Failure;
using model::Fallback;
using model::Noise;
using model::NoiseKind;
using model::Problem;
using model::RecordOutcome;
using model::ReplayOutcome;

// Folder and report paths pass through this check because a path may hold arbitrary bytes while
// JSON text must be UTF-8. It throws before a value is made, so the writer that called it returns
// no partial object.
json::Value path_json(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text)) bail("path contains invalid UTF-8 characters");
  return json::Value(text);
}

}  // namespace

json::Value noise_kind_json(NoiseKind kind) {
  return json::Value(std::string(noise_kind_name(kind)));
}

json::Value noise_json(const Noise& noise) {
  return json::Object{
      {"case", noise.case_}, {"field", noise.field}, {"kind", noise_kind_json(noise.kind)}};
}

// The object keeps its insertion order, so a new key has to be inserted at the place where it
// should appear.
json::Value record_outcome_json(const RecordOutcome& outcome) {
  json::Object out;
  if (outcome.trycmd_test) out.insert_or_assign("trycmd_test", *outcome.trycmd_test);
  out.insert_or_assign("dir", path_json(outcome.dir));
  out.insert_or_assign("run", json::text_list(outcome.run));
  out.insert_or_assign("cases", outcome.cases);
  out.insert_or_assign("examples", outcome.examples);
  out.insert_or_assign("inputs", outcome.inputs);
  if (!outcome.duplicate_inputs.empty())
    out.insert_or_assign("duplicate_inputs", json::text_list(outcome.duplicate_inputs));
  // Zero is written as an absent key, so whoever reads the answer must take a missing `no_args` as
  // 0; `traps_dropped` below follows the same rule.
  if (outcome.no_args != 0) out.insert_or_assign("no_args", outcome.no_args);
  out.insert_or_assign("traps", outcome.traps);
  if (outcome.traps_dropped != 0) out.insert_or_assign("traps_dropped", outcome.traps_dropped);
  out.insert_or_assign("noisy", json::text_list(outcome.noisy));
  json::Array noise;
  for (const Noise& entry : outcome.noise)
    noise.push_back(noise_json(entry));
  out.insert_or_assign("noise", std::move(noise));
  out.insert_or_assign("unstable", json::text_list(outcome.unstable));
  // `dated`, `current_times`, `effects_differ` and `too_large` are likewise written only when they
  // hold something.
  if (!outcome.dated.empty()) out.insert_or_assign("dated", json::text_list(outcome.dated));
  if (!outcome.current_times.empty())
    out.insert_or_assign("current_times", json::text_list(outcome.current_times));
  if (!outcome.effects_differ.empty())
    out.insert_or_assign("effects_differ", json::text_list(outcome.effects_differ));
  if (outcome.same_failure) out.insert_or_assign("same_failure", *outcome.same_failure);
  out.insert_or_assign("timed_out", json::text_list(outcome.timed_out));
  if (!outcome.too_large.empty())
    out.insert_or_assign("too_large", json::text_list(outcome.too_large));
  out.insert_or_assign("recorded", json::text_list(outcome.recorded));
  if (!outcome.skipped_examples.empty())
    out.insert_or_assign("skipped_examples", json::text_list(outcome.skipped_examples));
  out.insert_or_assign("stale", json::text_list(outcome.stale));
  out.insert_or_assign("kept", json::text_list(outcome.kept));
  return json::Value(std::move(out));
}

json::Value problem_json(const Problem& problem) {
  json::Object out{{"field", problem.field}, {"detail", problem.detail}};
  // An absent place drops the key, although `read_problem` also takes `at` as null.
  if (problem.at) out.insert_or_assign("at", diffing::at_to_value(*problem.at));
  return json::Value(std::move(out));
}

json::Value failure_json(const Failure& failure) {
  json::Array problems;
  problems.reserve(failure.problems.size());
  for (const Problem& problem : failure.problems)
    problems.push_back(problem_json(problem));
  return json::Object{
      {"case", failure.case_}, {"args", json::text_list(failure.args)}, {"problems", problems}};
}

json::Value fallback_json(const Fallback& fallback) {
  return json::Object{{"cases", fallback.cases},
                      {"total", fallback.total},
                      {"rate", fallback.rate},
                      {"names", json::text_list(fallback.names)}};
}

json::Value replay_outcome_json(const ReplayOutcome& outcome) {
  json::Array failures;
  failures.reserve(outcome.failures.size());
  for (const Failure& failure : outcome.failures)
    failures.push_back(failure_json(failure));
  // An absent fallback is written as null and keeps its place before `report`, while `groups` is
  // added at the end and only when there are some, matching the last row of the table in
  // `read_replay_outcome`.
  json::Object out{
      {"build", json::text_list(outcome.build)},
      {"passed", outcome.passed},
      {"total", outcome.total},
      {"skipped", outcome.skipped},
      {"failures", std::move(failures)},
      {"fallback", outcome.fallback ? fallback_json(*outcome.fallback) : json::Value()},
      {"report", path_json(outcome.report)},
  };
  if (!outcome.groups.empty()) {
    json::Array groups;
    for (const model::Group& group : outcome.groups)
      groups.push_back(diffing::group_to_value(group));
    out.insert_or_assign("groups", std::move(groups));
  }
  return json::Value(std::move(out));
}

json::Value drifted_json(const Drifted& drifted) {
  return json::Object{{"case", drifted.case_},
                      {"args", json::text_list(drifted.args)},
                      {"fields", json::text_list(drifted.fields)},
                      {"verdict", drifted.verdict}};
}

json::Value drift_outcome_json(const DriftOutcome& outcome) {
  json::Array changed;
  for (const Drifted& entry : outcome.changed)
    changed.push_back(drifted_json(entry));
  json::Array failing;
  for (const Drifted& entry : outcome.failing)
    failing.push_back(drifted_json(entry));
  // A build that is absent gives null and one that is present but empty gives `[]`, so the two
  // stay distinct.
  return json::Object{
      {"build", outcome.build ? json::text_list(*outcome.build) : json::Value()},
      {"cases", outcome.cases},
      {"changed", std::move(changed)},
      {"failing", std::move(failing)},
      {"new", json::text_list(outcome.new_)},
      {"drifted", outcome.drifted},
      {"report", path_json(outcome.report)},
  };
}

Problem read_problem(FieldReader& reader) {
  // A row holds the key, the setter, whether an object must have the key, and whether an array
  // must reach it even so. With false and true for `at`, an object may omit it, but the array
  // ["s","d"] is refused with length 2 and needs a third element, which may be null.
  static constexpr std::array<FieldRow<Problem>, 3> kRows = {{
      {"field", [](FieldReader& r, Problem& p) { p.field = r.text(); }, true},
      {"detail", [](FieldReader& r, Problem& p) { p.detail = r.text(); }, true},
      {"at",
       [](FieldReader& r, Problem& p) {
         // A null is taken here and leaves `at` empty; otherwise the value is still unread and
         // gets converted.
         if (!r.null()) p.at = diffing::at_from_value(r.value());
       },
       false, true},
  }};
  Problem problem;
  // The struct name and the row count appear in the error texts, so changing either changes what
  // callers see.
  read_fields(reader, "struct Problem", kRows, UnknownKeys::Skip, problem);
  return problem;
}

Failure read_failure(FieldReader& reader) {
  static constexpr std::array<FieldRow<Failure>, 3> kRows = {{
      {"case", [](FieldReader& r, Failure& f) { f.case_ = r.text(); }, true},
      {"args", [](FieldReader& r, Failure& f) { f.args = r.text_list(); }, true},
      {"problems",
       [](FieldReader& r, Failure& f) { r.list([&] { f.problems.push_back(read_problem(r)); }); },
       true},
  }};
  Failure failure;
  read_fields(reader, "struct Failure", kRows, UnknownKeys::Skip, failure);
  return failure;
}

Fallback read_fallback(FieldReader& reader) {
  // The four rows are required, so the array [1,1,1.0] fails with length 3.
  static constexpr std::array<FieldRow<Fallback>, 4> kRows = {{
      {"cases", [](FieldReader& r, Fallback& f) { f.cases = r.count(); }, true},
      {"total", [](FieldReader& r, Fallback& f) { f.total = r.count(); }, true},
      {"rate", [](FieldReader& r, Fallback& f) { f.rate = r.number(); }, true},
      {"names", [](FieldReader& r, Fallback& f) { f.names = r.text_list(); }, true},
  }};
  Fallback fallback;
  read_fields(reader, "struct Fallback", kRows, UnknownKeys::Skip, fallback);
  return fallback;
}

ReplayOutcome read_replay_outcome(FieldReader& reader) {
  // The row order matches the key order of `replay_outcome_json`. An array must run through
  // `report`, the seventh element; `groups` has neither flag and may be missing, so seven elements
  // are enough and six are refused.
  static constexpr std::array<FieldRow<ReplayOutcome>, 8> kRows = {{
      {"build", [](FieldReader& r, ReplayOutcome& o) { o.build = r.text_list(); }, true},
      {"passed", [](FieldReader& r, ReplayOutcome& o) { o.passed = r.count(); }, true},
      {"total", [](FieldReader& r, ReplayOutcome& o) { o.total = r.count(); }, true},
      {"skipped", [](FieldReader& r, ReplayOutcome& o) { o.skipped = r.count(); }, true},
      {"failures",
       [](FieldReader& r, ReplayOutcome& o) {
         r.list([&] { o.failures.push_back(read_failure(r)); });
       },
       true},
      {"fallback",
       [](FieldReader& r, ReplayOutcome& o) {
         if (!r.null()) o.fallback = read_fallback(r);
       },
       false, true},
      {"report", [](FieldReader& r, ReplayOutcome& o) { o.report = r.text(); }, true},
      {"groups",
       [](FieldReader& r, ReplayOutcome& o) {
         r.list([&] { o.groups.push_back(diffing::group_from_value(r.value())); });
       }},
  }};
  ReplayOutcome outcome;
  read_fields(reader, "struct ReplayOutcome", kRows, UnknownKeys::Skip, outcome);
  return outcome;
}

model::ReplayOutcome parse_replay_outcome(std::string_view text) {
  // `read_whole` also demands that no further value follows the record, a check that
  // `read_replay_outcome` leaves to its caller.
  return read_whole(text, [](FieldReader& reader) { return read_replay_outcome(reader); });
}

model::ReplayOutcome replay_outcome_from_value(const json::Value& value) {
  // Going through text lets one set of rules serve both sources, at the price of writing the value
  // out first; a position in an error counts within that text, not in the source of the value.
  return parse_replay_outcome(json::to_string(value));
}

}  // namespace zelvane::app_record
