/*
 * Produces the report of one unit crate: it checks the recording, builds the crate, replays the
 * cases, runs the bench and gathers the results in a Card. The card is then rendered as an SVG, a
 * Markdown file and a JSON file, either in the crate's own report folder or in the folder given by
 * the user. The order matters: cheap refusals come before the build, and nothing is written until
 * the replay and the bench are done. report_command runs all of this and prints the same card.
 */
#include "report/report_command.h"

#include <fmt/format.h>
#include <sched.h>

#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include "base/console.h"
#include "base/error.h"
#include "base/stamp.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "cache/fingerprint.h"
#include "diffing/bench_command.h"
#include "diffing/compare.h"
#include "harness/bench_verdict.h"
#include "harness/build_port.h"
#include "json/print.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "recording/comparison_summary.h"
#include "recording/known_diffs.h"
#include "recording/recording_lock.h"
#include "recording/verification.h"
#include "report/port_map.h"
#include "report/report_markdown.h"
#include "switching/marker_blocks.h"
#include "switching/switch_on.h"

namespace zelvane::report {
namespace fs = std::filesystem;

namespace {

// Recorded cases per function (or class) of cases.jsonl.
std::map<std::string, std::uint64_t> cases_per_function(const fs::path& crate_dir) {
  // Counts one per line, so three lines for f give f = 3. A missing file gives an empty map, and a
  // line that does not parse is skipped without failing the report.
  std::map<std::string, std::uint64_t> counts;
  const std::optional<std::string> text =
      paths::try_read_file(paths::CrateLayout(crate_dir).cases());
  if (!text) return counts;
  for (std::string_view line : split_on(*text, '\n')) {
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const Error&) {
      continue;
    }
    const json::Value* fn = value.find("fn");
    // The class is looked up only when the "fn" key is absent; a line whose "fn" is not a string
    // is not counted at all.
    if (fn == nullptr) fn = value.find("class");
    if (fn != nullptr && fn->is_string()) ++counts[fn->as_string()];
  }
  return counts;
}

// Tries sysctl first and takes its answer only when it succeeds with some text; otherwise the
// first "model name" line of /proc/cpuinfo is used. When neither gives a name the result is the
// fixed "x86_64", so a report never fails over this.
std::string processor_name() {
  try {
    process::Command sysctl("sysctl");
    sysctl.arg("-n").arg("machdep.cpu.brand_string");
    sysctl.stdin_setting = process::Stdio::null();
    const process::CapturedOutput out =
        process::run_with_capture(sysctl, process::kShortRunTimeout);
    const std::string_view name = trim(out.stdout);
    if (out.status.success() && !name.empty()) return std::string(name);
  } catch (const Error&) {
    // No sysctl here: the processor's name comes from /proc/cpuinfo.
  }
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (!line.starts_with("model name")) continue;
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
      return std::string(trim(std::string_view(line).substr(colon + 1)));
    break;
  }
  return "x86_64";
}

// The threads this process may run on: its CPU affinity, else what the machine reports, else 0.
unsigned offered_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the kernel's mask is larger than cpu_set_t can hold, and the count then
  // comes from the standard library, which returns 0 when it does not know.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

std::string now_utc() {
  const std::time_t now = std::time(nullptr);
  // std::time returns -1 on failure, which would become a huge number as an unsigned value, so
  // anything not positive is stamped as 0.
  return utc_timestamp(now > 0 ? static_cast<uint64_t>(now) : 0);
}

