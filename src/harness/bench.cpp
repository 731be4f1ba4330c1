/*
 * Runs a bench driver as a child process, over again if need be, until it ends well without the
 * recorded cases that end it, hang it or swell its memory. Driver and bench talk through small
 * files: the driver names the case it is about to call in one and appends its count to another,
 * and both are polled here while it runs. run_bench_leaving_out uses the first to tell which case
 * to blame, and BenchCount shows the second from a watcher thread. The list of left-out positions
 * grows from pass to pass and is shared by both sides of a bench. The remaining functions turn
 * JSON timings into rows and flag the rows whose function does not match its recording.
 */
#include "harness/bench.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <system_error>
#include <thread>

#include "base/console.h"
#include "base/embedded.h"
#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "harness/case_runner.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/diff_driver.h"
#include "harness/record_driver.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/cancel.h"
#include "process/kill_tree.h"
#include "process/live_count.h"
#include "process/live_progress.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Goes through with_file_context so that a failed write is reported together with the path.
void write_work_file(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
}

// Keeps an absent field apart from a null one: absent throws, while null becomes NaN, because JSON
// has no way to write a NaN.
double number_field(const json::Object& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr) bail("missing field `{}`", key);
  if (value->is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (!value->is_number()) bail("invalid type: {}, expected f64", json::describe(*value));
  return value->as_f64();
}

// Checks the fields in a fixed order and throws at the first one missing, so an error names one
// field even when several are absent.
BenchRow bench_row_from_json(const json::Value& value) {
  if (!value.is_object()) bail("invalid type: {}, expected struct BenchRow", json::describe(value));
  const json::Object& object = value.as_object();
  BenchRow row;
  const json::Value* fn = object.find("fn");
  if (fn == nullptr) bail("missing field `fn`");
  row.fn = fn->as_string();
  const json::Value* cases = object.find("cases");
  if (cases == nullptr) bail("missing field `cases`");
  row.cases = cases->as_u64();
  row.original_ns = number_field(object, "original_ns");
  row.rust_ns = number_field(object, "rust_ns");
  row.speedup = number_field(object, "speedup");
  // The one optional field: absent and null both leave the row's default.
  if (const json::Value* failing = object.find("failing"); failing && !failing->is_null())
    row.failing = failing->as_bool();
  return row;
}

// What ended node, from what it wrote to standard error: the line of V8's fatal error ("FATAL
// ERROR: Reached heap limit ...", "# Fatal JavaScript invalid size error ..."), else the last line.
std::string ending_line(const fs::path& stderr_file) {
  // Just the tail of standard error is searched, so a fatal line followed by a very long dump can
  // fall outside it.
  const std::string tail = stderr_tail(stderr_file);
  std::string last;
  for (const std::string_view line : text_lines(tail)) {
    // Trimmed again after the '#' marks go, so "# Fatal JavaScript ..." starts at its first word
    // and a line of bare '#' becomes empty and is passed over.
    const std::string_view text = trim(trim_chars(trim(line), "#"));
    if (text.starts_with("FATAL ERROR") || text.starts_with("Fatal JavaScript"))
      return std::string(text);
    // Remembered as the fallback; a fatal line returns at once, so stack lines printed after it do
    // not replace it.
    if (!text.empty()) last = std::string(text);
  }
  return last;
}

// How a run of the bench driver ended: its status, or the case it was stopped in for the memory
// it took.
struct BenchEnd {
  std::optional<process::ExitStatus> status;  // none when it was stopped
  // Has a meaning only while `status` is empty; after a normal end it is still 0, which is also a
  // valid position.
  std::size_t stopped_in = 0;
  bool timed_out = false;  // stopped for the time its case took, not for its memory
};

