/*
 * Runs a unit's own test suite with the calls to its exported functions captured, and turns the
 * raw capture into a bounded list of distinct JSON input lines. `capture_from_tests` prepares the
 * command and its environment, leaves the run to the language's driver row, then samples the raw
 * file and writes the sample under `target/from-tests`. `store_captured_inputs` appends such a
 * sample to inputs the caller has already, while `add_test_inputs` installs it in the crate
 * folder. The note and summary functions only read a finished `TestCapture`. Working files carry
 * the process id and a counter in their names, so two processes, or two captures in one, use
 * different files.
 */
#include "harness/drivers/from_tests.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "harness/driver_row.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "model/language.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_folder.h"
#include "paths/guarded_read.h"
#include "process/process.h"

namespace zelvane::harness {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr std::uint64_t kGiB = 1024 * kMiB;

/// "<pid>-<n>": the process id and the next value of a process-wide counter.
std::string next_run_id() {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}-{}", ::getpid(), counter.fetch_add(1));
}

fs::path from_tests_dir_of(const fs::path& crate_dir) {
  // Checked on each call, before the path is handed out, so that callers here need no link check
  // of their own.
  paths::refuse_links_leaving_crate(crate_dir, "target/from-tests");
  return crate_dir / "target" / "from-tests";
}

void create_work_dir(const fs::path& dir) {
  with_file_context(FileAction::Creating, dir, [&] {
    std::error_code ec;
    // A folder that exists already is no error, so this can be called before each write.
    fs::create_directories(dir, ec);
    if (ec) throw Error::from_code(ec);
  });
}

/// The whole content of `path`, a regular file; throws the file error without context.
std::string read_bytes(const fs::path& path) {
  return paths::read_whole_regular_file(path, paths::FinalLink::Follow);
}

/// Writes `bytes` to a new or truncated file; throws the file error without context.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Error::last_os_error();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed by hand because buffered bytes may reach the file only now; the destructor would drop a
  // failure that the check below turns into an error.
  out.close();
  if (!out) throw Error::last_os_error();
}

/// Removes the raw capture file and the hook folder of one capture, failures ignored.
struct CaptureFiles {
  fs::path raw;
  // Empty until a language's capture makes its folder. `TestSuiteRun::hook_made` refers to this
  // member, so a folder noted there is removed even when the run throws.
  std::optional<fs::path> hook_dir;

  explicit CaptureFiles(fs::path raw_file) : raw(std::move(raw_file)) {}
  // Not copyable: the destructor of a copy would remove files the other object still stands for.
  CaptureFiles(const CaptureFiles&) = delete;
  CaptureFiles& operator=(const CaptureFiles&) = delete;
  ~CaptureFiles() {
    std::error_code ec;
    fs::remove(raw, ec);
    if (hook_dir) fs::remove_all(*hook_dir, ec);
  }
};

/// A deterministic sample of at most kMaxSampledCalls lines of one function.
struct Reservoir {
  std::vector<std::string> lines;
  // Counts the lines offered, kept or not, since the chance of keeping a line depends on it.
  std::uint64_t seen = 0;
  std::uint64_t seed = 0;

  void offer(std::string line) {
    ++seen;
    if (lines.size() < kMaxSampledCalls) {
      lines.push_back(std::move(line));
      return;
    }
    // Mixes the line's position with the seed instead of drawing a random number, so the same
    // lines in the same order give the same sample.
    std::uint64_t z = (seen ^ seed) + 0x9E3779B97F4A7C15ULL;
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The slot falls below the limit with a chance of about limit / `seen`: once four times the
    // limit has been offered, about one new line in four replaces a kept one. A replacement takes
    // the old line's place, so the kept lines need not be in call order.
    const std::uint64_t slot = z % seen;
    if (slot < kMaxSampledCalls) lines[slot] = std::move(line);
  }
};

/// The components of `path` as a comparison sees them: a `.` after the first and the empty
/// one of a trailing separator are left out.
std::vector<fs::path> compared_components(const fs::path& path) {
  // Works on the text alone: `a/./b/` gives `a`, `b`, while the first `.` of `./a` stays. Links
  // and `..` are not resolved.
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part.empty() || (part == "." && !parts.empty())) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

