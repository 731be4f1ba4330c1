#include "harness/watched_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "harness/case_runner.h"
#include "harness/common/utilities.h"
#include "json/read.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/cancel.h"
#include "process/live_count.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The recorded case at `position` among the non-blank lines, read a line at a time; null when
// its line does not parse or the file cannot be read.
json::Value case_at(const fs::path& cases_file, std::size_t position) {
  std::ifstream in(cases_file, std::ios::binary);
  std::string line;
  std::size_t seen = 0;
  while (std::getline(in, line)) {
    if (trim(line).empty()) continue;
    if (seen++ < position) continue;
    try {
      return json::parse(line);
    } catch (const Error&) {
      return json::Value();
    }
  }
  return json::Value();
}

// The later of two announced cases.
std::optional<std::size_t> later_case(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

json::Value member_or_null(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found ? *found : json::Value();
}

// The last line of the driver's standard error that holds more than white space; "" when none.
std::string last_stderr_line(const fs::path& stderr_file) {
  const std::string tail = stderr_tail(stderr_file);
  std::string_view rest = tail;
  std::string_view last;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    if (!line.empty()) last = line;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return std::string(last);
}

// The line of the driver's standard error that says a write failed for want of room (the disk
// or the user's quota full), in the words of the runtimes that drivers run on, the last of them (a
// runtime's own error line comes after the source line it quotes); none when no line says so. Such
// a stop is the run's failure, not the port's.
std::optional<std::string> out_of_room_line(const fs::path& stderr_file) {
  static constexpr std::string_view kSigns[] = {"no space left on device", "disk quota exceeded"};
  const std::string tail = stderr_tail(stderr_file);
  std::optional<std::string> found;
  for (const std::string_view line : split_on(tail, '\n')) {
    std::string lower(trim(line));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string_view sign : kSigns)
      if (lower.find(sign) != std::string::npos) found = std::string(trim(line));
  }
  return found;
}

// The position of the last case the driver announced in its progress file; none when it
// announced none.
std::optional<std::size_t> last_announced_case(const fs::path& progress_file) {
  std::optional<std::size_t> last;
  const std::optional<std::string> text = paths::read_text_file(progress_file);
  if (!text) return last;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::size_t index = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), index);
    if (!line.empty() && ec == std::errc() && ptr == line.data() + line.size()) last = index;
  }
  return last;
}

// For each recorded case, in order, the function it calls when that function is in `stubbed`;
// empty when none is, or the file cannot be read.
std::vector<std::optional<std::string>> stubbed_cases(const fs::path& cases_file,
                                                      std::span<const std::string> stubbed) {
  std::vector<std::optional<std::string>> stubs;
  if (stubbed.empty()) return stubs;
  std::ifstream in(cases_file, std::ios::binary);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    if (trim(line).empty()) continue;
    std::optional<std::string> name;
    try {
      const json::Value value = json::parse(line);
      const json::Value* fn = member(value, "fn");
      if (fn && fn->is_string() && !member(value, "class") &&
          std::find(stubbed.begin(), stubbed.end(), fn->as_string()) != stubbed.end())
        name = fn->as_string();
    } catch (const Error&) {
    }
    any = any || name.has_value();
    stubs.push_back(std::move(name));
  }
  if (!any) stubs.clear();
  return stubs;
}

// Counts a case that the driver could not finish as failed, shown with what it should have given
// and `actual` in place of the port's result.
void add_stopped_case(DriverSummary& summary, const json::Value& recorded, json::Value actual) {
  ++summary.total;
  ++summary.failed;
  json::Object mismatch;
  if (const json::Value* name = member(recorded, "class")) {
    mismatch.insert_or_assign("fn", *name);
    mismatch.insert_or_assign(
        "args", json::Array{member_or_null(recorded, "ctor"), member_or_null(recorded, "calls")});
    mismatch.insert_or_assign("expected", member_or_null(recorded, "results"));
    // A scenario's result is the list of its steps: the stop is its only step.
    mismatch.insert_or_assign("actual", json::Array{std::move(actual)});
  } else {
    if (!member(recorded, "post") || !member(recorded, "post")->is_bool() ||
        !member(recorded, "post")->as_bool())
      ++summary.legacy_cases;
    mismatch.insert_or_assign("fn", member_or_null(recorded, "fn"));
    json::Value args = member_or_null(recorded, "args");
    if (!args.is_array()) args = json::Array{};
    if (const json::Value* kwargs = member(recorded, "kwargs");
        kwargs && kwargs->is_object() && !kwargs->as_object().empty())
      args.as_array().push_back(*kwargs);
    mismatch.insert_or_assign("args", std::move(args));
    json::Object expected;
    if (const json::Value* error = member(recorded, "error")) {
      expected.insert_or_assign("error", *error);
      if (const json::Value* type = member(recorded, "error_type"))
        expected.insert_or_assign("error_type", *type);
    } else {
      expected.insert_or_assign("ok", member_or_null(recorded, "ok"));
    }
    mismatch.insert_or_assign("expected", std::move(expected));
    mismatch.insert_or_assign("actual", std::move(actual));
  }
  summary.mismatches.emplace_back(std::move(mismatch));
}

