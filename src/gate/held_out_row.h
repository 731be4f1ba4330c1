// The gate's "held-out" row: after the recorded cases match, inputs the recording does not hold
// run through the original and the port, and any difference fails the row with the seed that
// replays the draw.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diffing/held_out.h"
#include "gate/report.h"
#include "json/value.h"
#include "model/language.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// What the held-out check is asked to do.
struct HeldOutSettings {
  Language language = Language::Ts;
  model::BindingKind kind = model::BindingKind::Napi;
  std::uint64_t cases = 50;
  std::optional<std::uint64_t> seed;
  std::vector<std::string> node_args;
};

/// Runs the held-out check and returns its row; always a row. The entries of known-diffs.jsonl
/// that accepted a differing input are put in `known_used`.
Check check_held_out(const std::filesystem::path& crate_dir, const HeldOutSettings& settings,
                     std::vector<json::Value>& known_used);

/// Where the held-out check leaves the inputs that differed, as lines of an `--inputs` file.
std::filesystem::path held_out_failures_path(const std::filesystem::path& crate_dir);

/// Where the held-out check leaves the inputs that reached lines of the original no recorded
/// case ran, as lines of an `--inputs` file: "<work>/held-out-reaching.jsonl".
std::filesystem::path held_out_reaching_path(const std::filesystem::path& crate_dir);

/// The row of a finished run that took `elapsed`.
Check held_out_row(const std::filesystem::path& crate_dir, const HeldOutSettings& settings,
                   const diffing::HeldOutOutcome& outcome, std::chrono::duration<double> elapsed);

}  // namespace zelvane::gate