process::ExitStatus run_test_command(const process::Command& command,
                                     std::span<const std::string> words) {
  // The error names the words as the user gave them, since `command` may have lost its leading
  // `env NAME=value` words by now.
  return with_context([&] { return process::run_inherit(command, process::kLongRunTimeout); },
                      [&] { return fmt::format("running `{}`", join(words, " ")); });
}

FromTestsRun::FromTestsRun(FromTestsRun&& other) noexcept
    : work_dir(std::move(other.work_dir)), session_files(std::move(other.session_files)) {
  // A moved-from vector has no promised content; clearing it keeps the old object's destructor
  // from deleting files that now belong to this one.
  other.session_files.clear();
}

FromTestsRun::~FromTestsRun() {
  for (const fs::path& file : session_files) {
    std::error_code ec;
    fs::remove(file, ec);
  }
}

FromTestsRun new_from_tests_run(const fs::path& crate_dir) {
  FromTestsRun run;
  run.work_dir = from_tests_dir_of(crate_dir);
  return run;
}

// Gives `path` to the run, which deletes it when destroyed. True only when it is newly listed; a
// path outside `work_dir` is refused, so a caller's file elsewhere is not deleted, and so is one
// listed already under a spelling such as `dir/./x`.
bool from_tests_session_file(FromTestsRun& run, const fs::path& path) {
  if (!paths::path_starts_with(path, run.work_dir)) return false;
  const std::vector<fs::path> wanted = compared_components(path);
  for (const fs::path& listed : run.session_files)
    if (compared_components(listed) == wanted) return false;
  run.session_files.push_back(path);
  return true;
}

// Falls back to the default, without an error, for a missing, blank, zero, overflowing or
// non-numeric value: `+5` gives 5, `5k` gives the default.
std::uint64_t capture_max_bytes(std::optional<std::string_view> value) {
  if (!value) return kDefaultCaptureMaxBytes;
  std::string_view digits = trim(*value);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kDefaultCaptureMaxBytes;
  std::uint64_t bytes = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return kDefaultCaptureMaxBytes;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap. With 1844674407370955161 read
    // so far, a next digit of 5 gives exactly UINT64_MAX and passes, while 6 is refused.
    if (bytes > (UINT64_MAX - digit) / 10) return kDefaultCaptureMaxBytes;
    bytes = bytes * 10 + digit;
  }
  return bytes == 0 ? kDefaultCaptureMaxBytes : bytes;
}

// Lines that are not UTF-8, not JSON or not a call of a wanted function are skipped, so a line cut
// short costs only itself. A raw file that cannot be opened gives an empty sample.
SampledCalls sample_captured_calls(const fs::path& raw, std::span<const std::string> wanted) {
  const std::set<std::string_view> names(wanted.begin(), wanted.end());
  std::map<std::string, Reservoir> reservoirs;
  std::unordered_set<std::uint64_t> seen_lines;
  SampledCalls sampled;

  char buffer[8192];
  std::ifstream in;
  // The buffer is set before `open`, as it may be ignored afterwards, and is declared before the
  // stream so that it outlives it.
  in.rdbuf()->pubsetbuf(buffer, sizeof buffer);
  in.open(raw, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (line.ends_with('\r')) line.pop_back();
    if (!is_valid_utf8(line)) continue;
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const Error&) {
      continue;
    }
    if (!value.is_object()) continue;
    const json::Object& object = value.as_object();
    // A marker line says the capture hit its limit; it is noted and not taken as a call.
    if (const json::Value* capped = object.find("__zv_capped");
        capped != nullptr && capped->is_bool() && capped->as_bool()) {
      sampled.capped_line = true;
      continue;
    }
    const json::Value* fn = object.find("fn");
    if (fn == nullptr || !fn->is_string() || !names.contains(fn->as_string())) continue;
    const json::Value* args = object.find("args");
    if (args == nullptr || !args->is_array()) continue;
    // Keeps hashes rather than whole lines to save memory. Repeats are judged by their bytes, so
    // the same call written with other spacing counts as another, and repeats never reach the
    // reservoir's `seen`.
    if (!seen_lines.insert(fnv1a64(line)).second) continue;
    const std::string& name = fn->as_string();
    auto [slot, fresh] = reservoirs.try_emplace(name);
    // Seeding by name keeps the sample repeatable and lets functions with equally many calls
    // replace different slots.
    if (fresh) slot->second.seed = fnv1a64(name);
    slot->second.offer(std::move(line));
  }
  for (auto& [name, reservoir] : reservoirs)
    sampled.lines.emplace(name, std::move(reservoir.lines));
  return sampled;
}

