/*
 * Turns a collected PortMap into Markdown: a title, a sentence of counts, then sections for
 * unreadable crate folders, ports, glue files and units without a port, and a closing line with
 * the command that writes the map. The text is built front to back in one string, without reading
 * or writing a file, so the same map and arguments give the same text. The small helpers each make
 * the text of one table cell or list item. The counts are worked out once at the top, and the last
 * section uses the total again to choose its wording.
 */
#include "report/port_map_markdown.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "process/shell_words.h"
#include "switching/log_command.h"

namespace zelvane::report {
namespace fs = std::filesystem;

namespace {

// Cuts a time such as 2024-05-01T10:00:00Z to 2024-05-01. A time of ten bytes or fewer is kept
// whole, and so is one where byte 10 continues a UTF-8 character, since cutting there would leave
// half a character in the output.
std::string last_change_text(const Port& port) {
  if (!port.last_change) return "none";
  const std::string& time = port.last_change->time;
  // The date part, when the time is longer and a character starts right after it.
  const bool cut = time.size() > 10 && (static_cast<unsigned char>(time[10]) & 0xC0) != 0x80;
  return fmt::format("{}: {}", cut ? time.substr(0, 10) : time,
                     switching::describe_entry_change(*port.last_change));
}

// The order of the tests is the order of urgency: problems with the recording hide everything
// else, because a comparison with the original means nothing without a sound recording. The crate
// is quoted for the shell so the command shown can be pasted even when its path has a space.
std::string original_text(const Port& port) {
  const std::string crate = process::quote_word_for_shell(port.crate);
  if (!port.recording_problems.empty()) {
    return fmt::format("**cannot be trusted**: `zelvane record {}`", crate);
  }
  if (!port.recorded) return "not recorded";
  if (!port.changed_upstream) return "unchanged";
  return fmt::format("**changed**: `zelvane record {}`", crate);
}

// Reasons are joined with "; ", so a full stop at the end of one would read as ".;" in the list.
std::string without_trailing_dots(std::string_view text) {
  while (text.ends_with('.'))
    text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string code_name_list(const std::vector<std::string>& names) {
  if (names.empty()) return "-";
  std::vector<std::string> quoted;
  for (const std::string& name : names)
    quoted.push_back(fmt::format("`{}`", name));
  return join(quoted, ", ");
}

std::string render_port_map_markdown(const PortMap& map, std::string_view repo_arg, bool for_file) {
  // A root such as "/" has no last component, so the whole path becomes the title; "/work/app"
  // gives "app".
  const std::string name = map.root.has_filename() ? utf8_lossy(map.root.filename().string())
                                                   : utf8_lossy(map.root.string());
  std::string out = fmt::format("# Port map: {}\n\n", name);

  // A set, because two crates may port the same unit: crates for a, a and b count as 2 ported
  // units, while the table still gets 3 rows.
  std::set<std::string> units;
  for (const Port& port : map.ports)
    units.insert(port.unit);
  const size_t ported = units.size();
  // Units named only by a broken manifest are in neither list, so they are added here to keep the
  // total whole. With 1 port, 2 unported units and 1 covered by a broken crate, the sentence says
  // 1 of 4.
  const size_t total = ported + map.not_ported.size() + map.covered_by_broken;
  // Without the analysis the total is unknown, so the sentence says "of the units" and gives no
  // number.
  if (map.analyze_error) {
    out += fmt::format("{} of {} {} a Rust port", ported, "the", "units have");
  } else {
    out += fmt::format("{} of {} {} a Rust port", ported, total,
                       total == 1 ? "unit has" : "units have");
  }
  if (map.ports.empty()) {
    out += ".\n\n";
  } else {
    // From here on ports are counted, not units. The changed and untrusted counts are independent,
    // so one port can be in both sentences.
    const size_t changed = std::count_if(map.ports.begin(), map.ports.end(), [](const Port& p) {
      return p.changed_upstream.has_value();
    });
    const bool any_recorded =
        std::any_of(map.ports.begin(), map.ports.end(), [](const Port& p) { return p.recorded; });
    // With no recording at all, saying that nothing changed would mislead, so that case has its
    // own wording.
    if (changed == 0) {
      out += any_recorded ? "; no original changed since it was recorded.\n\n"
                          : "; none recorded yet.\n\n";
    } else if (changed == 1) {
      out += "; **1 changed upstream** since it was recorded: re-record it and run `diff`.\n\n";
    } else {
      out += fmt::format(
          "; **{} changed upstream** since they were recorded: re-record them and run `diff`.\n\n",
          changed);
    }
    const size_t untrusted = std::count_if(map.ports.begin(), map.ports.end(), [](const Port& p) {
      return !p.recording_problems.empty();
    });
    if (untrusted > 0) {
      out += fmt::format(
          "**{} {} cannot be trusted** (fingerprint missing, cases edited, removed or dropped): "
          "`zelvane record` it again.\n\n",
          untrusted, untrusted == 1 ? "recording" : "recordings");
    }
  }

  if (!map.crate_errors.empty()) {
    out +=
        "## Crate folders that could not be read\n\nA folder under `rust/` whose manifest does not "
        "parse: fix its `zelvane.json` and run `map` again. A unit the file still names is not "
        "listed as unported, so it does not read as work to do:\n\n";
    for (const std::string& line : map.crate_errors)
      out += fmt::format("- {}\n", line);
    out += "\n";
  }

  out += "## Ports\n\n";
  if (map.ports.empty()) {
    out += "None yet: `zelvane bridge` starts one.\n\n";
  } else {
    out +=
        "| Unit | Crate | In Rust | Kept in the original | Cases | Last diff | Original | Last "
        "change |\n| --- | --- | --- | --- | ---: | ---: | --- | --- |\n";
    for (const Port& port : map.ports) {
      // Passed over total, such as 11/12; a port without a saved diff shows "not run" and not 0/0.
      const std::string last_diff =
          port.last_diff ? fmt::format("{}/{}", port.last_diff->first, port.last_diff->second)
                         : "not run";
      out += fmt::format("| `{}` | `{}` | {} | {} | {} | {} | {} | {} |\n", port.unit, port.crate,
                         code_name_list(port.in_rust), code_name_list(port.kept_in_original),
                         port.cases, last_diff, original_text(port), last_change_text(port));
    }
    out += "\n";
  }

  if (!map.glue.empty()) {
    out += "## Whole app\n\n| Glue | Runs |\n| --- | --- |\n";
    for (const Glue& glue : map.glue) {
      out +=
          fmt::format("| `{}` | {} |\n", glue.file,
                      glue.falls_back ? "Rust, handing some cases to the original" : "Rust only");
    }
    out += "\n";
  }

  out += "## Not ported yet\n\n";
  // The error is tested first: after a failed analysis an empty list says nothing about whether
  // units are left.
  if (map.analyze_error) {
    out += fmt::format("`analyze` could not list the units: {}\n\n", *map.analyze_error);
  } else if (total == 0) {
    out += "No unit to port was found.\n\n";
  } else if (map.not_ported.empty()) {
    out += "Every unit `analyze` found has a port.\n\n";
  } else {
    out +=
        "In the order `analyze` suggests.\n\n| Unit | Status | Lines | Exports | Readiness |\n| "
        "--- | --- | ---: | ---: | ---: |\n";
    // Each comparison below adds 0 or 1. A status other than these four still gets its table row
    // but enters none of the three counts.
    size_t blocked = 0;
    size_t keep = 0;
    size_t left = 0;
    for (const Unported& unit : map.not_ported) {
      out += fmt::format("| `{}` | {} | {} | {} | {} |\n", unit.unit, unit.status, unit.loc,
                         unit.exports, unit.readiness);
      blocked += unit.status == "blocked";
      keep += unit.status == "keep";
      left += unit.status == "ready" || unit.status == "caution";
    }
    out += "\n";
    const size_t on_purpose = blocked + keep;
    if (on_purpose > 0) {
      out += fmt::format(
          "{} of these {} no port on purpose ({} blocked, {} kept in the original), so {} {} left "
          "to port:\n\n",
          on_purpose, on_purpose == 1 ? "unit has" : "units have", blocked, keep, left,
          left == 1 ? "unit is" : "units are");
      // A second pass over the same list, so the reasons follow the table in the same order; ready
      // and caution units are left out.
      for (const Unported& unit : map.not_ported) {
        if (unit.status != "blocked" && unit.status != "keep") continue;
        std::vector<std::string> reasons;
        for (const std::string& reason : unit.reasons)
          reasons.push_back(without_trailing_dots(reason));
        out += fmt::format("- `{}`: {}{}\n", unit.unit, unit.status,
                           reasons.empty() ? "" : ", " + join(reasons, "; "));
      }
      out += "\n";
    }
  }

  // The default repository "." is dropped from the command, and another one is quoted: "my app"
  // gives zelvane map 'my app' --write.
  const std::string command = fmt::format(
      "zelvane map{} --write",
      fs::path(repo_arg) == fs::path(".") ? "" : " " + process::quote_word_for_shell(repo_arg));
  if (for_file) {
    out += fmt::format(
        "Regenerate with `{}`. Commit this file: when the original changes upstream, the next map "
        "marks every port whose recording it outdated.\n",
        command);
  } else {
    out += fmt::format(
        "Write `{}` with `{}`: when the original changes upstream, the next map marks every port "
        "whose recording it outdated.\n",
        "rust/PORT_MAP.md", command);
  }
  return out;
}

}  // namespace zelvane::report
