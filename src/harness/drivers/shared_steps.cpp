/*
 * Holds steps that drivers for different languages share: running a driver, checking and
 * publishing a recording, installing the port's library, and benchmarking two sides. A recording
 * is published after every function that was really run has at least one line in it. That check
 * exists for text in memory and for a file read in blocks, and both go through functions_to_find
 * and take_found_functions. The bench steps remove old timings, run a side, and read the new
 * timings back as JSON.
 */
#include "harness/drivers/shared_steps.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "cache/built_library.h"
#include "harness/build_port.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

// Returns the path of an existing cases.jsonl; a failed existence check counts as absent and gives
// the same advice.
fs::path recorded_cases_path(const fs::path& crate_dir) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  if (!fs::exists(cases, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  return cases;
}

// Runs the driver and returns normally only on success; otherwise throws with the last 30 lines of
// the chosen streams. The command is taken by value, so the environment change below stays local.
void run_driver_to_end(process::Command command, std::string_view label, bool messages,
                       FailureTail tail) {
  constexpr std::size_t kTailLines = 30;
  if (messages)
    command.set_env("ZELVANE_MESSAGES", "1");
  else
    command.remove_env("ZELVANE_MESSAGES");
  const process::CapturedOutput result = with_context(
      [&] { return run_captured(command); }, [&] { return fmt::format("running {}", label); });
  if (result.status.success()) return;
  std::vector<std::string> lines;
  std::vector<std::string_view> streams{result.stderr};
  if (tail == FailureTail::StderrThenStdout) streams.emplace_back(result.stdout);
  for (const std::string_view stream : streams) {
    // The views from text_lines point into this string, which ends with the loop pass, so the
    // lines are copied out.
    const std::string text = utf8_lossy(stream);
    for (const std::string_view line : text_lines(text))
      lines.emplace_back(line);
  }
  // The limit applies to both streams together. With 20 lines of standard error and 25 of standard
  // output, the first 15 are cut, which leaves 5 and 25.
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  bail("{} failed ({}):\n{}", label, result.status.to_string(), fmt::join(lines, "\n"));
}

namespace {

// How many inputs of each function the run left out for a reason other than an unencodable
// result.
std::map<std::string, std::size_t, std::less<>> inputs_left_out(const fs::path& work_dir) {
  // Dropped cases and timed-out inputs are added up per function, so functions_to_find can compare
  // one total with the number of inputs.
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

// The functions of `inputs` that must have a line in the recording: every one but those all of
// whose inputs the run in `work_dir` left out for a reason other than an unencodable result.
std::set<std::string, std::less<>> functions_to_find(std::span<const json::Value> inputs,
                                                     const std::optional<fs::path>& work_dir) {
  // Inputs per function name; each entry starts at zero and is raised below.
  std::map<std::string, std::size_t, std::less<>> run;
  // Inputs mostly come in runs of one function: its count is looked up again only on a change.
  auto counted = run.end();
  for (const json::Value& input : inputs) {
    if (!input.is_object()) continue;
    const json::Value* fn = input.as_object().find("fn");
    if (fn == nullptr || !fn->is_string()) continue;
    // For the names a, a, b the map is searched twice, not three times. A std::map iterator
    // survives insertions, so `counted` stays valid.
    if (counted == run.end() || counted->first != fn->as_string())
      counted = run.try_emplace(fn->as_string()).first;
    ++counted->second;
  }
  if (work_dir) {
    for (const auto& [name, count] : inputs_left_out(*work_dir)) {
      // With 4 inputs and 4 left out the function is excused; with 3 left out one was still run
      // and must show a line.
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
  // Ends early once nothing is missing; the empty result then tells the caller that the rest does
  // not matter.
  while (!missing.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return text;
    const std::string_view line = text.substr(0, end);
    // The line is cut off before it is parsed, so one that is not valid JSON is skipped and cannot
    // stall the loop.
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

}  // namespace

// Same answer as function_without_line, but reads the file in blocks and stops as soon as the last
// function is found, so a long recording need not be held in memory.
std::optional<std::string> function_without_line_in_file(std::span<const json::Value> inputs,
                                                         const fs::path& path,
                                                         const fs::path& work_dir) {
  std::set<std::string, std::less<>> missing = functions_to_find(inputs, work_dir);
  // With nothing to look for the file is not opened, so even a missing recording passes.
  if (missing.empty()) return std::nullopt;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) bail("reading {}", display_path(path));
  std::string pending;
  std::vector<char> block(std::size_t{1} << 16);
  while (!missing.empty()) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    // A signal interrupted the read before any data came; it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) bail("reading {}", display_path(path));
    if (got == 0) {
      // At the end of the file the pending text may be a last line without its newline, so one is
      // added to make it count. If nothing is pending, the empty line does not parse and is
      // ignored.
      take_found_functions(missing, pending + "\n");
      break;
    }
    pending.append(block.data(), static_cast<std::size_t>(got));
    // Keeps the unfinished line for the next block: `{"fn":"la` waits until `te"}` and its newline
    // arrive. The returned view points into `pending`, so a new string is made from it before the
    // assignment.
    pending = std::string(take_found_functions(missing, pending));
  }
  if (missing.empty()) return std::nullopt;
  return *missing.begin();
}

// Returns the alphabetically first function that should have a line in `recording` and has none,
// or nothing. Without a work folder no function is excused.
std::optional<std::string> function_without_line(std::span<const json::Value> inputs,
                                                 std::string_view recording,
                                                 const std::optional<fs::path>& work_dir) {
  std::set<std::string, std::less<>> missing = functions_to_find(inputs, work_dir);
  const std::string_view rest = take_found_functions(missing, recording);
  // A last line without a newline is handed in again with one added; the temporary string lives
  // until the call is over.
  if (!rest.empty()) take_found_functions(missing, std::string(rest) + "\n");
  if (missing.empty()) return std::nullopt;
  return *missing.begin();
}

// Moves a finished recording to the crate's cases file, or throws and leaves the previous one
// there.
fs::path publish_recording(const fs::path& crate_dir, std::span<const json::Value> inputs,
                           const fs::path& recording, std::string_view refusal) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  const std::optional<std::string> text = paths::read_text_file(recording);
  if (!text) bail("reading {}", display_path(recording));
  if (const std::optional<std::string> name =
          function_without_line(inputs, *text, recording.parent_path()))
    throw Error(fmt::format(fmt::runtime(refusal), *name, paths::CrateLayout::kCasesFile));
  // Renaming comes last, after the text was read and checked, because it replaces the earlier
  // cases.
  with_context([&] { fs::rename(recording, cases); },
               [&] { return fmt::format("publishing {}", display_path(cases)); });
  return cases;
}

// Looks for the library under its macOS, Linux and Windows names in that order. Crate `my-unit`
// gives `libmy_unit.dylib`, `libmy_unit.so` and `my_unit.dll`.
std::optional<fs::path> library_in(const fs::path& folder, const model::Manifest& manifest) {
  std::string name = manifest.crate_name;
  std::replace(name.begin(), name.end(), '-', '_');
  for (const std::string& file : {"lib" + name + ".dylib", "lib" + name + ".so", name + ".dll"}) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link still counts as
    // found.
    if (fs::exists(fs::symlink_status(folder / file, ec))) return folder / file;
  }
  return std::nullopt;
}

// Builds the crate in release mode and installs the library in the crate's subfolder
// `folder_name`, under `file_name` or, without one, under the name the build gave it.
fs::path install_port_library(const fs::path& crate_dir, const model::Manifest& manifest,
                              std::string_view folder_name, std::optional<std::string> file_name) {
  // Taken before the build starts, so it is not later than anything this build writes.
  const auto start = std::chrono::system_clock::now();
  const fs::path built = cargo_build_release(crate_dir, manifest);
  if (!built.has_filename()) bail("library has no file name");
  const fs::path folder = crate_dir / folder_name;
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });
  const fs::path installed = folder / (file_name ? fs::path(*file_name) : built.filename());
  cache::install_built_library(built, installed, crate_dir, start);
  return installed;
}

