/*
 * Turns the outcomes of recording, replaying and drift checking into JSON, and reads replay
 * outcomes back. The writers nest: an outcome calls the writer of each part it holds, down to
 * single problems. The readers mirror that nesting on one shared FieldReader, each handing it a
 * table of fields and a callback that receives a field's index. Tables and switches must therefore
 * list the fields in the same order, and a key changed in a replay writer must change in its table
 * too.
 */
#include "app_record/app_outcomes_json.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app_record/noise.h"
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

// The position of an entry is the index read_problem switches on, so moving or inserting one means
// renumbering the cases there. The writer leaves `at` out when a problem has none.
constexpr std::array<FieldSpec, 3> kProblemFields = {
    {{"field", true}, {"detail", true}, {"at", false, true}}};

constexpr std::array<FieldSpec, 3> kFailureFields = {
    {{"case", true}, {"args", true}, {"problems", true}}};

constexpr std::array<FieldSpec, 4> kFallbackFields = {
    {{"cases", true}, {"total", true}, {"rate", true}, {"names", true}}};

// The last two optional parts differ in how they are written: `fallback` is null when there is
// none, while `groups` is left out when empty.
constexpr std::array<FieldSpec, 8> kReplayFields = {{
    {"build", true},
    {"passed", true},
    {"total", true},
    {"skipped", true},
    {"failures", true},
    {"fallback", false, true},
    {"report", true},
    {"groups"},
}};

json::Value path_json(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // JSON text has to be UTF-8, while a POSIX file name may hold other bytes. Such a path fails the
  // whole outcome rather than being written altered.
  if (!is_valid_utf8(text)) bail("path contains invalid UTF-8 characters");
  return json::Value(text);
}

}  // namespace

json::Value noise_kind_json(NoiseKind kind) {
  // The kind is written by name, not by number, so reordering the enum leaves the JSON unchanged.
  return json::Value(std::string(noise_kind_name(kind)));
}

json::Value noise_json(const Noise& noise) {
  return json::Object{
      {"case", noise.case_}, {"field", noise.field}, {"kind", noise_kind_json(noise.kind)}};
}

// Some keys are written even when their list is empty or their count is zero, such as `noisy`,
// `traps` and `stale`. Others, such as `dated` and `too_large`, appear only when they have
// something to say, so code that reads this JSON must take their absence as none.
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
  if (outcome.no_args != 0) out.insert_or_assign("no_args", outcome.no_args);
  out.insert_or_assign("traps", outcome.traps);
  if (outcome.traps_dropped != 0) out.insert_or_assign("traps_dropped", outcome.traps_dropped);
  out.insert_or_assign("noisy", json::text_list(outcome.noisy));
  json::Array noise;
  for (const Noise& entry : outcome.noise)
    noise.push_back(noise_json(entry));
  out.insert_or_assign("noise", std::move(noise));
  out.insert_or_assign("unstable", json::text_list(outcome.unstable));
  if (!outcome.dated.empty()) out.insert_or_assign("dated", json::text_list(outcome.dated));
  if (!outcome.effects_differ.empty())
    out.insert_or_assign("effects_differ", json::text_list(outcome.effects_differ));
  // same_failure_line gives a text only for two or more cases that share one failure shape, with
  // an unsuccessful status and a last error line that is not empty.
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
  // A problem without a position gets no `at` key at all, rather than a null.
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
  // The report path goes through path_json, so a path that is not valid UTF-8 makes this throw
  // before anything is returned.
  json::Object out{
      {"build", json::text_list(outcome.build)},
      {"passed", outcome.passed},
      {"total", outcome.total},
      {"skipped", outcome.skipped},
      {"failures", std::move(failures)},
      {"fallback", outcome.fallback ? fallback_json(*outcome.fallback) : json::Value()},
      {"report", path_json(outcome.report)},
  };
  // An outcome without groups has no `groups` key. Reading it back leaves the list empty, so both
  // directions agree.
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
  // A missing build becomes null, which stays distinct from an empty command, written as an empty
  // list.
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
  Problem problem;
  // The callback runs with the index of a field in kProblemFields, and the default branch takes
  // the last one, index 2. A field added to the table without its own case would land in that
  // branch.
  reader.record("struct Problem", kProblemFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        problem.field = reader.text();
        break;
      case 1:
        problem.detail = reader.text();
        break;
      default:
        // The null test comes first, so that a null leaves `at` unset instead of reaching the
        // position parser.
        if (!reader.null()) problem.at = diffing::at_from_value(reader.value());
    }
  });
  return problem;
}

Failure read_failure(FieldReader& reader) {
  Failure failure;
  reader.record("struct Failure", kFailureFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        failure.case_ = reader.text();
        break;
      case 1:
        failure.args = reader.text_list();
        break;
      default:
        // The callback reads from the same reader as the list, so each call has to consume one
        // whole problem before the next begins.
        reader.list([&] { failure.problems.push_back(read_problem(reader)); });
    }
  });
  return failure;
}

Fallback read_fallback(FieldReader& reader) {
  Fallback fallback;
  reader.record("struct Fallback", kFallbackFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        fallback.cases = reader.count();
        break;
      case 1:
        fallback.total = reader.count();
        break;
      case 2:
        // The rate is read as a number, unlike the two counts before it, because it can be a
        // fraction.
        fallback.rate = reader.number();
        break;
      default:
        fallback.names = reader.text_list();
    }
  });
  return fallback;
}

ReplayOutcome read_replay_outcome(FieldReader& reader) {
  ReplayOutcome outcome;
  // The order of the fields in the text need not match the table, since each value is stored by
  // its index. Parts that never arrive keep the defaults of a new ReplayOutcome.
  reader.record("struct ReplayOutcome", kReplayFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        outcome.build = reader.text_list();
        break;
      case 1:
        outcome.passed = reader.count();
        break;
      case 2:
        outcome.total = reader.count();
        break;
      case 3:
        outcome.skipped = reader.count();
        break;
      case 4:
        reader.list([&] { outcome.failures.push_back(read_failure(reader)); });
        break;
      case 5:
        // The writer puts a null here when there was no fallback, and that null leaves the
        // optional empty.
        if (!reader.null()) outcome.fallback = read_fallback(reader);
        break;
      case 6:
        outcome.report = reader.text();
        break;
      default:
        // Groups are taken as whole JSON values because their conversion belongs to the diffing
        // code, which works on values and not on this reader.
        reader.list([&] { outcome.groups.push_back(diffing::group_from_value(reader.value())); });
    }
  });
  return outcome;
}

model::ReplayOutcome parse_replay_outcome(std::string_view text) {
  return read_whole(text, [](FieldReader& reader) { return read_replay_outcome(reader); });
}

model::ReplayOutcome replay_outcome_from_value(const json::Value& value) {
  // The value is written out and parsed again, so both entry points apply the same field rules and
  // fail on the same input. The price is a full copy of the outcome as text.
  return parse_replay_outcome(json::to_string(value));
}

}  // namespace zelvane::app_record
