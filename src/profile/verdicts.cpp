/*
 * Turns the function table of a profile into rows, each with one piece of advice. hot_rows drops
 * entries outside the repository or below 1% of the run, then fills a row's numbers, callers, unit
 * and export facts. Only then does give_verdict run, since it reads those fields: it goes through
 * its conditions in a fixed order and stops at the first that holds. Reordering the checks
 * therefore changes the advice.
 */
#include "profile/verdicts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <compare>
#include <system_error>

#include "base/names.h"
#include "base/numbers.h"
#include "harness/common/protocol.h"
#include "process/shell_words.h"
#include "profile/loops.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

// Nanoseconds per call below which the call itself is treated as the cost to avoid: 10 ms over
// 1000 calls is 10,000 ns and cheap, 10 ms over 10 calls is 1,000,000 ns and not.
constexpr double kCheapCallNs = 20'000;

std::string whole(double value) {
  return display_f64(value, 0);
}

// strong_order ranks all doubles, NaN included, so the comparison stays a valid ordering for the
// sort.
bool by_ms_descending(double a, double b) {
  return std::strong_order(a, b) == std::strong_ordering::greater;
}

// The cast matters because isalpha is undefined for negative char values, which non-ASCII bytes
// can produce.
bool is_drive_path(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The export of `name` at `line` in `path`'s list, else the first of that name.
const ExportedWithNote* find_export(const ExportsMap& exports, const std::string& path,
                                    const std::string& name, uint32_t line) {
  auto it = exports.find(path);
  if (it == exports.end()) return nullptr;
  // Remembers the first entry of that name while the search goes on for an exact line. The
  // returned pointer refers into the map and lasts only as long as its list is unchanged.
  const ExportedWithNote* by_name = nullptr;
  for (const ExportedWithNote& entry : it->second) {
    if (entry.function.name != name) continue;
    if (entry.function.line == line) return &entry;
    if (by_name == nullptr) by_name = &entry;
  }
  return by_name;
}

const model::UnitReport* find_unit(const std::optional<model::Report>& analysis,
                                   const std::string& path) {
  if (!analysis) return nullptr;
  for (const model::UnitReport& unit : analysis->units) {
    if (std::find(unit.files.begin(), unit.files.end(), path) != unit.files.end()) return &unit;
  }
  return nullptr;
}

std::string bridge_command_text(const fs::path& root, std::string_view unit) {
  return fmt::format("zelvane bridge {} {}", harness::shell_quote_path(root),
                     process::quote_word_for_shell(unit));
}

// The verdict of one row whose numbers, callers, unit and export facts are filled.
void give_verdict(Hot& row, const FunctionStats& stats, double total_ms, const fs::path& root,
                  const model::UnitReport* unit, Language language) {
  // The division is sound because hot_rows passes only rows with a positive total. Waiting comes
  // before child processes: 60 ms of waits and 40 ms of children in 100 ms also make child_pct
  // 100, but the wait advice wins.
  double wait_share = std::min(100.0, stats.wait_ms * 100 / row.total_ms);
  if (wait_share >= 50) {
    row.advice = fmt::format(
        "Hot, but {}% of its time is spent waiting (a sleep, a blocked read, a lock, a queue or "
        "a thread): porting will not shorten a wait. Look at what it waits for.",
        whole(wait_share));
    return;
  }
  if (row.child_pct && *row.child_pct >= 50) {
    row.advice = fmt::format("Hot, but {}% of its time waits on child processes. {}",
                             whole(*row.child_pct), kChildProcessFix);
    return;
  }
  // Requires self time under half of the total, so a function that starts threads yet does most of
  // the work itself moves on to the later checks.
  if (stats.parallel && row.self_ms < 0.5 * row.total_ms) {
    row.advice =
        "Hot, but most of its time is spent handing work to threads or a pool, and what runs "
        "there is not in this profile: profile the workers (a run of the function they call), or "
        "port what they call.";
    return;
  }
  if (is_top_level(row.name, row.line)) {
    row.advice =
        "The file's top level: nothing calls it and there is nothing to port. See the functions "
        "it calls.";
    return;
  }
  // Past this check unit is non-null, which the later messages rely on.
  if (unit == nullptr) {
    row.advice = "Hot, outside the analyzed units.";
    return;
  }
  // Needs a portable unit; an unexported function in a unit that is not portable falls through to
  // the next check.
  if (!row.exported && row.portable) {
    row.advice = fmt::format("Hot inside `{}`: port the exported function that calls it, with it.",
                             unit->id);
    return;
  }
  if (!row.portable) {
    row.advice = fmt::format(
        "Hot, but `{}` must stay in the source language (see `zelvane analyze`).", unit->id);
    return;
  }
  if (row.js_only) {
    row.advice = fmt::format("Hot, but `bridge` keeps `{}` in {}: {}.", row.name,
                             display_name(language), *row.js_only);
    return;
  }
  bool try_loop = false;
  if (row.calls) {
    // ns_per_call is set only for a positive count, so the count has to be tested before the
    // dereference. A count of zero means no loop and does not fall back to the sampled rule below.
    try_loop = *row.calls > 0 && *row.ns_per_call < kCheapCallNs && !row.callers.empty();
  } else {
    // Without call counts, one dominant caller hints at a loop: 50 ms of a 100 ms total qualifies,
    // 40 ms does not.
    try_loop = !row.callers.empty() && row.callers.front().ms >= 0.5 * row.total_ms;
  }
  if (!try_loop) {
    row.advice = exported_advice(root, total_ms, row.total_pct, row.name, unit->id);
    return;
  }
  // Non-empty here, because both ways of setting try_loop require a caller; the front one has the
  // most time.
  const Caller& caller = row.callers.front();
  bool caller_top = is_top_level(caller.name, caller.line);
  if (std::optional<std::string> param = find_batch_param(root, caller, row.name, row.params)) {
    std::string better =
        caller_top ? "" : fmt::format(" Better still, port `{}` with it.", caller.name);
    row.advice = fmt::format(
        "Called in a loop by `{}` ({}:{}{}): a call per item would cost more than the work. "
        "Batch it, keeping the items in Rust and using all cores: `zelvane bridge {} {} --batch "
        "{}:{}`, then prepare the items once in a `{}Index` in port.rs.{}",
        caller.name, caller.file, caller.line, calls_suffix(row.calls),
        harness::shell_quote_path(root), process::quote_word_for_shell(unit->id), row.name, *param,
        pascal_case(row.name), better);
    row.batch = fmt::format("{}:{}", row.name, *param);
    return;
  }
  // A file's top level cannot be ported along with the function, so without a batch parameter the
  // plain export advice is given.
  if (caller_top) {
    row.advice = exported_advice(root, total_ms, row.total_pct, row.name, unit->id);
    return;
  }
  row.advice = fmt::format(
      "Mostly called by `{}` ({}:{}{}): port `{}` together with `{}`, so one call into Rust does "
      "the whole loop.",
      caller.name, caller.file, caller.line, calls_suffix(row.calls), caller.name, row.name);
}

}  // namespace

