/*
 * Turns a finished card into one Markdown string and touches no file itself. The renderer appends
 * from top to bottom: the head table, the notes, then a section each for timings, remaining
 * differences, intended differences and kept exports, and a closing line on how the numbers were
 * measured. A section whose list is empty leaves no heading behind. The helpers before it word
 * single cells, and free text goes through the escaping one so that its pipes and backticks do not
 * break the tables.
 */
#include "report/report_markdown.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "diffing/mismatch_texts.h"

namespace zelvane::report {
namespace {

// A text as a table cell: backticks become quotes and pipes are escaped.
std::string cell(std::string_view text) {
  // A bare pipe would start a new column, and a backtick would close the code span that some
  // callers put around the result.
  std::string out;
  for (char c : text) {
    if (c == '`') {
      out += '\'';
    } else if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

// Below 1 the wording relies on speed giving the inverted factor: 0.5 reads "2.0x slower", not
// "0.5x slower".
std::string speed_cell(double ratio) {
  return ratio >= 1 ? speed(ratio) : speed(ratio) + " slower";
}

std::string_view end_state_text(const std::optional<model::EndState>& state) {
  if (!state) return "not chosen";
  switch (*state) {
    case model::EndState::Replace:
      return "replace: delete the original once callers use the Rust";
    case model::EndState::Bindings:
      return "bindings: the bindings stay as public API: version and document them";
    case model::EndState::Scaffold:
      return "scaffold: delete the bindings at cut-over";
  }
  // Reached only by a value outside the three cases listed, since each of them returns.
  return "not chosen";
}

std::string gate_text(const std::optional<GateStanding>& gate) {
  if (!gate) return "not run";
  // A failed gate that names no rows reads just "failed", without a colon and an empty list.
  std::string out =
      gate->passed ? "passed"
      : gate->failed.empty()
          ? "failed"
          : fmt::format("failed: {}", cell(fmt::format("{}", fmt::join(gate->failed, ", "))));
  // Only a pass is qualified this way; a failed gate does not mention its unchecked lines.
  if (gate->passed && gate->unchecked != 0) {
    out +=
        cell(fmt::format(", leaving unchecked the {} of the original that no recorded case "
                         "ran ({})",
                         gate->unchecked == 1 ? "1 line" : fmt::format("{} lines", gate->unchecked),
                         fmt::join(gate->unchecked_files, ", ")));
  }
  // Added to a pass and a failure alike, as either result may belong to older code.
  if (!gate->this_port) out += " (on an earlier version of the port)";
  return out;
}

}  // namespace

std::string render_report_markdown(const Card& card) {
  std::string_view comparison = card.comparison;
  // The row is already labelled "Comparison", so the same word is cut from the text: "comparison:
  // exact" becomes "exact", and "comparison loosened: key order ignored" keeps everything from
  // "loosened". The numbers 12 and 11 are the lengths of the two prefixes and must change with
  // them.
  if (comparison.starts_with("comparison: ")) {
    comparison.remove_prefix(12);
  } else if (comparison.starts_with("comparison ")) {
    comparison.remove_prefix(11);
  }
  // The matched count includes the accepted cases, so they are taken off for the exact figure: 10
  // cases with 9 matched and 2 accepted read "7 / 10 exactly, 2 accepted". The comparison gives 0
  // where the subtraction would go below zero.
  const std::string matched =
      card.accepted == 0
          ? fmt::format("{} / {}", card.matched, card.cases)
          : fmt::format("{} / {} exactly, {} accepted as known differences",
                        card.matched > card.accepted ? card.matched - card.accepted : 0, card.cases,
                        card.accepted);
  const std::string speedup = has_compared_rows(card)
                                  ? fmt::format("{} (geometric mean)", speed_cell(card.speedup))
                                  : "nothing to compare";
  // Three states: an empty optional means no switch exists, which is different from one that is
  // off.
  const std::string_view switched = !card.enabled   ? "not switched by `enable`"
                                    : *card.enabled ? "on"
                                                    : "off";
  std::string out = fmt::format(
      "## `{}` in Rust\n\n![{} report card](card.svg)\n\n| | |\n| --- | --- |\n| Unit | `{}` ({}) "
      "|\n| Comparison | {} |\n| Recorded cases matched | {} |\n| Speedup, call included | {} |\n| "
      "Fallback to the original | {} ({} of {}) |\n| Switched on | {} |\n| Last gate | {} |\n| End "
      "state | {} |\n\n",
      card.crate_name, card.crate_name, card.unit, card.language, comparison, matched, speedup,
      share_text(card.fallback_cases, card.cases), card.fallback_cases, case_count_text(card.cases),
      switched, gate_text(card.last_gate), end_state_text(card.end_state));
  for (const std::string& note : card.notes)
    out += fmt::format("Note: {}\n\n", cell(note));
  if (!card.bench.empty()) {
    out +=
        "| Function | Cases | Original per call | Rust per call | Speedup |\n| --- | ---: | ---: | "
        "---: | ---: |\n";
    for (const harness::BenchRow& row : card.bench) {
      // A failing row keeps both times but gets no ratio.
      out += fmt::format("| `{}` | {} | {} | {} | {} |\n", row.fn, row.cases,
                         time_per_call_text(row.original_ns), time_per_call_text(row.rust_ns),
                         row.failing ? "left out: cases do not match" : speed_cell(row.speedup));
    }
    // The blank line ends the table; without it a following paragraph would be read as another
    // row.
    out += '\n';
  }
  // Both conditions matter: once all cases match, accepted ones included, the section is dropped
  // even if the card still lists groups.
  if (card.matched < card.cases && !card.differences.empty()) {
    out += "### Remaining differences\n\n| Cases | Id | Difference |\n| ---: | --- | --- |\n";
    for (const model::Group& group : card.differences) {
      out += fmt::format("| {} | `{}` | `{}` |\n", group.cases, group.id,
                         cell(diffing::format_group_where(group)));
    }
    out += '\n';
  }
  if (!card.intended.empty()) {
    out +=
        "### Intended differences\n\nFrom `known-diffs.jsonl`: the port is meant to differ on "
        "these inputs.\n\n| Function | Input | Reason |\n| --- | --- | --- |\n";
    for (const Intended& entry : card.intended) {
      out += fmt::format("| `{}` | `{}` | {} |\n", entry.function, cell(entry.args),
                         cell(entry.reason));
    }
    out += '\n';
  }
  if (!card.kept.empty()) {
    out += fmt::format("### Kept in {}\n\n| Export | Where | Reason |\n| --- | --- | --- |\n",
                       card.language);
    for (const model::JsOnly& entry : card.kept) {
      out += fmt::format("| `{}` | `{}:{}` | {} |\n", entry.name, entry.file, entry.line,
                         cell(entry.reason));
    }
    out += '\n';
  }
  out += fmt::format(
      "Measured with `zelvane report` on {}: `diff` replays every recorded case, `bench` times "
      "them on both sides as callers call them. Reproduce: `zelvane diff` and `zelvane bench` in "
      "the crate folder.\n",
      card.machine);
  return out;
}

}  // namespace zelvane::report
