/*
 * Runs child commands and takes back their results through JSON files in the crate's work folder.
 * A driver's output gets a fresh name from driver_output_file; check_driver_verdict then reads and
 * deletes that file, parses it and compares its counts with the recording's line count. A count
 * already known can be announced through CountedRecording, a per-thread chain that is consulted
 * before the recording is read. Failures are reported by throwing through bail, while cleanup
 * errors are ignored.
 */
#include "harness/common/protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "harness/common/utilities.h"
#include "json/read.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "process/shell_words.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Younger outputs may belong to a run that is still going, so the sweep in driver_output_file
// leaves them.
constexpr auto kStaleOutputAge = std::chrono::seconds(600);

// Atomic because threads of one process may ask for names at the same moment.
std::atomic<std::uint64_t> g_output_counter{0};

// An absent or null field counts as 0, so a summary may leave out counts it has nothing to say
// about.
std::uint64_t count_field(const json::Value& summary, std::string_view key) {
  const json::Value* value = summary.find(key);
  return value && !value->is_null() ? value->as_u64() : 0;
}

// The non-blank lines of a recording, read a line at a time so that a large one costs no more
// memory than its longest line; none when it cannot be read.
std::optional<std::uint64_t> count_recorded_lines(const fs::path& cases) {
  std::ifstream in(cases, std::ios::binary);
  if (!in) return std::nullopt;
  std::uint64_t count = 0;
  std::string line;
  while (std::getline(in, line))
    if (!trim(line).empty()) ++count;
  // The loop ends on a read error as well as at the end of the file. Without this check a partly
  // read recording would give a count that is too small.
  if (in.bad()) return std::nullopt;
  return count;
}

std::int64_t pin_now_ms(const json::Value& value) {
  if (!value.is_i64()) bail("invalid type: {}, expected i64", json::describe(value));
  return value.as_i64();
}

// The range is checked before the cast, which would otherwise turn 4294967296 into 0.
std::uint32_t pin_seed(const json::Value& value) {
  if (!value.is_u64() || value.as_u64() > UINT32_MAX)
    bail("invalid type: {}, expected u32", json::describe(value));
  return static_cast<std::uint32_t>(value.as_u64());
}

// Accepts an object with both keys or a two-element array in the order now_ms, seed, such as
// [1700000000000, 42]. Repeated keys are refused so that neither value wins silently; other keys
// in the object are ignored.
Pin parse_pin(std::string_view text) {
  const json::Value value =
      json::parse(text, json::ParseOptions{.duplicate_keys = json::DuplicateKeys::Refuse});
  if (value.is_array()) {
    const json::Array& items = value.as_array();
    if (items.size() != 2)
      bail("invalid length {}, expected struct Pin with 2 elements", items.size());
    return Pin{pin_now_ms(items[0]), pin_seed(items[1])};
  }
  if (!value.is_object()) bail("invalid type: {}, expected struct Pin", json::describe(value));
  const json::Object& object = value.as_object();
  return Pin{pin_now_ms(object.at("now_ms")), pin_seed(object.at("seed"))};
}

}  // namespace

DriverSummary parse_driver_summary(std::string_view text) {
  const json::Value value = json::parse(text);
  if (!value.is_object())
    bail("invalid type: {}, expected struct DiffSummary", json::describe(value));
  DriverSummary summary;
  summary.total = count_field(value, "total");
  summary.passed = count_field(value, "passed");
  summary.failed = count_field(value, "failed");
  summary.untyped_errors = count_field(value, "untyped_errors");
  summary.legacy_cases = count_field(value, "legacy_cases");
  summary.not_rerun = count_field(value, "not_rerun");
  // An absent or null list leaves the field empty, but each name that is present has to be a
  // string.
  if (const json::Value* missing = value.find("missing"); missing && !missing->is_null())
    for (const json::Value& name : missing->as_array())
      summary.missing.push_back(name.as_string());
  if (const json::Value* mismatches = value.find("mismatches");
      mismatches && !mismatches->is_null())
    summary.mismatches = mismatches->as_array();
  return summary;
}

fs::path work_dir_of(const fs::path& crate_dir) {
  paths::refuse_links_leaving_crate(crate_dir, paths::CrateLayout::kWorkDir);
  return paths::CrateLayout(crate_dir).work_dir();
}

fs::path make_work_dir(const fs::path& crate_dir) {
  return paths::crate_work_folder(crate_dir, paths::CrateLayout::kWorkDir);
}

FileLock lock_driver_dir(const fs::path& crate_dir) {
  // Opened in the folder that was checked, so a link put in its place cannot move the lock.
  make_work_dir(crate_dir);
  const paths::CrateFolder work(crate_dir, paths::CrateLayout::kWorkDir);
  // The lock file is created once and then reused. Deleting it between runs could let two
  // processes hold locks on different files of the same name.
  return FileLock::acquire(work.open_file("driver.lock", O_RDWR | O_CREAT));
}