// Runs the bench driver to its end through `count`, with its standard error going to
// `stderr_file`. The driver is stopped, with its tree, when it takes `kDriverMemoryLimit` more
// than it held before its first case while `calling` gives the case being called, or when one
// case stays the one being called for longer than `case_limit`.
BenchEnd run_counting(process::Command command, std::string_view program,
                      const fs::path& stderr_file,
                      const std::function<std::optional<std::size_t>()>& calling,
                      std::chrono::nanoseconds case_limit, BenchCount& count) {
  // Declared outside the run so that the working directory outlives the driver started in it.
  std::optional<ListedScratchDir> scratch;
  if (!command.cwd) {
    scratch.emplace("unit");
    command.cwd = scratch->path();
  }
  command.set_stdout(process::Stdio::null());
  // A file rather than a pipe: the driver cannot block on a full pipe that nobody drains, and the
  // text can still be read after it is gone.
  command.set_stderr(process::Stdio::create_file(stderr_file));
  BenchEnd end;
  // Memory held at the last look before a case was announced; it is frozen once `cases_started`
  // turns true, so growth during earlier cases still counts against the limit.
  std::uint64_t before_cases = 0;
  bool cases_started = false;
  count.run(std::move(command), [&](const process::Command& counted) {
    process::SpawnedChild spawned = process::spawn_checked(counted, process::Stdio::null());
    const UniqueFd exit_signal = process::open_exit_signal(spawned.child);
    std::optional<std::size_t> last_case;
    auto since = std::chrono::steady_clock::now();
    // Records the position first, then kills the whole tree and waits for the child so that it is
    // reaped. An error from the wait is dropped because the outcome is already decided.
    const auto stop_in = [&](std::size_t position) {
      end.stopped_in = position;
      process::kill_tree(spawned.child.id());
      try {
        spawned.child.wait();
      } catch (const Error&) {
      }
    };
    while (true) {
      // Looked at before the limits, so a driver that has already ended is reported by its own
      // status and not as stopped.
      if (const std::optional<process::ExitStatus> ended = spawned.child.try_wait()) {
        end.status = ended;
        break;
      }
      if (process::current_call_cancelled()) {
        // The position does not matter here: the throw that follows keeps `end` from reaching the
        // caller.
        stop_in(0);
        bail("`{}` was stopped: the call was cancelled", program);
      }
      // What the driver holds before its first case (the recorded arguments) is not counted.
      const std::uint64_t resident = resident_bytes(spawned.child.id());
      // Read after the memory figure on purpose. If no case is announced even now, `resident` was
      // measured before the first one and is a fair baseline; the other order could count a case's
      // own memory in it.
      const std::optional<std::size_t> current = calling();
      if (!current && !cases_started) before_cases = resident;
      cases_started = cases_started || current.has_value();
      if (current && resident > before_cases + kDriverMemoryLimit) {
        stop_in(*current);
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      // A change of case restarts the clock. During a name's timed passes `current` is empty, so
      // neither the memory limit nor the time limit applies there.
      if (current != last_case) {
        last_case = current;
        since = now;
      } else if (current && now - since > case_limit) {
        end.timed_out = true;
        stop_in(*current);
        break;
      }
      process::pause_for_child(exit_signal, std::chrono::milliseconds(100));
    }
  });
  return end;
}

// The last whole line the bench driver named a case or a name's timed passes with: the case's
// position (none for the passes) and the name. Only the end of the file is read.
std::optional<std::pair<std::optional<std::size_t>, std::string>> last_announced(
    const fs::path& announced) {
  std::ifstream in(announced, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  // Starts at most 4096 bytes before the end, which keeps each poll cheap however long the file
  // grows. A cut first line does no harm as long as the last line fits.
  const std::streamoff from = std::max<std::streamoff>(0, size - 4096);
  in.seekg(from);
  std::string text(static_cast<std::size_t>(size - from), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
  // No final newline means the file is empty or the driver is in the middle of a line, and half a
  // position such as "1" of "12" must not be taken for a case.
  if (!text.ends_with('\n')) return std::nullopt;
  const std::string_view body = std::string_view(text).substr(0, text.size() - 1);
  const std::size_t newline = body.rfind('\n');
  const std::string_view line = newline == std::string_view::npos ? body : body.substr(newline + 1);
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view head = line.substr(0, tab);
  std::string name(line.substr(tab + 1));
  // "-\ttotal" gives no position and the name "total", while "3\ttotal" gives position 3 and the
  // same name.
  if (head == "-") return std::pair{std::optional<std::size_t>(), std::move(name)};
  std::size_t position = 0;
  const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), position);
  // The whole head has to be digits: "3x" stops from_chars early and an empty head is an error,
  // and both give nothing.
  if (ec != std::errc() || end != head.data() + head.size()) return std::nullopt;
  return std::pair{std::optional<std::size_t>(position), std::move(name)};
}

// The recorded call at `position` among the non-blank lines of `cases` as "<fn>(<args>)", the
// way record lists the inputs it leaves out; "case <position> of `<name>`" when it is not a
// plain call.
std::string recorded_call_at(const fs::path& cases, std::size_t position, std::string_view name) {
  std::ifstream in(cases, std::ios::binary);
  std::string line;
  std::size_t seen = 0;
  while (std::getline(in, line)) {
    // The blank test comes first, so `seen` does not move on blank lines. With position 1 and the
    // lines "a", "", "b", line "a" is skipped as number 0 and "b" is the one parsed.
    if (trim(line).empty() || seen++ < position) continue;
    try {
      const json::Value recorded = json::parse(line);
      const json::Value* fn = recorded.find("fn");
      const json::Value* args = recorded.find("args");
      if (fn != nullptr && fn->is_string() && args != nullptr && args->is_array())
        return fmt::format("{}({})", fn->as_string(), json::to_string(*args));
    } catch (const Error&) {
    }
    // Reached when the wanted line did not parse or is no plain call; later lines belong to other
    // positions, so the search ends here.
    break;
  }
  return fmt::format("case {} of `{}`", position, name);
}

}  // namespace