// The number of words before the program: `env A=1 B=2 npx jest` gives 3, and `/usr/bin/env`
// counts as `env`. 0 means the command is run as it stands.
std::size_t leading_env_words(std::span<const std::string> words) {
  if (words.empty() || fs::path(words.front()).filename() != "env") return 0;
  std::size_t at = 1;
  while (at < words.size()) {
    const std::string_view word = words[at];
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos) break;
    const std::string_view name = word.substr(0, equals);
    const bool is_name = !name.empty() && !(name.front() >= '0' && name.front() <= '9') &&
                         std::all_of(name.begin(), name.end(), [](char c) {
                           return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9');
                         });
    // The word holds `=` but is no plain assignment, such as `--opt=x` or `1A=x`, so the whole
    // command is left to `env`.
    if (!is_name) return 0;
    ++at;
  }
  // `env` alone, or with options of its own (`-i`, `-u NAME`), runs as the user wrote it.
  if (at == words.size() || words[at].starts_with('-')) return 0;
  return at;
}

TestCapture capture_from_tests(const fs::path& crate_dir,
                               std::span<const std::string> test_command) {
  TestCapture capture;
  const char* limit = std::getenv("ZELVANE_CAPTURE_MAX_BYTES");
  capture.max_bytes =
      capture_max_bytes(limit ? std::optional<std::string_view>(limit) : std::nullopt);
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // `program.front()` below needs at least one word.
  if (test_command.empty())
    bail("--from-tests needs the test command after `--`, e.g. `-- npx jest`");

  const std::string id = next_run_id();
  const fs::path work_dir = from_tests_dir_of(crate_dir);
  create_work_dir(work_dir);
  // Made absolute because the tests run in `manifest.root`, where a relative path would name
  // another file. From here on the raw file is removed on every way out, exceptions included.
  CaptureFiles files(fs::absolute(work_dir / fmt::format("test-calls.{}.raw.jsonl", id)));
  {
    std::error_code ec;
    // Process ids come round again, so a file left by a killed run could have this name and be
    // sampled as this run's calls.
    fs::remove(files.raw, ec);
  }

  // `env NAME=value ... program args` runs the program itself with those variables, so that a
  // language's capture can join its own entries to the user's (PYTHONPATH and the like) instead
  // of having `env` replace them.
  const std::size_t assigned = leading_env_words(test_command);
  // Not empty, since `leading_env_words` returns less than the word count for any command with
  // words.
  std::span<const std::string> program = test_command.subspan(assigned);
  process::Command command(program.front());
  command.args_from(program.subspan(1));
  // With `assigned` at 3 this takes words 1 and 2. The test for 0 matters: 0 - 1 would wrap to the
  // value that means "all the rest" and treat the program's arguments as assignments.
  for (const std::string& word : test_command.subspan(1, assigned == 0 ? 0 : assigned - 1)) {
    // Splits at the first `=`, so `A=b=c` sets `A` to `b=c`.
    const std::size_t equals = word.find('=');
    command.set_env(word.substr(0, equals), word.substr(equals + 1));
  }
  command.current_dir(manifest.root);
  // Keeps the tests' output out of this process's own stdout.
  command.set_stdout(process::Stdio::parent_stderr());
  command.set_env("ZELVANE_CAPTURE", files.raw);
  command.set_env("ZELVANE_CAPTURE_MAX_BYTES", std::to_string(capture.max_bytes));
  command.set_env("CI", "1");

  // Holds references: the language's capture writes straight into `files.hook_dir` and
  // `capture.not_captured`.
  TestSuiteRun run{.manifest = manifest,
                   .command = command,
                   .words = test_command,
                   .hook_dir = work_dir / fmt::format("hook-{}", id),
                   .hook_made = files.hook_dir,
                   .not_captured = capture.not_captured};
  const process::ExitStatus status = driver_row(manifest.language).capture_tests(run);
  // A failing suite is not an error; the calls captured are still sampled.
  capture.tests_passed = status.success();

  std::vector<std::string> wanted;
  for (const model::ExportedFn& fn : manifest.exports)
    wanted.push_back(fn.name);
  SampledCalls sampled = sample_captured_calls(files.raw, wanted);

  // Not among the files `files` removes, so it is still there for the caller after the return.
  capture.inputs = work_dir / fmt::format("test-inputs.{}.jsonl", id);
  std::string text;
  for (const auto& [name, lines] : sampled.lines) {
    // Counts the lines kept after sampling, not the calls made; a function without any gets no
    // entry.
    capture.counts[name] = lines.size();
    for (const std::string& line : lines) {
      text += line;
      text += '\n';
    }
  }
  with_file_context(FileAction::Writing, capture.inputs,
                    [&] { paths::write_file_atomically(capture.inputs, text); });

  std::error_code ec;
  const std::uintmax_t raw_size = fs::file_size(files.raw, ec);
  // The size is used only when it could be read, as a failed `file_size` returns the largest
  // value, which would pass for a full capture.
  capture.capped = (!ec && raw_size >= capture.max_bytes) || sampled.capped_line;
  return capture;
}