// Sweeps old outputs of the same stem, then returns a new name without creating the file. The
// sweep is best effort: an error while listing ends it early, and a file that cannot be removed
// stays.
fs::path driver_output_file(const fs::path& crate_dir, std::string_view stem) {
  const fs::path work_dir = make_work_dir(crate_dir);
  const std::string exact = fmt::format("{}.json", stem);
  const std::string prefix = fmt::format("{}-", stem);
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The plain name without a suffix goes whatever its age, since names built below carry a
    // suffix and no current run can own it.
    bool stale = name == exact;
    if (!stale && name.starts_with(prefix) && name.ends_with(".json")) {
      std::error_code time_ec;
      const auto modified = it->last_write_time(time_ec);
      // A file dated in the future or with an unreadable time is kept. One written 700 seconds ago
      // goes; one exactly 600 seconds old stays.
      stale = !time_ec && modified <= now && now - modified > kStaleOutputAge;
    }
    if (stale) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The process id separates concurrent processes, the time separates runs that reuse an id, and
  // the counter separates calls within one clock tick.
  return work_dir /
         fmt::format("{}-{}-{}-{}.json", stem, ::getpid(), nanos, g_output_counter.fetch_add(1));
}

process::CapturedOutput run_captured(const process::Command& command) {
  process::Command run = command;
  // Declared outside the branch so that the folder object lives until the child has finished. The
  // command is copied first, so the caller's own keeps its empty cwd.
  std::optional<ListedScratchDir> scratch;
  if (!run.cwd) {
    scratch.emplace("unit");
    run.cwd = scratch->path();
  }
  return process::run_with_capture(run, process::kNoTimeout);
}

// Output of a successful run is dropped; on failure only the tail of stderr goes into the error.
void run_checked(const process::Command& command, std::string_view label) {
  const process::CapturedOutput output = run_captured(command);
  if (output.status.success()) return;
  bail("{} failed ({}):\n{}", label, output.status.to_string(), stderr_last_lines(output.stderr));
}

std::string stderr_last_lines(std::string_view stderr_bytes, std::size_t count) {
  const std::string text = utf8_lossy(stderr_bytes);
  const std::vector<std::string_view> lines = text_lines(text);
  // Guards the unsigned subtraction: with a count of 5, 12 lines start at index 7 and 3 lines
  // start at 0. The lines are views into `text`, which must outlive them.
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  return join(std::span(lines).subspan(from), "\n");
}

// No file text means no pin and is not an error, but text that does not parse throws with the path
// added.
std::optional<Pin> read_pinned_json(const fs::path& crate_dir) {
  const fs::path path = crate_dir / "pinned.json";
  const std::optional<std::string> text = paths::read_text_file(path);
  if (!text) return std::nullopt;
  return with_context(
      [&] { return parse_pin(*text); },
      [&] { return fmt::format("reading {} (`now_ms`, `seed`)", display_path(path)); });
}

void pin_case_env(process::Command& command, const fs::path& crate_dir) {
  if (const std::optional<Pin> pin = read_pinned_json(crate_dir)) {
    command.set_env("ZELVANE_NOW_MS", std::to_string(pin->now_ms));
    command.set_env("ZELVANE_SEED", std::to_string(pin->seed));
    command.set_env("TZ", "UTC");
  } else {
    // Removed, not just left unset, so that values inherited from the parent's environment cannot
    // pin a crate that has no pin. TZ is left alone here.
    command.remove_env("ZELVANE_NOW_MS");
    command.remove_env("ZELVANE_SEED");
  }
  command.remove_env("ZELVANE_CASE");
}

std::string shell_quote_path(const fs::path& path) {
  return process::quote_path_for_shell(path);
}

fs::path require_built_library(const std::optional<fs::path>& library, const fs::path& folder,
                               const fs::path& crate_dir) {
  if (library) return *library;
  bail("no built library in {} (run `zelvane build {}` first)", display_path(folder),
       shell_quote_path(crate_dir));
}

fs::path release_library_path(const fs::path& crate_dir, const model::Manifest& manifest) {
  const std::string stem = codegen::crate_ident(manifest);
  const fs::path folder = crate_dir / "target" / "release";
  std::optional<fs::path> found;
  // The Linux, macOS and Windows names are tried in that order and the first that exists wins. A
  // lookup error counts as not found.
  for (const std::string& name : {"lib" + stem + ".so", "lib" + stem + ".dylib", stem + ".dll"}) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) {
      found = folder / name;
      break;
    }
  }
  return require_built_library(found, folder, crate_dir);
}

