/*
 * Turns audit log entries into text for the terminal and runs the command that prints them.
 * `log_command` first has unrecorded switches logged, then reads the log, then gives it either to
 * the JSON printer or to `render_audit_log`. That function builds one block per entry and takes
 * the summary on the block's first line from `describe_entry_change`. The functions that build
 * text only read what they are given and return strings, so they can be checked without a log on
 * disk.
 */
#include "switching/log_command.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "json/print.h"
#include "switching/leftovers.h"

namespace zelvane::switching {

std::string count_text(const std::optional<ledgers::Count>& cases) {
  return cases ? fmt::format("{}/{}", cases->matched, cases->total) : std::string();
}

std::string describe_entry_change(const ledgers::Entry& e) {
  std::string out;
  if (e.change == "on") {
    // No files means no source was changed, so the selection, force and case details are dropped
    // even when the entry carries a count.
    if (e.files.empty()) return "switched on (it was already on)";
    out = "switched on";
    if (e.selection) out += fmt::format(" (--{})", *e.selection);
    // A forced switch need not have matching cases, so its count is worded as the last diff (3/5,
    // say) and not as cases that match.
    if (e.forced) {
      out += ", FORCED";
      out += e.cases ? ", last diff " + count_text(e.cases) : ", never diffed";
    } else if (e.cases) {
      out += fmt::format(", {} cases match", count_text(e.cases));
    }
    return out;
  }
  if (e.change == "off") return e.files.empty() ? "switched off (it was not on)" : "switched off";
  if (e.change == "gate") {
    // The lines below dereference `e.gate`, so an entry without a result has to return here.
    if (!e.gate) return "gate";
    if (e.gate->passed) {
      out = fmt::format("gate passed, {}/{} checks", e.gate->checks_passed, e.gate->checks);
    } else {
      out = fmt::format("gate FAILED ({}), {}/{} checks", join(e.gate->failed, ", "),
                        e.gate->checks_passed, e.gate->checks);
    }
    if (!e.gate->skipped.empty())
      out += fmt::format(" ({} skipped: {})", e.gate->skipped.size(), join(e.gate->skipped, ", "));
    if (e.cases) out += fmt::format(", {} cases", count_text(e.cases));
    return out;
  }
  if (e.change == "wire") {
    out = "wired to " + join(e.routes, ", ");
    if (e.skipped_gate) out += ", gate SKIPPED";
    if (e.cases) out += ", replay " + count_text(e.cases);
    return out;
  }
  if (e.change == "lift") {
    out = e.units.size() == 1 ? std::string("lifted to pure Rust (1 unit)")
                              : fmt::format("lifted to pure Rust ({} units)", e.units.size());
    if (e.cases) out += ", replay " + count_text(e.cases);
    return out;
  }
  // A kind not handled above is shown by its own name, so its entry still gets a summary.
  return e.change;
}

std::string render_audit_log(const ledgers::Log& log) {
  std::string out;
  // No early return here: a log without entries can still have unreadable lines to tell of below.
  if (log.entries.empty()) {
    out += fmt::format("No changes logged yet in {}.\n", display_path(log.file));
  }
  for (const ledgers::Entry& e : log.entries) {
    out += fmt::format("{}  {}  {}  {}\n", e.time, e.command, e.crate_dir.value_or("rust/app"),
                       describe_entry_change(e));
    if (!e.functions.empty()) {
      out += fmt::format("    {}: {}\n", e.change == "off" ? "back in the original" : "in Rust",
                         join(e.functions, ", "));
    }
    if (!e.units.empty()) out += fmt::format("    units: {}\n", join(e.units, ", "));
    for (const std::string& note : e.notes)
      out += fmt::format("    note: {}\n", note);
    // `substr` clips at the end of the string, so a commit shorter than 12 characters is printed
    // whole.
    out += fmt::format("    zelvane {}{}\n", e.version,
                       e.commit ? ", commit " + e.commit->substr(0, 12) : std::string());
  }
  if (log.unreadable != 0) {
    const bool one = log.unreadable == 1;
    out += fmt::format("{} {} in {} could not be read and {} skipped.\n", log.unreadable,
                       one ? "line" : "lines", display_path(log.file), one ? "was" : "were");
  }
  return out;
}

int log_command(const cli::Log& command) {
  // Has to run before the read, or a switch recorded here would be missing from this very output.
  record_unlogged_switches(command.repo, "log");
  const ledgers::Log log = ledgers::read_audit_log(command.repo);
  if (command.json) {
    print_json(ledgers::log_json(log));
  } else {
    print_out(render_audit_log(log));
  }
  return 0;
}

}  // namespace zelvane::switching