// Makes one row for each known difference, in the order they are read. A "when" condition wins
// over "args", since it covers many inputs: "x < 0" becomes "every input, when x < 0". Without
// either, the arguments read "null".
std::vector<Intended> intended_differences(const fs::path& crate_dir) {
  std::vector<Intended> out;
  for (const recording::KnownDiff& known : recording::read_known_diffs(crate_dir)) {
    const json::Object& entry = known.entry;
    // A missing key and a value that is not a string both give an empty text, so an incomplete
    // entry still gets its row.
    const auto text = [&](std::string_view key) {
      const json::Value* value = entry.find(key);
      return value != nullptr && value->is_string() ? value->as_string() : std::string();
    };
    Intended row{.function = text("fn"), .reason = text("reason")};
    const json::Value* when = entry.find("when");
    if (when != nullptr && when->is_string()) {
      row.args = fmt::format("every input, when {}", when->as_string());
    } else {
      const json::Value* args = entry.find("args");
      row.args = args != nullptr ? json::to_string(*args) : "null";
    }
    out.push_back(std::move(row));
  }
  return out;
}

constexpr std::string_view kReportDir = "report";
// These must stay the names write_unit_report writes, since only the files listed here are checked
// for links.
constexpr std::string_view kReportFiles[] = {"card.svg", "REPORT.md", "report.json"};

// The crate's own report folder and files are written only inside the crate: a link there that
// leads out is refused before anything runs, and again before the write.
void refuse_report_links(const fs::path& crate_dir) {
  for (std::string_view file : kReportFiles)
    paths::refuse_links_leaving_crate(crate_dir, fs::path(kReportDir) / file);
}

// Replaces the file whole, so a link in its place is replaced, not written through. In the
// crate's own report folder the write goes through the folder held open since it was checked.
void write_report_file(const std::optional<paths::CrateFolder>& folder, const fs::path& path,
                       std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] {
    if (folder) {
      // Only the file name is passed on, because the folder object already stands for the
      // directory.
      folder->write_file(path.filename().string(), text);
    } else {
      paths::write_file_atomically(path, text);
    }
  });
}

}  // namespace

std::string machine_line() {
  return fmt::format("{}, {} cores, {}", processor_name(), offered_threads(), "Linux");
}