// A file that cannot be read and one that is not valid JSON give different messages, which tells a
// driver that wrote nothing from one that wrote something broken.
json::Value read_bench_timings(const fs::path& output) {
  const std::optional<std::string> text = paths::read_text_file(output);
  if (!text) bail("the bench driver wrote no timings to {}", display_path(output));
  return with_context([&] { return json::parse(*text); },
                      [&] { return fmt::format("reading {}", display_path(output)); });
}

std::vector<BenchRow> bench_sides_in_turn(const fs::path& crate_dir,
                                          const model::Manifest& manifest, const fs::path& cases,
                                          std::uint64_t min_ms, std::string_view program,
                                          std::string_view failure,
                                          const BenchSideCommand& command) {
  const fs::path work_dir = work_dir_of(crate_dir);
  // Lives outside the callback, so both sides work on the same count.
  BenchCount count(2);
  const auto [original, rust] =
      bench_sides_leaving_out([&](bool rust_side, std::vector<std::size_t>& left_out) {
        const fs::path output = work_dir / (rust_side ? "bench-rust.json" : "bench-original.json");
        std::error_code ignored;
        // Old timings are removed first, so a driver that writes none cannot have an earlier run's
        // figures read as its own. The error is ignored because the file is usually absent on a
        // first run.
        fs::remove(output, ignored);
        run_bench_leaving_out({.command = command(rust_side, output),
                               .program = std::string(program),
                               .failure = std::string(failure),
                               .announced = work_dir / "bench-cases",
                               .cases = cases,
                               .case_limit = bench_case_limit(min_ms)},
                              count, left_out);
        // Read after the run has returned, when the driver has written its file.
        return read_bench_timings(output);
      });
  return bench_rows_from_sides(manifest, original, rust);
}

// Makes the driver's environment follow the manifest alone: the variable is removed when messages
// are off, so a value inherited from the caller has no effect.
void set_messages_env(process::Command& command, const model::Manifest& manifest) {
  if (manifest.messages)
    command.set_env("ZELVANE_MESSAGES", "1");
  else
    command.remove_env("ZELVANE_MESSAGES");
}

}  // namespace zelvane::harness