// With a call limit of 10 s and `min_ms` 200 this gives 2 * 10 s + 8 * 200 ms = 21.6 s.
std::chrono::nanoseconds bench_case_limit(std::uint64_t min_ms) {
  // A case is timed for its passes of at least `min_ms` on each side, each call of it within the
  // recording's limit: one that stays the case being timed for much longer loops.
  const std::chrono::nanoseconds call_limit = case_timeout();
  // Tested before the arithmetic, which keeps the sum below far from overflowing. The maximum
  // duration works as no limit, since no elapsed time exceeds it.
  if (call_limit > std::chrono::hours(24) || min_ms > 3'600'000)
    return std::chrono::nanoseconds::max();
  return 2 * call_limit + std::chrono::milliseconds(8 * min_ms);
}

// Each pass of the loop returns, throws or adds a position that was not yet in `left_out`, so it
// ends after at most one pass more than there are cases to leave out.
void run_bench_leaving_out(const BenchDriverRun& run, BenchCount& count,
                           std::vector<std::size_t>& left_out) {
  while (true) {
    // Emptied before each pass; otherwise the last case of the pass before would look like the one
    // being called while the new driver is still starting.
    write_work_file(run.announced, "");
    // A rebuilt driver already lacks the left-out cases, yet it gets the same environment as any
    // other.
    process::Command command = run.rebuild ? run.rebuild(left_out) : run.command;
    command.set_env("ZELVANE_BENCH_CASES", run.announced.string());
    // Positions 2 and 5 become "2,5"; the first pass over an empty list sets an empty value.
    command.set_env("ZELVANE_BENCH_SKIP", fmt::format("{}", fmt::join(left_out, ",")));
    // Made anew for each pass and kept until its end, because the warnings and errors below still
    // read the standard error file in it.
    const ListedScratchDir logs("bench");
    const fs::path stderr_file = logs.path() / "stderr";
    const BenchEnd end = run_counting(
        std::move(command), run.program, stderr_file,
        [&] {
          const auto last = last_announced(run.announced);
          return last ? last->first : std::nullopt;
        },
        run.case_limit, count);
    if (end.status && end.status->success()) return;
    const auto last = last_announced(run.announced);
    // The driver ended by itself before it announced anything, so there is no case to blame and
    // running it again would not help.
    if (end.status && !last)
      bail("{} failed ({}):\n{}", run.failure, end.status->to_string(), stderr_tail(stderr_file));
    // A driver that ended by itself is blamed on the last case it announced, which is none during
    // timed passes. For a stopped one the position seen when it was stopped is used, as the file
    // may have moved on since.
    const std::optional<std::size_t> position = end.status ? last->first : end.stopped_in;
    // A position already left out means that skipping it did not help; without this test the loop
    // would run the same driver forever.
    if (!position || std::find(left_out.begin(), left_out.end(), *position) != left_out.end()) {
      bail("{} failed ({}) while timing `{}`:\n{}", run.failure,
           end.status ? end.status->to_string() : "stopped", last ? last->second : "",
           stderr_tail(stderr_file));
    }
    const std::string call = recorded_call_at(run.cases, *position, last ? last->second : "");
    if (end.status) {
      print_err(fmt::format("warning: bench leaves out {}: calling it ended {} ({}): {}\n", call,
                            run.program, end.status->to_string(), ending_line(stderr_file)));
    } else if (end.timed_out) {
      print_err(fmt::format(
          "warning: bench leaves out {}: timing it took longer than {} s, so it loops or is "
          "far slower than when it was recorded\n",
          call, display_f64(std::chrono::duration<double>(run.case_limit).count(), 1)));
    } else {
      // The shift by 20 turns bytes into MiB.
      print_err(
          fmt::format("warning: bench leaves out {}: calling it took {} {} MiB of memory more "
                      "than it held before its first case\n",
                      call, run.program, kDriverMemoryLimit >> 20));
    }
    left_out.push_back(*position);
  }
}

