/*
 * Gathers into one `Loosening` what makes a unit's comparison less than exact, then words it for
 * the verdicts. `recording_summary` does the reading, and its sources fail apart from each other,
 * so one bad file does not hide what the others say. `comparison_summary` and `messages_note` only
 * format the value, so one read can serve both.
 */
#include "recording/comparison_summary.h"

#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "recording/case_files.h"
#include "recording/known_diffs.h"

namespace zelvane::recording {
namespace {

// `one` is the whole phrase with its number, `many` only the noun: 1 gives "1 input", 2 gives "2
// inputs".
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return n == 1 ? std::string(one) : fmt::format("{} {}", n, many);
}

}  // namespace

Loosening recording_summary(const std::filesystem::path& crate_dir, const CaseScan* known) {
  Loosening loosening;
  try {
    const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
    loosening.float_tolerance = manifest.float_tolerance;
    loosening.ignore_key_order = manifest.ignore_key_order;
    loosening.messages = manifest.messages;
    // The count matters only where messages go uncompared; otherwise it keeps its default and
    // cases.jsonl is not read.
    if (!manifest.messages && !facts_of(manifest.language).error_messages_always_compared) {
      if (known != nullptr) {
        // The caller's pass must have run with `errors` set, or this is 0 and `messages_note` says
        // nothing.
        loosening.unchecked_messages = known->error_cases;
      } else {
        CaseScanOptions options;
        options.errors = true;
        if (const std::optional<CaseScan> scan = try_scan_cases(cases_path(crate_dir), options))
          loosening.unchecked_messages = scan->error_cases;
      }
    }
  } catch (const Error&) {
    // An unreadable manifest loosens nothing.
  }
  // A separate try, so that an unreadable manifest does not lose the known differences too.
  try {
    loosening.known_diffs = read_known_diffs(crate_dir).size();
  } catch (const Error&) {
  }
  if (std::optional<json::Value> recorded =
          paths::read_json_file(paths::CrateLayout(crate_dir).recorded_from())) {
    // A `dropped` that is absent or not an unsigned integer leaves the default.
    const json::Value* dropped = recorded->find("dropped");
    if (dropped != nullptr && dropped->is_u64()) loosening.dropped = dropped->as_u64();
  }
  return loosening;
}

std::string comparison_summary(const Loosening& loosening) {
  std::vector<std::string> parts;
  if (loosening.float_tolerance) {
    parts.push_back(fmt::format("float tolerance {}", display_f64(*loosening.float_tolerance)));
  }
  if (loosening.ignore_key_order) parts.emplace_back("key order ignored");
  if (loosening.known_diffs > 0) {
    parts.push_back(
        fmt::format("{} in known-diffs.jsonl",
                    counted(loosening.known_diffs, "1 known difference", "known differences")));
  }
  if (loosening.dropped > 0) {
    parts.push_back(fmt::format("{} left out of the recording",
                                counted(loosening.dropped, "1 input", "inputs")));
  }
  if (parts.empty()) return "comparison: exact";
  return fmt::format("comparison loosened: {}", fmt::join(parts, ", "));
}

std::optional<std::string> messages_note(const Loosening& loosening) {
  if (loosening.unchecked_messages == 0) return std::nullopt;
  return fmt::format(
      "error messages not compared: {} checked by class only (`record --messages` compares the "
      "text too)",
      counted(loosening.unchecked_messages, "1 recorded error", "recorded errors"));
}

}  // namespace zelvane::recording
