// A unit's report as one record, `Card`: its JSON form (report.json, "zelvane/report@1"), the
// number texts the report shares with REPORT.md, and card.svg, the picture of the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/common/result_records.h"
#include "json/value.h"
#include "model/diff_outcome.h"
#include "model/manifest.h"

namespace zelvane::report {

/// One line of known-diffs.jsonl as the report shows it.
struct Intended {
  std::string function;
  std::string args;
  std::string reason;
};

/// The crate's last gate as the report shows it (from `.zelvane/last-gate.json`).
struct GateStanding {
  bool passed = false;
  std::vector<std::string> failed;  // the names of its failing rows
  bool this_port = true;            // it checked the port the report measured
  std::uint64_t unchecked = 0;      // lines of the original a pass left unchecked: no case ran them
  std::vector<std::string> unchecked_files;  // where they are ("{file}: {lines}")
};

/// Everything a unit's report says, measured in one run.
struct Card {
  std::string schema = "zelvane/report@1";
  std::string at;
  std::string port;
  std::string crate_name;
  std::string unit;
  std::string language;
  std::string language_id;
  std::vector<std::string> functions;
  std::uint64_t cases = 0;
  std::uint64_t matched = 0;
  std::uint64_t accepted = 0;
  std::string comparison;
  std::vector<std::string> notes;
  double speedup = 1;
  std::vector<harness::BenchRow> bench;
  std::uint64_t fallback_cases = 0;
  std::optional<bool> enabled;
  std::optional<GateStanding> last_gate;  // none: no gate has run (REPORT.md only)
  std::vector<model::Group> differences;
  std::optional<model::EndState> end_state;
  std::vector<Intended> intended;
  std::vector<model::JsOnly> kept;
  std::string machine;
  std::string markdown;
  std::string svg;
};

/// The card as JSON, keys in the card's order; empty notes, differences, intended and kept are
/// left out, bench is always written.
json::Value card_to_json(const Card& card);

/// "2.3x" for a ratio of at least 1, else the inverse: one decimal below 9.95, none from there.
std::string speed(double ratio);
/// The speed followed by " faster" for a ratio of at least 1, else " slower".
std::string speed_text(double ratio);
/// "999 ns", "1.2 µs", "3.4 ms", "2.50 s" for a time in nanoseconds.
std::string time_per_call_text(double nanoseconds);
/// The share of `part` in `whole` with one decimal, "<0.1%" and ">99.9%" at the edges.
std::string share_text(std::uint64_t part, std::uint64_t whole);
/// "1 recorded case", "12 recorded cases".
std::string case_count_text(std::uint64_t count);
/// True when some bench row is not failing.
bool has_compared_rows(const Card& card);

/// The text of card.svg.
std::string render_report_card(const Card& card);

}  // namespace zelvane::report
