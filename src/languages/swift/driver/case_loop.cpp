/*
 * Runs a driver process over a list of cases and survives the cases that kill or hang it. Each
 * batch hands the driver all cases from `c` on; the driver appends result lines to one file and
 * the number of its current case to another, which the parent polls. When a batch ends early, the
 * last progress number decides which case is to blame, and the next batch starts after it. Numbers
 * in both files count from the batch's first case, so `c` is added to turn them into slots.
 */
#include "languages/swift/driver/case_loop.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/scratch.h"
#include "base/text.h"
#include "base/utf8.h"
#include "harness/case_runner.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "process/sandbox.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The pause between looks at the child and its progress file; a hang is noticed up to about this
// much late.
constexpr auto kPoll = std::chrono::milliseconds(10);

// The returned views point into `text`, which must outlive them.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : split_on(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim(line).empty()) out.push_back(line);
  }
  return out;
}

// A file that cannot be read counts as empty, as when the driver died before creating it.
std::string read_or_empty(const fs::path& path) {
  return paths::read_text_file(path).value_or("");
}

/// The trap message: from the first "Fatal error" of the last stderr line that holds it.
std::string trap_message(std::string_view stderr_text, const process::ExitStatus& status) {
  // Later matches overwrite earlier ones. A line such as `main.swift:3: Fatal error: Index out of
  // range` is cut to `Fatal error: Index out of range`; without a match the exit status serves as
  // the message.
  std::optional<std::string_view> found;
  for (const std::string_view line : split_on(stderr_text, '\n'))
    if (line.find("Fatal error") != std::string_view::npos) found = line;
  if (!found) return fmt::format("stopped ({})", status.to_string());
  return std::string(trim(found->substr(found->find("Fatal error"))));
}

}  // namespace

std::optional<std::uint64_t> read_progress_index(const fs::path& path) {
  const std::optional<std::string> text = paths::read_text_file(path);
  if (!text) return std::nullopt;
  std::string_view body = *text;
  // One final newline is dropped so that the last line is the number and not the empty text after
  // it: `0\n1\n2\n` gives 2.
  if (body.ends_with('\n')) body.remove_suffix(1);
  if (body.empty()) return std::nullopt;
  const std::size_t at = body.rfind('\n');
  std::string_view last = trim(at == std::string_view::npos ? body : body.substr(at + 1));
  if (last.starts_with('+')) last.remove_prefix(1);
  // Needed because the digit loop would accept empty text, such as a lone `+`, as 0.
  if (last.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : last) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so `n` cannot wrap. With `n` at 1844674407370955161 a further
    // digit 5 still fits, giving UINT64_MAX, while 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<Error> swift_failure_error(std::string_view label, const process::ExitStatus& status,
                                         std::string_view stderr_text, std::size_t lines) {
  if (status.success()) return std::nullopt;
  // Kept in a local because the lines in `kept` are views into it.
  const std::string text = utf8_lossy(stderr_text);
  std::vector<std::string_view> kept = non_blank_lines(text);
  // The oldest lines go first: 40 lines with a limit of 25 lose the first 15.
  if (kept.size() > lines) kept.erase(kept.begin(), kept.end() - static_cast<long>(lines));
  return Error(
      fmt::format("{} failed ({}):\n{}", label, status.to_string(), fmt::join(kept, "\n")));
}

