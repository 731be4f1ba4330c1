/*
 * Turns a profile report into the one function to port, or throws an error that says why there is
 * none. Rows are searched in report order and tested by two predicates: whether the row can cross
 * the bridge, and whether it mostly waits on child processes. A row that passes both becomes a
 * Pick with a sentence explaining the choice. The refusals reuse the same predicates, so their
 * wording follows the test that failed.
 */
#include "go/pick.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "model/language.h"

namespace zelvane::go {

const std::string_view kChildProcessAdvice =
    "Porting code will not speed this up: keep one long-lived process open, batch the commands, "
    "or call the API directly.";

bool is_portable_candidate(const profile::Hot& row) {
  return row.unit.has_value() && row.portable && !row.js_only.has_value() && row.exported &&
         !row.params.empty();
}

// An absent share counts as not waiting, and exactly 50 already counts as waiting.
bool waits_on_child_processes(const profile::Hot& row) {
  return row.child_pct.has_value() && *row.child_pct >= 50;
}

namespace {

bool takeable(const profile::Hot& row) {
  return is_portable_candidate(row) && !waits_on_child_processes(row);
}

Pick pick_of_row(const profile::Hot& row) {
  Pick pick;
  pick.function = row.name;
  pick.file = row.file;
  pick.line = row.line;
  pick.total_pct = row.total_pct;
  pick.batch = row.batch;
  if (!row.callers.empty()) {
    const profile::Caller& first = row.callers.front();
    pick.caller = std::make_pair(first.name, fmt::format("{}:{}", first.file, first.line));
  }
  // A batch can be present with no recorded caller, hence the "its caller" fallback. Percentages
  // are rounded to whole numbers: 41.6 reads as "42%".
  if (pick.batch) {
    pick.why = fmt::format(
        "{:.0f}% of the run; called in a loop by `{}`, so it is bridged with `--batch {}`",
        row.total_pct, row.callers.empty() ? std::string("its caller") : row.callers.front().name,
        *pick.batch);
  } else {
    pick.why = fmt::format("{:.0f}% of the run, the outermost portable function", row.total_pct);
  }
  return pick;
}

}  // namespace

Error no_hot_function_error(const profile::Report& report,
                            const std::optional<std::string>& child_summary) {
  if (report.hot.empty()) {
    return Error(
        "no hot function to port: the profile found no significant time in the repository's own "
        "code. Try a workload that spends more time in that code.");
  }
  // Looks for rows that failed on waiting alone. They get their own message, because the general
  // one below would wrongly blame exports or arguments.
  const bool waiting_candidate = std::any_of(report.hot.begin(), report.hot.end(), [](auto& row) {
    return is_portable_candidate(row) && waits_on_child_processes(row);
  });
  if (waiting_candidate) {
    return Error(fmt::format(
        "no hot function to port: the ones that could cross the bridge mostly wait on child "
        "processes.{} {}",
        child_summary ? " " + *child_summary : std::string(), kChildProcessAdvice));
  }
  return Error(fmt::format(
      "no hot function to port: none of the {} is exported by a portable unit, can cross the "
      "bridge and takes arguments. `zelvane profile` shows why.",
      plural(report.hot.size(), "hot function")));
}

Pick pick_from_profile(const profile::Report& report, const std::optional<std::string>& function,
                       const std::optional<std::string>& child_summary) {
  const std::vector<profile::Hot>& rows = report.hot;
  // This refusal judges the whole run, before any row is looked at. Naming a function skips it,
  // and so does a missing summary, in which case the row search decides.
  if (!function && report.child_pct >= 50 && child_summary) {
    const bool other = std::any_of(rows.begin(), rows.end(), takeable);
    bail("{} {}{}", *child_summary, kChildProcessAdvice,
         other ? " To port a function anyway, name it with `--function`." : "");
  }
  const profile::Hot* row = nullptr;
  if (function) {
    auto named = [&](const profile::Hot& r) { return r.name == *function; };
    // Names can repeat across files, so a takeable row wins over an earlier one that is not. The
    // second search accepts any row of that name, so that the checks below can give its specific
    // reason.
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const profile::Hot& r) { return named(r) && takeable(r); });
    if (it == rows.end()) it = std::find_if(rows.begin(), rows.end(), named);
    if (it == rows.end())
      bail("`{}` is not among the hot functions of this run (see `zelvane profile`)", *function);
    row = &*it;
  } else {
    auto it = std::find_if(rows.begin(), rows.end(), takeable);
    if (it == rows.end()) throw no_hot_function_error(report, child_summary);
    row = &*it;
  }
  // Only a named row can fail here, since the unnamed search accepts takeable rows alone. The
  // order of the checks decides which reason is shown when several apply.
  if (!takeable(*row)) {
    if (row->js_only) {
      bail("`{}` cannot be bridged: `bridge` keeps it in {}: {}", row->name,
           display_name(report.language), *row->js_only);
    }
    if (waits_on_child_processes(*row)) {
      bail("`{}` spends {:.0f}% of its time waiting on child processes. {}", row->name,
           *row->child_pct, kChildProcessAdvice);
    }
    bail("`{}` cannot be bridged: {}", row->name, row->advice);
  }
  return pick_of_row(*row);
}

}  // namespace zelvane::go