// Both calls share one list, so the port's side starts without the cases the original could not
// time. If the original leaves out 4 and the port then adds 7, the original is timed again without
// both, and its first timings are replaced.
std::pair<json::Value, json::Value> bench_sides_leaving_out(const BenchSide& side) {
  std::vector<std::size_t> left_out;
  json::Value original = side(false, left_out);
  const std::size_t left_out_before = left_out.size();
  json::Value rust = side(true, left_out);
  if (left_out.size() != left_out_before) original = side(false, left_out);
  return {std::move(original), std::move(rust)};
}

// Outlives the single runs: the scratch directory, the total and the shown count are made once and
// then reused by later runs.
struct BenchCount::State {
  std::size_t runs = 1;
  std::size_t finished = 0;
  std::size_t total = 0;
  std::optional<ListedScratchDir> scratch;
  std::optional<process::LiveCount> count;

  // Shows the last count the run writing to `progress` gave.
  void show(const fs::path& progress) {
    const std::optional<std::string> text = paths::read_text_file(progress);
    if (!text) return;
    const std::optional<std::pair<std::size_t, std::size_t>> seen = last_bench_progress(*text);
    if (!seen) return;
    // The count appears with the first whole line a driver writes, and the total read then is kept
    // for the runs that follow.
    if (!count) {
      total = seen->second;
      count.emplace("bench", total);
    }
    count->update(shown_done(runs, finished, seen->first, total));
  }
};

BenchCount::BenchCount(std::size_t runs) : state_(std::make_unique<State>()) {
  // At least 1, since the shown count is divided by it.
  state_->runs = std::max<std::size_t>(runs, 1);
}

// Defaulted here and not in the class, because destroying the unique_ptr needs State to be
// complete.
BenchCount::~BenchCount() = default;

void BenchCount::run(process::Command command,
                     const std::function<void(const process::Command&)>& run_driver) {
  // Without live progress the command is passed on unchanged, and neither a file nor a thread is
  // made.
  if (!process::live_progress_on()) {
    run_driver(command);
    return;
  }
  State& state = *state_;
  if (!state.scratch) state.scratch.emplace("bench-count");
  // Numbered by the runs finished so far, so a new run does not start with the count of the one
  // before.
  const fs::path progress = state.scratch->path() / fmt::format("progress-{}", state.finished);
  paths::write_scratch_file(progress, "");
  command.set_env("ZELVANE_PROGRESS", progress.string());
  {
    // The watcher alone shows the count while the run lasts; it is joined before the last look.
    const std::jthread watcher([&state, &progress](const std::stop_token& stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        state.show(progress);
        // The predicate stays false, so the wait ends after 100 ms or at once on a stop request; a
        // finished run is not held up by a plain sleep.
        wake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
      }
    });
    run_driver(command);
  }
  // Picks up lines written after the watcher's last look. It comes before the increment, since the
  // count read still belongs to this run.
  state.show(progress);
  ++state.finished;
}