// Runs the whole report and returns the card it wrote. Bad options, a recording with problems, or
// a failing step end it with an exception.
Card write_unit_report(const cli::Report& options) {
  if (options.min_ms == 0) bail("`--min-ms` must be at least 1");
  const fs::path crate_dir =
      with_file_context(FileAction::ResolvingUnitCrate, options.crate_dir,
                        [&] { return paths::canonical_path(options.crate_dir); });
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // Only the default place inside the crate is checked; with `--out` the user has chosen where the
  // files go.
  if (!options.out) refuse_report_links(crate_dir);
  Card card;
  // Taken before the build and the replay, this identifies the port the report speaks about; it is
  // compared below with the port the last gate ran on.
  card.port = cache::crate_source_fingerprint(crate_dir);
  // Must stay a named variable: the guard has to live until the function returns, so that the
  // check, the replay and the bench all see the same recording.
  const std::optional<recording::RecordingLockGuard> lock = recording::lock_recording(crate_dir);

  const recording::Verification verification = recording::verify_recording(crate_dir, manifest, {});
  // Stops before the build, and lists the problems one per line; notes, unlike problems, do not
  // stop the report and are shown on the card.
  if (!verification.problems.empty()) {
    bail("no report for a recording that cannot be trusted:\n{}",
         join(verification.problems, "\n"));
  }
  std::optional<fs::path> resolve_from;
  if (options.resolve_from) {
    resolve_from = with_file_context(FileAction::Resolving, *options.resolve_from,
                                     [&] { return paths::canonical_path(*options.resolve_from); });
  }
  harness::build_crate(crate_dir);

  // One replay serves the card and the bench's marks of the functions that fail: the recording
  // stays locked until the report is written.
  auto [diff, counts] =
      diffing::diff_crate_counted({.crate_dir = crate_dir, .node_args = options.node_args});
  card.cases = diff.total;
  card.matched = diff.passed;
  card.accepted = diff.accepted;
  // The card shows at most the first five groups of differences, in the diff's order; the case
  // counts above still cover all of them.
  for (size_t i = 0; i < diff.groups.size() && i < 5; ++i)
    card.differences.push_back(diff.groups[i]);

  // The counts are moved in and must not be used after this call, while the list of missing
  // functions is copied because the loop below still reads it.
  card.bench = diffing::bench_unit(
      {.crate_dir = crate_dir,
       .node_args = options.node_args,
       .min_ms = options.min_ms,
       .resolve_from = resolve_from,
       .replayed = diffing::ReplayedCounts{.counts = std::move(counts), .missing = diff.missing}});
  card.speedup = harness::bench_verdict(card.bench, manifest.language).speedup;

  // Adds up the recorded cases of the functions the diff reports as missing. If f and g are
  // missing with 3 and 2 cases, the sum is 5; a name without a recorded case adds nothing.
  const std::map<std::string, std::uint64_t> per_function = cases_per_function(crate_dir);
  for (const std::string& missing : diff.missing) {
    const auto found = per_function.find(missing);
    if (found != per_function.end()) card.fallback_cases += found->second;
  }
  card.notes = verification.notes;
  // Keeps accepted differences from being read as matches, for example "2 of 12 cases are accepted
  // as known differences".
  if (card.accepted != 0) {
    card.notes.push_back(
        fmt::format("{} of {} cases are accepted as known differences ({}), not matches",
                    card.accepted, card.cases, "known-diffs.jsonl"));
  }

  fs::path out_dir;
  // Stays empty with `--out`, which makes write_report_file write by path and not through the held
  // folder.
  std::optional<paths::CrateFolder> crate_folder;
  if (options.out) {
    out_dir = *options.out;
    with_file_context(FileAction::Creating, out_dir, [&] { fs::create_directories(out_dir); });
  } else {
    refuse_report_links(crate_dir);
    crate_folder.emplace(crate_dir, kReportDir);
    out_dir = crate_folder->path();
  }

  // Read after the replay and the bench, so the time is that of the finished measurements and not
  // of the start.
  card.at = now_utc();
  card.crate_name = manifest.crate_name;
  card.unit = manifest.unit;
  card.language = std::string(display_name(manifest.language));
  card.language_id = std::string(language_name(manifest.language));
  for (const model::ExportedFn& fn : manifest.exports)
    card.functions.push_back(fn.name);
  card.comparison = recording::comparison_summary(recording::recording_summary(crate_dir));
  card.end_state = manifest.end_state;
  card.enabled =
      switching::switch_state_for_report(switching::enable_supported(manifest), crate_dir);
  // Without a readable gate result the card simply has no gate standing. A result for other
  // sources is kept but marked as not of this port, because its fingerprint differs from the one
  // taken above.
  if (const std::optional<LastGate> gate =
          read_last_gate(paths::CrateLayout(crate_dir).last_gate()))
    card.last_gate = GateStanding{.passed = gate->passed,
                                  .failed = gate->failed,
                                  .this_port = gate->port == card.port,
                                  .unchecked = gate->unchecked,
                                  .unchecked_files = gate->unchecked_files};
  card.intended = intended_differences(crate_dir);
  card.kept = manifest.js_only;
  card.machine = machine_line();

  const fs::path svg = out_dir / "card.svg";
  const fs::path markdown = out_dir / "REPORT.md";
  // Set before the rendering, so the card handed to the renderers is complete, and report_command
  // can name the files.
  card.markdown = markdown.string();
  card.svg = svg.string();
  write_report_file(crate_folder, svg, render_report_card(card));
  write_report_file(crate_folder, markdown, render_report_markdown(card));
  write_report_file(crate_folder, out_dir / "report.json",
                    json::to_pretty_string(card_to_json(card)) + "\n");
  return card;
}

// With `--json` only the JSON is printed, so the output can be parsed as a whole. The result is 0
// whenever the report was written, however many cases differ; failures leave as exceptions.
int report_command(const cli::Report& options) {
  const Card card = write_unit_report(options);
  if (options.json) {
    print_json(card_to_json(card));
  } else {
    print_out(render_report_markdown(card));
    print_out(fmt::format("\nWrote {} and {}\n", card.markdown, card.svg));
  }
  return 0;
}

}  // namespace zelvane::report
