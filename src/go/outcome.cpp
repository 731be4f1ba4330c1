/*
 * Turns the result of a run into its JSON form, its stage name and its process exit code. The
 * outcome's converter calls those for the pick and the recording and nests what they return.
 * Optional values are tested for presence and not for being nonzero, so a count of 0 is written
 * while an absent one has no key.
 */
#include "go/outcome.h"

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane::go {
namespace {

// An invalid path stops the whole conversion instead of being altered, as JSON text has to be
// Unicode.
json::Value path_text(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text)) throw Error("path contains invalid UTF-8 characters");
  return json::Value(text);
}

}  // namespace

std::string_view stage_name(GoStage stage) {
  switch (stage) {
    case GoStage::WaitingForPort:
      return "waiting_for_port";
    case GoStage::Mismatch:
      return "mismatch";
    case GoStage::GateFailed:
      return "gate_failed";
    case GoStage::Thin:
      return "thin";
    case GoStage::On:
      return "on";
    case GoStage::Passed:
      return "passed";
    case GoStage::Slower:
      return "slower";
  }
  // Reached only for a value outside the enum. The switch has no default, so compilers can warn
  // when a new stage is not handled.
  return "waiting_for_port";
}

// Waiting for a port exits with 0, just like success, so a script has to read the stage to tell
// them apart.
int stage_exit_code(GoStage stage) {
  switch (stage) {
    case GoStage::WaitingForPort:
    case GoStage::On:
    case GoStage::Passed:
      return 0;
    case GoStage::Mismatch:
    case GoStage::GateFailed:
    case GoStage::Thin:
    case GoStage::Slower:
      return 1;
  }
  return 1;
}

json::Value pick_to_json(const Pick& pick) {
  json::Object out{
      {"function", pick.function},
      {"file", pick.file},
      {"line", pick.line},
      {"total_pct", pick.total_pct},
  };
  if (pick.batch) out.insert_or_assign("batch", *pick.batch);
  // Written as an array of two strings, such as ["rank", "app.py:4"].
  if (pick.caller)
    out.insert_or_assign("caller", json::Array{pick.caller->first, pick.caller->second});
  // Inserted after the optional keys to keep the declared order.
  out.insert_or_assign("why", pick.why);
  return out;
}

json::Value recording_to_json(const RecordingFacts& facts) {
  json::Object out{{"cases", facts.cases}};
  if (facts.generated) out.insert_or_assign("generated", *facts.generated);
  if (facts.captured) out.insert_or_assign("captured", *facts.captured);
  out.insert_or_assign("threw", facts.threw);
  return out;
}

json::Value outcome_to_json(const Outcome& outcome) {
  json::Object out{
      {"stage", std::string(stage_name(outcome.stage))},
      {"pick", pick_to_json(outcome.pick)},
      {"crate_dir", path_text(outcome.crate_dir)},
      {"task", path_text(outcome.task)},
  };
  if (outcome.cases) out.insert_or_assign("cases", *outcome.cases);
  if (outcome.matched) out.insert_or_assign("matched", *outcome.matched);
  if (outcome.recording) out.insert_or_assign("recording", recording_to_json(*outcome.recording));
  if (outcome.speedup) out.insert_or_assign("speedup", *outcome.speedup);
  // Written even when empty, so readers find an array here on every run.
  out.insert_or_assign("failed_checks",
                       json::Array(outcome.failed_checks.begin(), outcome.failed_checks.end()));
  out.insert_or_assign("steps", json::Array(outcome.steps.begin(), outcome.steps.end()));
  out.insert_or_assign("next", outcome.next);
  return out;
}

}  // namespace zelvane::go