std::vector<SwiftCaseResult> run_swift_cases(const fs::path& driver,
                                             std::span<const json::Value> cases,
                                             std::string_view label,
                                             const std::optional<fs::path>& sandbox) {
  const auto timeout = case_timeout();
  // Starting up gets at least 30 seconds even when the case time-out is shorter, because no case
  // is running yet.
  const auto start_limit = std::max<std::chrono::nanoseconds>(timeout, std::chrono::seconds(30));
  // An empty slot means no outcome so far, which the blame rules below rely on.
  std::vector<std::optional<SwiftCaseResult>> slots(cases.size());
  std::size_t c = 0;
  std::size_t batch = 0;
  while (c < cases.size()) {
    ++batch;
    const ScratchDir folder(fmt::format("swift-{}", batch));
    const fs::path inputs = folder.path() / "swift-inputs.json";
    const fs::path part = folder.path() / "swift-part.jsonl";
    const fs::path progress = folder.path() / "swift-progress";
    const fs::path stderr_file = folder.path() / "swift-stderr";
    json::Array rest(cases.begin() + static_cast<long>(c), cases.end());
    paths::write_file_atomically(inputs, json::to_string(json::Value(std::move(rest))));
    // Starts out empty, so no number can be read until the driver writes one.
    paths::write_file_atomically(progress, "");
    std::error_code ignored;
    fs::remove(part, ignored);
    const ScratchDir work("unit");
    process::Command command(driver);
    command.arg(inputs).arg(part);
    command.set_env("ZELVANE_PROGRESS", progress);
    command.current_dir(work.path());
    command.stdout_setting = process::Stdio::null();
    command.stderr_setting = process::Stdio::create_file(stderr_file);
    if (sandbox)
      command = process::sandboxed_command(
          command, process::Sandbox{.root = *sandbox,
                                    .readable = {driver.parent_path()},
                                    .writable = {folder.path(), work.path()}});
    const auto started = Clock::now();
    process::SpawnedChild spawned = process::spawn_checked(command, process::Stdio::null());
    // The last progress number seen and when it first appeared; the time-out runs from there, so
    // it restarts with each new case.
    std::optional<std::pair<Clock::time_point, std::uint64_t>> mark;
    std::optional<process::ExitStatus> status;
    bool stopped = false;
    while (true) {
      status = spawned.child.try_wait();
      if (status) break;
      const std::optional<std::uint64_t> index = read_progress_index(progress);
      if (index && (!mark || mark->second != *index)) mark.emplace(Clock::now(), *index);
      const auto now = Clock::now();
      // Before the first number the start limit applies, afterwards the limit for a single case.
      if (mark ? now - mark->first > timeout : now - started > start_limit) {
        try {
          spawned.child.kill();
          spawned.child.wait();
        } catch (const Error&) {
          // the driver is gone either way
        }
        stopped = true;
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
    // Read after the child has ended, so results written since the last poll count too.
    const std::string lines = read_or_empty(part);
    const std::optional<std::uint64_t> p = read_progress_index(progress);
    const std::string stderr_text = read_or_empty(stderr_file);
    for (std::string_view line : split_on(lines, '\n')) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      json::Value value;
      try {
        value = json::parse(line);
      } catch (const Error&) {
        // Blank text and a line cut short by a crash do not parse and are passed over.
        continue;
      }
      if (!value.is_object()) continue;
      json::Object object = value.as_object();
      const json::Value* i = object.find("i");
      if (i == nullptr || !i->is_u64() || c + i->as_u64() >= cases.size()) continue;
      // Worked out before the erase, since `i` points into the object.
      const std::size_t at = c + i->as_u64();
      object.erase("i");
      if (object.find("skip") != nullptr)
        slots[at] = SwiftCaseResult{SwiftCaseResult::Kind::Skipped, {}};
      else
        slots[at] = SwiftCaseResult{SwiftCaseResult::Kind::Result, json::Value(std::move(object))};
    }
    // The case the driver was on: the progress number, counted from the batch's first case.
    const bool known = p.has_value() && c + *p < cases.size();
    // In a batch that starts at case 4, progress 1 means case 5.
    const std::size_t cur = known ? c + *p : 0;
    if (!stopped) {
      // A clean exit ends the whole run, as the batch held all remaining cases.
      if (status->success()) break;
      // A case that already has its result cannot have caused the exit, so the failure is thrown
      // instead of being recorded as a trap.
      if (!known || slots[cur]) throw *swift_failure_error(label, *status, stderr_text, 25);
      slots[cur] = SwiftCaseResult{SwiftCaseResult::Kind::Trap,
                                   json::Value(trap_message(stderr_text, *status))};
      c = cur + 1;
      continue;
    }
    if (!known) bail("{} timed out before starting a case", label);
    // Blame the case only if its number is the one whose time ran out. The driver may have moved
    // on between the last poll and the kill.
    if (mark && !slots[cur] && *p == mark->second) {
      slots[cur] = SwiftCaseResult{SwiftCaseResult::Kind::TimedOut, {}};
      c = cur + 1;
    } else {
      // The driver had moved on: a case with a result is passed, and one without gets a fresh try
      // at the head of the next batch.
      c = slots[cur] ? cur + 1 : cur;
    }
  }
  std::vector<SwiftCaseResult> out;
  out.reserve(slots.size());
  // Slots still empty after a clean exit become the default result, which is Skipped.
  for (std::optional<SwiftCaseResult>& slot : slots)
    out.push_back(slot ? std::move(*slot) : SwiftCaseResult{});
  return out;
}

}  // namespace zelvane::harness