// What the driver wrote of the cases from `from` up to `to` before it stopped: one summary line
// per finished case, with its `position`, in order among the complete `lines` of its results
// (the progress marks left out). The lines of the last cases before the stop may be missing: the
// parts returned are those of the lines from `from` on, up to the first line that is missing or
// does not parse; the cases after them run again.
std::vector<DriverSummary> finished_cases(std::string_view lines, std::size_t from,
                                          std::size_t to) {
  std::vector<DriverSummary> parts;
  std::string_view rest = lines;
  while (parts.size() < to - from) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    try {
      const json::Value value = json::parse(line);
      const json::Value* position = member(value, "position");
      if (!position || !position->is_u64() || position->as_u64() != from + parts.size()) break;
      DriverSummary part = parse_driver_summary(line);
      if (part.total != 1) break;
      parts.push_back(std::move(part));
    } catch (const Error&) {
      break;
    }
  }
  return parts;
}

void merge_summary(DriverSummary& into, DriverSummary part) {
  into.total += part.total;
  into.passed += part.passed;
  into.failed += part.failed;
  for (std::string& name : part.missing)
    if (std::find(into.missing.begin(), into.missing.end(), name) == into.missing.end())
      into.missing.push_back(std::move(name));
  for (json::Value& mismatch : part.mismatches)
    into.mismatches.push_back(std::move(mismatch));
  into.untyped_errors += part.untyped_errors;
  into.legacy_cases += part.legacy_cases;
  into.not_rerun += part.not_rerun;
}

struct WatchedDiff {
  const fs::path& crate_dir;
  std::string_view label;
  const BuildDiffCommand& build;
  const fs::path cases_file;
  std::chrono::nanoseconds case_limit = case_timeout();
  ListedScratchDir scratch{"diff"};
  std::size_t attempt = 0;
  std::optional<process::LiveCount> count;

  // Shows the cases up to `position` as done, with the time-outs among them.
  void done(std::size_t position) {
    if (count) count->update(position, timed_out);
  }
  std::size_t timed_out = 0;