DriverSummary read_driver_summary(const fs::path& crate_dir, const fs::path& output,
                                  std::string_view label) {
  const std::optional<std::string> text = paths::read_text_file(output);
  if (!text)
    bail(
        "{} wrote no result this run, so nothing was compared. The port or the original probably "
        "ended the process (exit, abort) before the driver finished; run `zelvane diff {}` again "
        "after fixing it",
        label, shell_quote_path(crate_dir));
  // The text is already in memory, so the file goes before parsing and even a malformed result is
  // not left for a later run to find.
  std::error_code ignored;
  fs::remove(output, ignored);
  return with_context(
      [&] { return parse_driver_summary(*text); },
      [&] { return fmt::format("reading the result of {} ({})", label, display_path(output)); });
}

namespace {

// The innermost live record of this thread, linked outwards through outer_. Other threads do not
// see it, so no locking is needed.
thread_local CountedRecording* counted_recording = nullptr;

}  // namespace

// Paths are normalized by text alone, so "a/./b" matches "a/b" but links are not resolved. outer_
// has to take the old head before the body replaces it, or the record would link to itself.
CountedRecording::CountedRecording(fs::path cases_file, std::uint64_t lines)
    : cases_file_(std::move(cases_file).lexically_normal()),
      lines_(lines),
      outer_(counted_recording) {
  counted_recording = this;
}

// Records must end in reverse order of creation and on the thread that made them; otherwise the
// chain would point at a destroyed one.
CountedRecording::~CountedRecording() {
  counted_recording = outer_;
}

// Searches from the innermost record outwards, so a nested count for the same file hides the outer
// one.
std::optional<std::uint64_t> CountedRecording::lines_of(const fs::path& cases_file) {
  const fs::path wanted = cases_file.lexically_normal();
  for (const CountedRecording* known = counted_recording; known != nullptr; known = known->outer_)
    if (known->cases_file_ == wanted) return known->lines_;
  return std::nullopt;
}

// An announced count is used without opening the file, so it must stay correct for as long as its
// record lives.
std::optional<std::uint64_t> recorded_line_count(const fs::path& cases_file) {
  if (const std::optional<std::uint64_t> known = CountedRecording::lines_of(cases_file))
    return known;
  return count_recorded_lines(cases_file);
}

void check_summary_counts(const fs::path& crate_dir, const DriverSummary& summary,
                          std::string_view label) {
  const std::optional<std::uint64_t> counted =
      recorded_line_count(paths::CrateLayout(crate_dir).cases());
  // A recording that cannot be counted skips the check instead of failing the run.
  if (!counted) return;
  const std::uint64_t count = *counted;
  // Both sums must match: with 10 recorded lines, a total of 10 but 7 passed and 2 failed is
  // refused, because one case is unaccounted for.
  if (count == summary.total && count == summary.passed + summary.failed) return;
  bail(
      "{} counted {} passed and {} failed of {} cases, but {} holds {}; the verdict is not "
      "trusted. Run `zelvane diff {}` again",
      label, summary.passed, summary.failed, summary.total, paths::CrateLayout::kCasesFile, count,
      shell_quote_path(crate_dir));
}

// Works once per output file, since reading removes it; a refused verdict needs a new driver run.
DriverSummary check_driver_verdict(const fs::path& crate_dir, const fs::path& output,
                                   std::string_view label) {
  DriverSummary summary = read_driver_summary(crate_dir, output, label);
  check_summary_counts(crate_dir, summary, label);
  return summary;
}

// The try block sits inside the loop, so a line that does not parse costs only its own name.
// Repeated names collapse and the result is in sorted order.
std::set<std::string> decode_recording_lines(std::string_view text) {
  std::set<std::string> names;
  for (const std::string_view line : text_lines(text)) {
    try {
      const json::Value value = json::parse(line);
      if (const json::Value* fn = value.find("fn"); fn && fn->is_string())
        names.insert(fn->as_string());
    } catch (const Error&) {
    }
  }
  return names;
}

std::vector<fs::path> classpath_entries() {
  std::vector<fs::path> entries;
  const char* raw = std::getenv("CLASSPATH");
  if (raw == nullptr) return entries;
  for (const std::string_view entry : split_on(raw, ':')) {
    // Skips the empty entry in a value such as "a.jar::b.jar".
    if (entry.empty()) continue;
    std::error_code ec;
    // Made absolute against the current folder because a child may run elsewhere, as in
    // run_captured, where a relative entry would no longer resolve. If that fails, the entry is
    // kept as written.
    fs::path absolute = fs::absolute(fs::path(entry), ec);
    entries.push_back(ec ? fs::path(entry) : std::move(absolute));
  }
  return entries;
}

}  // namespace zelvane::harness