std::size_t BenchCount::shown_done(std::size_t runs, std::size_t finished_runs, std::size_t done,
                                   std::size_t total) {
  runs = std::max<std::size_t>(runs, 1);
  // Capped because `finished` also counts repeated passes and can go past `runs`. For the second
  // of 2 runs, 3 of 6 cases in, `before` is 6 and the result is (6 + 3) / 2 = 4.
  const std::size_t before = std::min(finished_runs, runs) * total;
  return std::min((before + std::min(done, total)) / runs, total);
}

std::optional<std::pair<std::size_t, std::size_t>> last_bench_progress(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const std::size_t newline = text.rfind('\n');
  const std::string line(newline == std::string_view::npos ? text : text.substr(newline + 1));
  std::size_t done = 0;
  std::size_t total = 0;
  char rest = 0;
  // The trailing %c detects leftovers: "4/6" converts two values, "4/6x" three and "4/" one, and
  // only two is accepted.
  if (std::sscanf(line.c_str(), "%zu/%zu%c", &done, &total, &rest) != 2) return std::nullopt;
  return std::pair{done, total};
}

std::vector<BenchRow> bench_rows_from_json(const json::Value& value) {
  std::vector<BenchRow> rows;
  for (const json::Value& item : value.as_array())
    rows.push_back(bench_row_from_json(item));
  return rows;
}

std::vector<BenchRow> read_bench_rows(const fs::path& path) {
  const std::string text = with_file_context(FileAction::Reading, path, [&] {
    const std::optional<std::string> read = paths::read_text_file(path);
    // Thrown inside the lambda so that the system's error is reported under the path being read.
    if (!read) throw Error::last_os_error();
    return *read;
  });
  // Parsed outside the file context, so JSON and row errors come without the "reading" prefix.
  // Refusing duplicate keys keeps a repeated field from silently replacing a timing.
  return bench_rows_from_json(
      json::parse(text, json::ParseOptions{.duplicate_keys = json::DuplicateKeys::Refuse}));
}

std::vector<BenchRow> bench_rows_from_sides(const model::Manifest& manifest,
                                            const json::Value& original, const json::Value& rust) {
  std::vector<BenchRow> rows;
  // Walks the manifest and not the JSON, so the row order does not depend on the order the drivers
  // wrote their names in.
  for (const model::ExportedFn& fn : manifest.exports) {
    const json::Value* left = original.find(fn.name);
    const json::Value* right = rust.find(fn.name);
    if (left == nullptr || right == nullptr) continue;
    const json::Value* left_ns = left->find("ns");
    const json::Value* right_ns = right->find("ns");
    if (left_ns == nullptr || right_ns == nullptr || !left_ns->is_number() ||
        !right_ns->is_number())
      continue;
    BenchRow row;
    row.fn = fn.name;
    const json::Value* cases = left->find("cases");
    row.cases = cases != nullptr && cases->is_u64() ? cases->as_u64() : 0;
    row.original_ns = left_ns->as_f64();
    row.rust_ns = right_ns->as_f64();
    // Original over port: 30 ns against 15 ns gives 2.0, and a value below 1 means the port is
    // slower.
    row.speedup = row.original_ns / row.rust_ns;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Only ever sets the flag: a row that already fails stays failing, and a name found in neither
// `missing` nor `counts` is left as it was.
void mark_failing_rows(std::vector<BenchRow>& rows,
                       const std::map<std::string, FunctionCount>& counts,
                       std::span<const std::string> missing) {
  for (BenchRow& row : rows) {
    std::string_view name = row.fn;
    // 6 is the length of "class "; the lists below hold a class under its bare name.
    if (name.starts_with("class ")) name.remove_prefix(6);
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) {
      row.failing = true;
      continue;
    }
    const auto found = counts.find(std::string(name));
    if (found != counts.end() && found->second.passed < found->second.total) row.failing = true;
  }
}

}  // namespace zelvane::harness