  // Runs the cases from `from` up to `to` into `summary`, starting the driver again after a
  // case that hangs or ends it.
  void run(std::size_t from, std::size_t to, DriverSummary& summary) {
    while (from < to) {
      ++attempt;
      const fs::path progress_file = scratch.path() / fmt::format("progress-{}", attempt);
      const fs::path stderr_file = scratch.path() / fmt::format("stderr-{}", attempt);
      const fs::path results_file = scratch.path() / fmt::format("results-{}", attempt);
      const fs::path slot_file = scratch.path() / fmt::format("slot-{}", attempt);
      const fs::path buffer_file = scratch.path() / fmt::format("buffer-{}", attempt);
      paths::write_scratch_file(progress_file, "");
      reset_shared_progress(slot_file, buffer_file);
      const RemoveOnExit output_file(driver_output_file(crate_dir, "diff"));
      const fs::path& output = output_file.path;
      process::Command command = build(output);
      command.set_env("ZELVANE_PROGRESS", progress_file);
      command.set_env("ZELVANE_DIFF_FROM", std::to_string(from));
      command.set_env("ZELVANE_DIFF_TO", std::to_string(to));
      command.set_env("ZELVANE_DIFF_RESULTS", results_file);
      command.set_env("ZELVANE_PROGRESS_MARKS", "1");
      command.set_env("ZELVANE_PROGRESS_SLOT", slot_file);
      command.set_env("ZELVANE_PROGRESS_BUFFER", buffer_file);
      command.set_stdout(process::Stdio::null());
      command.set_stderr(process::Stdio::create_file(stderr_file));

      Watched watched;
      {
        process::SpawnedChild spawned = process::spawn_checked(command, process::Stdio::null());
        watched =
            watch_driver(spawned.child, progress_file, slot_file, results_file, to, case_limit,
                         startup_limit_for(case_limit), [&](std::size_t index) { done(index); });
      }
      if (process::current_call_cancelled()) bail("{} was stopped: the call was cancelled", label);
      if (watched.status && watched.status->success()) {
        merge_summary(summary, read_driver_summary(crate_dir, output, label));
        done(to);
        return;
      }
      std::error_code ignored;
      fs::remove(output, ignored);
      if (watched.status) {
        if (const std::optional<std::string> line = out_of_room_line(stderr_file))
          bail(
              "{} failed ({}) because the disk is full: {}\nno case was judged and nothing was "
              "saved; free some space and run it again",
              label, watched.status->to_string(), *line);
      }

      const PartFile results = read_part_file(results_file, buffer_file);
      const std::optional<std::size_t> stopped =
          watched.status ? later_case(later_case(last_announced_case(progress_file),
                                                 read_progress_slot(slot_file)),
                                      results.marks.highest)
                         : watched.current;
      if (!stopped || *stopped < from || *stopped >= to) {
        if (!watched.status) bail("{} timed out before starting case 0", label);
        bail("{} failed ({}):\n{}", label, watched.status->to_string(), stderr_tail(stderr_file));
      }

      // The cases before the stop ran; their summary went with the driver, but they left their
      // lines in the results file. Only the cases whose lines are missing run again.
      if (*stopped > from) {
        std::vector<DriverSummary> parts = finished_cases(results.lines, from, *stopped);
        const std::size_t finished = from + parts.size();
        for (DriverSummary& part : parts)
          merge_summary(summary, std::move(part));
        if (finished < *stopped) run(finished, *stopped, summary);
      }
      if (!watched.status) {
        ++timed_out;
        add_stopped_case(summary, case_at(cases_file, *stopped),
                         json::Object{{"error", "ran past the time limit"}});
      } else {
        const std::string line = last_stderr_line(stderr_file);
        std::string message = fmt::format("stopped ({})", watched.status->to_string());
        if (!line.empty()) message += ": " + line;
        add_stopped_case(summary, case_at(cases_file, *stopped),
                         json::Object{{"error", std::move(message)}, {"error_type", "trap"}});
      }
      from = *stopped + 1;
    }
  }
};

}  // namespace

DriverSummary run_watched_diff(const fs::path& crate_dir, std::string_view label,
                               const BuildDiffCommand& build,
                               std::span<const std::string> stubbed) {
  const fs::path cases_file = paths::CrateLayout(crate_dir).cases();
  const std::size_t cases = recorded_line_count(cases_file).value_or(0);
  DriverSummary summary;
  WatchedDiff watched{crate_dir, label, build, cases_file};
  watched.count.emplace("diff", cases);
  const std::vector<std::optional<std::string>> stubs = stubbed_cases(cases_file, stubbed);
  std::size_t from = 0;
  for (std::size_t position = 0; position < stubs.size(); ++position) {
    if (!stubs[position]) continue;
    if (from < position) watched.run(from, position, summary);
    add_stopped_case(summary, case_at(cases_file, position),
                     json::Object{{"error", stubbed_case_error(*stubs[position])}});
    watched.done(position + 1);
    from = position + 1;
  }
  if (from < cases) watched.run(from, cases, summary);
  watched.count.reset();
  check_summary_counts(crate_dir, summary, label);
  return summary;
}

std::vector<std::string> built_placeholders(const fs::path& crate_dir,
                                            const model::Manifest& manifest,
                                            const fs::path& library) {
  const std::optional<std::string> port =
      paths::read_regular_file(crate_dir / "src" / "port.rs", paths::FinalLink::Follow);
  if (!port) return {};
  const std::vector<codegen::StubbedFunction> stubbed =
      codegen::stubbed_port_functions(manifest, *port);
  if (stubbed.empty()) return {};
  // Read whole: the library is megabytes, which a character at a time took a while.
  const std::string built = paths::try_read_file(library).value_or(std::string());
  std::vector<std::string> names;
  for (const codegen::StubbedFunction& fn : stubbed) {
    // A message with escapes is not the text the library holds: such a function is run.
    if (fn.message.empty() || fn.message.find('\\') != std::string::npos) continue;
    if (built.find(fn.message) != std::string::npos) names.push_back(fn.name);
  }
  return names;
}

std::string stubbed_case_error(std::string_view function) {
  return fmt::format("not ported yet: `{}` in src/port.rs is still a placeholder", function);
}

}  // namespace zelvane::harness