// Picks the largest unit that divides the size exactly, so nothing is rounded: 1572864 gives "1536
// KiB" and 1500 gives "1500 B".
std::string exact_size_text(std::uint64_t bytes) {
  if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes < kKiB || bytes % kKiB != 0) return fmt::format("{} B", bytes);
  return fmt::format("{} KiB", bytes / kKiB);
}

std::optional<std::string> capture_limit_note(const TestCapture& capture) {
  if (!capture.capped) return std::nullopt;
  return fmt::format("capture stopped at {}: later calls were not sampled",
                     exact_size_text(capture.max_bytes));
}

std::optional<std::string> capture_empty_note(const TestCapture& capture) {
  // A failed command may itself be why nothing was captured, so the note is kept for tests that
  // passed.
  if (!capture.tests_passed) return std::nullopt;
  for (const auto& [name, count] : capture.counts)
    if (count != 0) return std::nullopt;
  return std::string(
      "the tests passed without calling any of the unit's functions: check that they import the "
      "unit's own sources and that the test command keeps the environment it is given");
}

std::string capture_summary_text(const TestCapture& capture) {
  std::uint64_t total = 0;
  for (const auto& [name, count] : capture.counts)
    total += count;
  std::string text = fmt::format(
      "Captured {} {} from the tests{}:\n", total, total == 1 ? "call" : "calls",
      capture.tests_passed ? "" : " (the test command failed; calls made before that are kept)");
  for (const auto& [name, count] : capture.counts)
    text += fmt::format("  {}: {}\n", name, count);
  for (const std::string& reason : capture.not_captured)
    text += fmt::format("  not captured: {}\n", reason);
  return text;
}

fs::path store_captured_inputs(const fs::path& crate_dir, const std::optional<fs::path>& inputs,
                               const fs::path& captured) {
  if (!inputs) return captured;
  std::string text =
      with_file_context(FileAction::Reading, *inputs, [&] { return read_bytes(*inputs); });
  // Without this, a last line lacking its newline would run into the first captured one; an empty
  // file needs none.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += read_bytes(captured);
  const fs::path work_dir = from_tests_dir_of(crate_dir);
  create_work_dir(work_dir);
  const fs::path merged = work_dir / fmt::format("record-inputs.{}.jsonl", next_run_id());
  try {
    with_file_context(FileAction::Writing, merged, [&] { write_bytes(merged, text); });
  } catch (...) {
    std::error_code ec;
    // Removes a half-written file before passing the error on, since the caller never learns its
    // name.
    fs::remove(merged, ec);
    throw;
  }
  return merged;
}

void add_test_inputs(const fs::path& crate_dir, const fs::path& captured) {
  const std::string text =
      with_file_context(FileAction::Reading, captured, [&] { return read_bytes(captured); });
  const fs::path target = crate_dir / "test-inputs.jsonl";
  // In the target's own folder because a rename cannot cross file systems. The rename replaces an
  // earlier `test-inputs.jsonl` in one step, so its old lines are dropped, not merged, and a
  // failed write leaves it as it was.
  const fs::path temporary = crate_dir / fmt::format(".test-inputs.jsonl.{}.tmp", next_run_id());
  try {
    with_file_context(FileAction::Writing, temporary, [&] { write_bytes(temporary, text); });
    with_replacing_context(target, temporary, [&] { fs::rename(temporary, target); });
  } catch (...) {
    std::error_code ec;
    fs::remove(temporary, ec);
    throw;
  }
}

}  // namespace zelvane::harness
