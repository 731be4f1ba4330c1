#include "recording/comparison_summary.h"

#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "recording/known_diffs.h"

namespace zelvane::recording {
namespace {

bool has_error_member(const json::Value& value) {
  return value.is_object() && value.find("error") != nullptr;
}

// Case lines that end in an error: an `error` member, or a `results` element holding one.
std::uint64_t error_case_count(std::string_view cases) {
  std::uint64_t count = 0;
  while (!cases.empty()) {
    const std::size_t end = cases.find('\n');
    const std::string_view line = trim(cases.substr(0, end));
    cases = end == std::string_view::npos ? std::string_view() : cases.substr(end + 1);
    if (line.empty()) continue;
    std::optional<json::Value> value;
    try {
      value = json::parse(line);
    } catch (const Error&) {
      continue;
    }
    if (!value->is_object()) continue;
    if (has_error_member(*value)) {
      ++count;
      continue;
    }
    const json::Value* results = value->find("results");
    if (results != nullptr && results->is_array()) {
      for (const json::Value& result : results->as_array()) {
        if (has_error_member(result)) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return n == 1 ? std::string(one) : fmt::format("{} {}", n, many);
}

}  // namespace

Loosening recording_summary(const std::filesystem::path& crate_dir) {
  Loosening loosening;
  try {
    const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
    loosening.float_tolerance = manifest.float_tolerance;
    loosening.ignore_key_order = manifest.ignore_key_order;
    switch (manifest.language) {
      case Language::C:
      case Language::Go:
      case Language::Swift:
        loosening.messages = manifest.messages;
        break;
      default:
        loosening.messages = manifest.messages;
        if (!manifest.messages) {
          if (std::optional<std::string> cases = paths::try_read_file(crate_dir / "cases.jsonl")) {
            loosening.unchecked_messages = error_case_count(*cases);
          }
        }
        break;
    }
  } catch (const Error&) {
    // An unreadable manifest loosens nothing.
  }
  try {
    loosening.known_diffs = read_known_diffs(crate_dir).size();
  } catch (const Error&) {
  }
  if (std::optional<json::Value> recorded =
          paths::read_json_file(crate_dir / "recorded-from.json")) {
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
