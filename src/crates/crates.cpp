/*
 * Parses the embedded tab-separated crate table and answers lookups by section and library name.
 * The text is parsed on the first call to crates_table and kept for the rest of the process, so
 * the views that the lookups return point into storage that stays put. Entries keep their file
 * order within a section, and both lookups depend on that order.
 */
#include "crates/crates.h"

#include <mutex>

#include "base/embedded.h"
#include "base/error.h"
#include "base/text.h"

namespace zelvane::crates {
namespace {

// Runs of spaces leave empty pieces, which are dropped. This matters for prefixes: an empty one
// would match every name.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : split_on(text, ' ')) {
    if (!w.empty()) out.emplace_back(w);
  }
  return out;
}

}  // namespace

std::string_view fit_name(CrateFit fit) {
  switch (fit) {
    case CrateFit::Good:
      return "good";
    case CrateFit::Partial:
      return "partial";
    case CrateFit::None:
      return "none";
  }
  return "good";
}

CratesTable read_crates_table(std::string_view text) {
  CratesTable table;
  std::size_t number = 0;
  for (std::string_view line : split_on(text, '\n')) {
    // Counted before blank and comment lines are skipped, so that error messages give the line's
    // real position in the text.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.starts_with("#")) continue;
    std::vector<std::string_view> fields = split_on(line, '\t');
    // Empty fields count, so a row without prefixes or note still needs its tabs:
    // "ts\ta\t\tx\tgood\t\t" has seven fields.
    if (fields.size() != 7)
      bail("crates.tsv line {}: expected 7 fields separated by tabs, found {}", number,
           fields.size());
    CrateEntry entry;
    entry.names = words(fields[1]);
    entry.prefixes = words(fields[2]);
    entry.crates = std::string(fields[3]);
    if (fields[4] == "good") {
      entry.fit = CrateFit::Good;
    } else if (fields[4] == "partial") {
      entry.fit = CrateFit::Partial;
    } else if (fields[4] == "none") {
      entry.fit = CrateFit::None;
    } else {
      bail("crates.tsv line {}: [[{}]] fit `{}`", number, fields[0], fields[4]);
    }
    entry.note = std::string(fields[5]);
    if (fields[6] != "yes" && !fields[6].empty()) {
      bail("crates.tsv line {}: tooling must be `yes` or empty, not `{}`", number, fields[6]);
    }
    entry.tooling = fields[6] == "yes";
    table[std::string(fields[0])].push_back(std::move(entry));
  }
  return table;
}

const CratesTable& crates_table() {
  // A function-local static is initialised once even when several threads arrive together.
  static const CratesTable table = [] {
    try {
      return read_crates_table(template_text(Template::kCratesCratesTsv));
    } catch (const Error& e) {
      // The table ships inside the program, so a parse failure is a programming error and is
      // raised as logic_error, not as the Error used for bad input.
      throw std::logic_error("src/crates/templates/crates.tsv is embedded and must parse: " +
                             e.render());
    }
  }();
  return table;
}

std::optional<CrateMatch> lookup_crate_entry(std::string_view section, std::string_view name) {
  const CratesTable& table = crates_table();
  auto found = table.find(section);
  if (found == table.end()) return std::nullopt;
  const std::vector<CrateEntry>& entries = found->second;
  // File order decides: a prefix in an earlier entry wins over an exact name in a later one.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CrateEntry& entry = entries[i];
    bool hit = false;
    for (const std::string& n : entry.names)
      hit = hit || n == name;
    for (const std::string& p : entry.prefixes)
      hit = hit || name.starts_with(p);
    if (hit) return CrateMatch{entry.crates, entry.note, i, entry.fit, entry.tooling};
  }
  return std::nullopt;
}

std::optional<std::string_view> longest_known_prefix(std::string_view section,
                                                     std::string_view name) {
  const CratesTable& table = crates_table();
  auto found = table.find(section);
  if (found == table.end()) return std::nullopt;
  std::optional<std::string_view> best;
  for (const CrateEntry& entry : found->second) {
    for (const std::string& p : entry.prefixes) {
      if (p.ends_with(".") || !name.starts_with(p)) continue;
      // Two prefixes of equal length that both start `name` are the same text, so a tie only
      // changes which entry the view points into.
      if (!best || p.size() >= best->size()) best = p;
    }
  }
  return best;
}

}  // namespace zelvane::crates
