/*
 * Turns the recorded mismatches of batch checks into one-line text. batch_mismatch_lines takes the
 * line that format_batch_diff_line gives for a check and, where the check ran and reports
 * failures, appends its first mismatch as worded by describe_batch_mismatch. That function reads
 * its text members through string_or, so a record with absent or wrongly typed members still
 * yields a line.
 */
#include "diffing/batch/batch_mismatch.h"

#include <fmt/format.h>

#include <string_view>

#include "diffing/report_helpers.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

// A member that is present but not a string also gives the fallback: {"expected":3} reads as
// "expected ?", not "expected 3".
std::string string_or(const json::Value& object, std::string_view key, std::string_view fallback) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v != nullptr && v->is_string() ? v->as_string() : std::string(fallback);
}

}  // namespace

std::string describe_batch_mismatch(const json::Value& m) {
  const std::string index = string_or(m, "index", "Index");
  const std::string other_args = string_or(m, "other_args", "");
  const std::string min = string_or(m, "min", "?");
  const std::string expected = string_or(m, "expected", "?");
  const std::string actual = string_or(m, "actual", "?");
  const json::Value* kind = m.is_object() ? m.find("kind") : nullptr;
  if (kind != nullptr && kind->is_string() && kind->as_string() == "rank") {
    if (!other_args.empty()) {
      return fmt::format("{}::rank({} | min={}): expected {}, got {}", index, other_args, min,
                         expected, actual);
    }
    return fmt::format("{}::rank(min={}): expected {}, got {}", index, min, expected, actual);
  }
  // Item is tested before group, so a record with both is shown by its item. A null group falls
  // through to the bare index form.
  const json::Value* item = m.is_object() ? m.find("item") : nullptr;
  if (item != nullptr && item->is_string()) {
    return fmt::format("{}({} | {}): expected {}, got {}", index, item->as_string(), other_args,
                       expected, actual);
  }
  const json::Value* group = m.is_object() ? m.find("group") : nullptr;
  if (group != nullptr && !group->is_null()) {
    return fmt::format("{}(group {} | {}): expected {}, got {}", index, json::to_string(*group),
                       other_args, expected, actual);
  }
  return fmt::format("{}: expected {}, got {}", index, expected, actual);
}

std::string batch_mismatch_lines(std::span<const model::BatchDiff> batches) {
  std::string out;
  for (const model::BatchDiff& batch : batches) {
    if (!out.empty()) out += '\n';
    out += format_batch_diff_line(batch);
    // Rank failures count on their own: with failed 0 and rank_failed 1 the first mismatch is
    // still shown.
    const bool differs = batch.failed != 0 || batch.rank_failed != 0;
    if (!batch.error && differs && !batch.mismatches.empty())
      out += "; first: " + describe_batch_mismatch(batch.mismatches.front());
  }
  return out;
}

}  // namespace zelvane::diffing
