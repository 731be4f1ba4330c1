#include "languages/php/driver/record.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "languages/php/driver/driver.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

namespace {

// How many inputs of each function the run left out for a reason other than an unencodable
// result.
std::map<std::string, std::size_t, std::less<>> inputs_left_out(const fs::path& work_dir) {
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

namespace {

// The functions of `inputs` that must have a line in the recording: every one but those all of
// whose inputs the run in `work_dir` left out for a reason other than an unencodable result.
std::set<std::string, std::less<>> functions_to_find(std::span<const json::Value> inputs,
                                                     const std::optional<fs::path>& work_dir) {
  std::map<std::string, std::size_t, std::less<>> run;
  // Inputs mostly come in runs of one function: its count is looked up again only on a change.
  auto counted = run.end();
  for (const json::Value& input : inputs) {
    if (!input.is_object()) continue;
    const json::Value* fn = input.as_object().find("fn");
    if (fn == nullptr || !fn->is_string()) continue;
    if (counted == run.end() || counted->first != fn->as_string())
      counted = run.try_emplace(fn->as_string()).first;
    ++counted->second;
  }
  if (work_dir) {
    for (const auto& [name, count] : inputs_left_out(*work_dir)) {
      if (auto found = run.find(name); found != run.end() && found->second <= count)
        run.erase(found);
    }
  }
  std::set<std::string, std::less<>> missing;
  for (const auto& entry : run)
    missing.insert(entry.first);
  return missing;
}

// Takes the functions of the complete lines of `text` out of `missing`; returns what follows the
// last newline, the start of a line still to come.
std::string_view take_found_functions(std::set<std::string, std::less<>>& missing,
                                      std::string_view text) {
  while (!missing.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return text;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    try {
      const json::Value value = json::parse(line);
      if (const json::Value* fn = value.find("fn"); fn && fn->is_string()) {
        if (auto found = missing.find(fn->as_string()); found != missing.end())
          missing.erase(found);
      }
    } catch (const Error&) {
    }
  }
  return {};
}

// The first function of `inputs`, by bytes, that has no line in the recording at `path`, read
// only as far as it takes to find a line of every function: mostly the first few.
std::optional<std::string> function_without_line_in(std::span<const json::Value> inputs,
                                                    const fs::path& path,
                                                    const fs::path& work_dir) {
  std::set<std::string, std::less<>> missing = functions_to_find(inputs, work_dir);
  if (missing.empty()) return std::nullopt;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) bail("reading {}", display_path(path));
  std::string pending;
  std::vector<char> block(std::size_t{1} << 16);
  while (!missing.empty()) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) bail("reading {}", display_path(path));
    if (got == 0) {
      take_found_functions(missing, pending + "\n");
      break;
    }
    pending.append(block.data(), static_cast<std::size_t>(got));
    pending = std::string(take_found_functions(missing, pending));
  }
  if (missing.empty()) return std::nullopt;
  return *missing.begin();
}

}  // namespace

std::optional<std::string> php_function_without_line(std::span<const json::Value> inputs,
                                                     std::string_view recording,
                                                     const std::optional<fs::path>& work_dir) {
  std::set<std::string, std::less<>> missing = functions_to_find(inputs, work_dir);
  const std::string_view rest = take_found_functions(missing, recording);
  if (!rest.empty()) take_found_functions(missing, std::string(rest) + "\n");
  if (missing.empty()) return std::nullopt;
  return *missing.begin();
}

namespace {

// The command of a record run of the PHP driver on the original.
BuildDriverCommand php_record_command(const fs::path& crate_dir, const model::Manifest& manifest) {
  return [&crate_dir, &manifest](std::string_view mode, const fs::path& inputs_file,
                                 const fs::path& output_file) {
    return write_php_driver(crate_dir, manifest, mode, inputs_file, output_file, 0,
                            PhpSide::Original);
  };
}

}  // namespace

std::shared_ptr<EarlyDriver> start_php_record_early(const fs::path& crate_dir,
                                                    const model::Manifest& manifest) {
  return start_driver_early(work_dir_of(crate_dir), php_record_command(crate_dir, manifest));
}

fs::path record_php(const fs::path& crate_dir, const model::Manifest& manifest,
                    std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                    const RunPhpCases& run_cases) {
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path recording = work_dir / "recording.jsonl";
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  run_cases(inputs, work_dir, recording, sandbox, php_record_command(crate_dir, manifest));
  if (const std::optional<std::string> name = function_without_line_in(inputs, recording, work_dir))
    bail(
        "cannot encode recorded result for {}: no case could be written as JSON (a binary string "
        "result?); kept the previous {}",
        *name, paths::CrateLayout::kCasesFile);
  with_context([&] { fs::rename(recording, cases); },
               [&] { return fmt::format("publishing {}", display_path(cases)); });
  return cases;
}

}  // namespace zelvane::harness
