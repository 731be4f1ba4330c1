/*
 * Renders a finished report as Markdown. The text is built from top to bottom: headline and hot
 * table, notes on how far to trust the numbers, child processes, compiled functions, and last the
 * advice on what to port; a section after the table appears only when it has something to say. The
 * notes and the child-process sentence come from functions of their own, which return data or
 * nothing and leave the headings to the renderer. Rows are printed in the order given, so the
 * report must arrive sorted with the slowest first.
 */
#include "profile/profile_markdown.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "base/numbers.h"
#include "profile/profile_row.h"
#include "profile/report_json.h"
#include "profile/verdicts.h"

namespace zelvane::profile {
namespace {

std::string whole(double value) {
  return display_f64(value, 0);
}

// For display only: words are joined without quoting, so {"sh", "-c", "exit 3"} reads `sh -c exit
// 3`.
std::string joined_command(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::optional<std::string> child_process_summary(const Report& report) {
  // Written as a negated `>=` so that NaN gives no summary either.
  if (!(report.child_pct >= 1)) return std::nullopt;
  if (report.child_processes.empty()) {
    return fmt::format("{}% of the run waits on child processes.", whole(report.child_pct));
  }
  // The front row is the costliest, as assemble_report sorts by time; "mostly" is added when other
  // rows share the waiting.
  const ChildProcess& first = report.child_processes.front();
  std::string detail =
      first.command ? fmt::format("`{}` from `{}:{}`", *first.command, first.file, first.line)
                    : fmt::format("from `{}` at `{}:{}`", first.function, first.file, first.line);
  return fmt::format("{}% of the run waits on child processes ({}{}).", whole(report.child_pct),
                     report.child_processes.size() >= 2 ? "mostly " : "", detail);
}

std::vector<std::string> trust_notes(const Report& report) {
  std::vector<std::string> notes;
  // Strictly below: a run of exactly 300 ms gets no warning.
  if (report.total_ms < 300) {
    notes.push_back(fmt::format(
        "The run took {} ms, start-up included: shares of a run this short move by tens of "
        "points between runs. Loop the workload or give it a bigger input before acting on a "
        "share.",
        whole(report.total_ms)));
  }
  if (const std::string_view note = profile_row(report.language).profiler_note; !note.empty())
    notes.emplace_back(note);
  std::string waiting;
  int named = 0;
  for (const Hot& row : report.hot) {
    // Three names at most, and these are the slowest because the rows come sorted by total time.
    if (named == 3) break;
    // A row without a known child share is skipped, not counted as zero or as waiting.
    if (!row.child_pct || !(*row.child_pct >= 50)) continue;
    // Tests the count before raising it, so the comma goes before the second and third names but
    // not the first.
    if (named++ > 0) waiting += ", ";
    waiting += fmt::format("`{}`", row.name);
  }
  if (named > 0) {
    notes.push_back(fmt::format(
        "Most of the time of {} goes to waiting (child processes, sleeps, blocked reads, locks, "
        "queues): porting does not shorten a wait.",
        waiting));
  }
  return notes;
}

std::string render_profile_markdown(const Report& report) {
  std::string out =
      fmt::format("# Profile: `{}`\n\n{} ms in all; {}% of it in the repository's own code.\n\n",
                  joined_command(report.command), whole(report.total_ms), whole(report.repo_pct));
  // The same cap limits both the table and the list of what to port, so advice never names a row
  // the table leaves out.
  size_t shown = std::min(report.hot.size(), kJsonHotRows);
  if (shown > 0) {
    out +=
        "| Function | File | Total | Self | Calls | Unit |\n"
        "| --- | --- | ---: | ---: | ---: | --- |\n";
    for (size_t i = 0; i < shown; ++i) {
      const Hot& row = report.hot[i];
      out += fmt::format("| `{}` | `{}:{}` | {}% ({} ms) | {} ms | {} | {} |\n", row.name, row.file,
                         row.line, whole(row.total_pct), whole(row.total_ms), whole(row.self_ms),
                         row.calls ? fmt::format("{}", *row.calls) : "-",
                         row.unit ? fmt::format("`{}`", *row.unit) : "");
    }
  } else {
    out +=
        "No hot function to port: the profile found no significant time in the repository's own "
        "code.\n";
  }
  std::vector<std::string> notes = trust_notes(report);
  if (!notes.empty()) {
    out += "\n## How far to trust this\n\n";
    for (const std::string& note : notes)
      out += fmt::format("- {}\n", note);
  }
  // The share decides, not the rows: below 1 % the section is dropped even if child processes were
  // recorded.
  if (std::optional<std::string> summary = child_process_summary(report)) {
    out += fmt::format("\n## Child processes\n\n{} {}\n", *summary, kChildProcessFix);
    if (!report.child_processes.empty()) {
      out += "\n| Command | Called from | Time |\n| --- | --- | ---: |\n";
      for (const ChildProcess& row : report.child_processes) {
        out += fmt::format("| {} | `{}` (`{}:{}`) | {}% ({} ms) |\n",
                           row.command ? fmt::format("`{}`", *row.command) : "", row.function,
                           row.file, row.line, whole(row.share), whole(row.ms));
      }
    }
  }
  if (!report.compiled.empty()) {
    out +=
        "\n## Already compiled\n\nThese run as machine code already; Rust is unlikely to make "
        "them much faster:\n\n";
    for (const Compiled& entry : report.compiled) {
      out += fmt::format("- `{}` (`{}:{}`): {}\n", entry.name, entry.file, entry.line, entry.by);
    }
  }
  // Collected apart from the output so that the heading is written only when at least one row
  // qualifies.
  std::string to_port;
  // Holds views of names owned by the report, which outlives this call.
  std::set<std::string_view> listed;
  for (size_t i = 0; i < shown; ++i) {
    const Hot& row = report.hot[i];
    // Advice needs a unit to port; code at the top level of a file is not a function that can be
    // taken out.
    if (!row.unit || is_top_level(row.name, row.line)) continue;
    // A name is listed once, with the advice of its first and therefore slowest row.
    if (!listed.insert(row.name).second) continue;
    to_port += fmt::format("- **`{}`** ({}%): {}\n", row.name, whole(row.total_pct), row.advice);
  }
  if (!to_port.empty()) out += "\n## What to port\n\n" + to_port;
  return out;
}

}  // namespace zelvane::profile
