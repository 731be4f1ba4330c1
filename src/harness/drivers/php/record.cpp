/*
 * Records a PHP unit's results and publishes them as cases.jsonl once they are complete enough.
 * record_php has the given runner write recording.jsonl in the work folder, then
 * php_function_without_line looks for a function that should have a line there and has none. Such
 * a function stops the publication, and the earlier cases.jsonl stays. Functions whose inputs were
 * all left out for other reasons, such as time-outs, are excused by the counts from
 * inputs_left_out.
 */
#include "harness/drivers/php/record.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "base/error.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/drivers/php/driver.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

namespace {

// How many inputs of each function the run left out for a reason other than an unencodable
// result.
std::map<std::string, std::size_t, std::less<>> inputs_left_out(const fs::path& work_dir) {
  // Adds up two sources under one function name, the dropped cases and the timed-out inputs, so a
  // function that lost some inputs each way is counted correctly.
  std::map<std::string, std::size_t, std::less<>> counts;
  if (const std::optional<DroppedFile> dropped = read_dropped_cases(work_dir)) {
    for (const DroppedCase& entry : dropped->dropped)
      if (entry.kind != kDroppedSkipped) ++counts[entry.function];
  }
  if (const std::optional<std::string> text = paths::read_text_file(work_dir / "timed-out.json")) {
    try {
      const json::Value timed_out = json::parse(*text);
      if (timed_out.is_array())
        for (const json::Value& input : timed_out.as_array())
          ++counts[case_name(input)];
    } catch (const Error&) {
      // An unreadable list leaves nothing out.
    }
  }
  return counts;
}

}  // namespace

std::optional<std::string> php_function_without_line(std::span<const json::Value> inputs,
                                                     std::string_view recording,
                                                     const std::optional<fs::path>& work_dir) {
  // Counts the inputs per function; entries that are no object or whose `fn` is no string demand
  // nothing of the recording.
  std::map<std::string, std::size_t, std::less<>> run;
  for (const json::Value& input : inputs) {
    if (!input.is_object()) continue;
    const json::Value* fn = input.as_object().find("fn");
    if (fn != nullptr && fn->is_string()) ++run[fn->as_string()];
  }
  if (work_dir) {
    for (const auto& [name, count] : inputs_left_out(*work_dir)) {
      // A function is excused when nothing of it was left to record. With 3 inputs and 3 left out
      // it is erased; with 2 left out it still needs a line.
      if (auto found = run.find(name); found != run.end() && found->second <= count)
        run.erase(found);
    }
  }
  std::set<std::string, std::less<>> missing;
  for (const auto& entry : run)
    missing.insert(entry.first);
  // Reading stops once every function has a line: mostly after the first few.
  for (const std::string_view line : text_lines(recording)) {
    if (missing.empty()) break;
    // A line that is not valid JSON is passed over and does not count for any function.
    try {
      const json::Value value = json::parse(line);
      if (const json::Value* fn = value.find("fn"); fn && fn->is_string()) {
        if (auto found = missing.find(fn->as_string()); found != missing.end())
          missing.erase(found);
      }
    } catch (const Error&) {
    }
  }
  if (missing.empty()) return std::nullopt;
  // The set is sorted, so the name reported is the first alphabetically and does not depend on the
  // order of the inputs.
  return *missing.begin();
}

fs::path record_php(const fs::path& crate_dir, const model::Manifest& manifest,
                    std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                    const RunPhpCases& run_cases) {
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path recording = work_dir / "recording.jsonl";
  const fs::path cases = crate_dir / "cases.jsonl";
  // The runner calls back for the command that runs the driver over a given inputs file. The
  // callback holds references to this call's arguments, so it must not be kept after the runner
  // returns.
  run_cases(inputs, work_dir, recording, sandbox,
            [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
              return write_php_driver(crate_dir, manifest, mode, inputs_file, output_file, 0,
                                      PhpSide::Original);
            });
  // Read and checked while it still lies in the work folder; up to the rename below nothing here
  // touches cases.jsonl.
  const std::optional<std::string> text = paths::read_text_file(recording);
  if (!text) bail("reading {}", display_path(recording));
  if (const std::optional<std::string> name = php_function_without_line(inputs, *text, work_dir))
    bail(
        "cannot encode recorded result for {}: no case could be written as JSON (a binary string "
        "result?); kept the previous {}",
        *name, "cases.jsonl");
  // The last step, because it replaces the previous cases.jsonl.
  with_context([&] { fs::rename(recording, cases); },
               [&] { return fmt::format("publishing {}", display_path(cases)); });
  return cases;
}

}  // namespace zelvane::harness