bool is_repository_path(const fs::path& root, std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == '/') return false;
  if (!is_drive_path(path)) return true;
  // On POSIX a path such as C:/repo/a.py is relative and lands beneath the root, so the
  // containment test alone would accept it; the file must also exist there.
  fs::path joined = (root / fs::path(path)).lexically_normal();
  fs::path relative = joined.lexically_relative(root.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return false;
  // With the error code, a failed lookup yields false instead of an exception.
  std::error_code error;
  return fs::is_regular_file(joined, error);
}

bool is_top_level(std::string_view name, uint32_t line) {
  return name == "<module>" || (line == 1 && name.starts_with("(anonymous)"));
}

std::string calls_suffix(std::optional<uint64_t> calls) {
  return calls ? fmt::format(", {} calls", *calls) : std::string();
}

std::string exported_advice(const fs::path& root, double total_ms, double total_pct,
                            std::string_view name, std::string_view unit) {
  std::string bridge = bridge_command_text(root, unit);
  // total_ms is the length of the whole run, not the function's time: 10% of an 80 ms run is still
  // too little to judge by.
  if (total_ms < 100 || total_pct < 5) {
    return fmt::format(
        "Too little to call hot: {}% of a {} ms run. Profile a longer workload (loop it, or give "
        "it a bigger input) before porting `{}`; if it still stands out, `{}`.",
        whole(total_pct), whole(total_ms), name, bridge);
  }
  return fmt::format("Hot and exported by `{}`: port it (`{}`), then check `zelvane bench`.", unit,
                     bridge);
}

std::vector<Hot> hot_rows(const FunctionTable& table, double total_ms, const fs::path& root,
                          const std::optional<model::Report>& analysis, const ExportsMap& exports,
                          Language language) {
  std::vector<Hot> rows;
  // Written as a negation so that NaN is rejected along with zero and negative totals, before
  // anything is divided by it.
  if (!(total_ms > 0)) return rows;
  for (const auto& [key, stats] : table) {
    if (!is_repository_path(root, key.path) || !(stats.total_ms / total_ms >= 0.01)) continue;
    Hot row;
    row.name = key.name;
    row.file = key.path;
    row.line = key.line;
    row.self_ms = stats.self_ms;
    row.total_ms = stats.total_ms;
    row.total_pct = stats.total_ms * 100 / total_ms;
    row.calls = stats.calls;
    if (stats.calls && *stats.calls > 0) {
      // Left unset for a count of zero, which would otherwise divide by zero.
      row.ns_per_call = stats.total_ms * 1'000'000 / static_cast<double>(*stats.calls);
    }
    for (const auto& [caller_key, caller] : stats.callers) {
      row.callers.push_back(
          Caller{caller_key.name, caller_key.path, caller_key.line, caller.ms, caller.calls});
    }
    // Sorting has to precede the cut to five, or the heaviest caller could be lost; the stable
    // sort keeps callers with equal time in table order.
    std::stable_sort(row.callers.begin(), row.callers.end(),
                     [](const Caller& a, const Caller& b) { return by_ms_descending(a.ms, b.ms); });
    if (row.callers.size() > 5) row.callers.resize(5);
    const model::UnitReport* unit = find_unit(analysis, key.path);
    if (unit != nullptr) {
      row.unit = unit->id;
      row.portable =
          unit->status == model::UnitStatus::Ready || unit->status == model::UnitStatus::Caution;
    }
    if (const ExportedWithNote* match = find_export(exports, key.path, key.name, key.line)) {
      row.exported = true;
      for (const model::Param& param : match->function.params)
        row.params.push_back(param.name);
      row.js_only = match->note;
    }
    // Adds both kinds of waiting: 25 ms of children and 30 ms of waits in 100 ms give 55%. Below
    // 1% the field stays unset, and the sum is capped at 100.
    double waiting = (stats.child_all_ms + stats.wait_ms) / stats.total_ms;
    if (waiting >= 0.01) row.child_pct = std::min(100.0, waiting * 100);
    give_verdict(row, stats, total_ms, root, unit, language);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zelvane::profile
