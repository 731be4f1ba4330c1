// The result of one `go` run: where it stopped, the function it worked on, what the recording
// holds, how the port compared, every step it printed and the one next step for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace zelvane::go {

/// Where a run stopped, in the order of their JSON names.
enum class GoStage { WaitingForPort, Mismatch, GateFailed, Thin, On, Passed, Slower };

/// The function a run works on.
struct Pick {
  std::string function;
  std::string file;  // repository-relative, as the profile reports it
  std::uint32_t line = 0;
  double total_pct = 0;
  std::optional<std::string> batch;  // "function:param"
  /// The first caller: its name and "{file}:{line}".
  std::optional<std::pair<std::string, std::string>> caller;
  std::string why;
};

/// What the unit's recording holds; a kept recording has neither `generated` nor `captured`.
struct RecordingFacts {
  std::uint64_t cases = 0;
  std::optional<std::uint64_t> generated;
  std::optional<std::uint64_t> captured;
  std::uint64_t threw = 0;
};

struct Outcome {
  GoStage stage = GoStage::WaitingForPort;
  Pick pick;
  std::filesystem::path crate_dir;
  std::filesystem::path task;
  std::optional<std::uint64_t> cases;
  std::optional<std::uint64_t> matched;
  std::optional<RecordingFacts> recording;
  std::optional<double> speedup;
  std::vector<std::string> failed_checks;
  std::vector<std::string> steps;
  std::string next;
};

/// "waiting_for_port", "mismatch", "gate_failed", "thin", "on", "passed" or "slower".
std::string_view stage_name(GoStage stage);

/// 0 for waiting_for_port, on and passed; 1 for the other stages.
int stage_exit_code(GoStage stage);

json::Value pick_to_json(const Pick& pick);
json::Value recording_to_json(const RecordingFacts& facts);
/// The outcome with its keys in declaration order and absent fields left out. Throws
/// "path contains invalid UTF-8 characters" for a path that is not valid UTF-8.
json::Value outcome_to_json(const Outcome& outcome);

}  // namespace zelvane::go
