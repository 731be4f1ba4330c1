/*
 * Gives a ledger its outside forms: spellings for the enums, a JSON tree, the same JSON as text,
 * and a summary for people. The text form builds its head through the JSON tree, then writes the
 * two long lists directly, in pieces filled side by side that are joined in order.
 * `write_obligations_json` puts that text in a file under the root. The direct writers repeat by
 * hand the layout of the tree functions, so a member added to an obligation or unresolved entry
 * has to be added in both.
 */
#include "obligations/ledger.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/error.h"
#include "base/parallel.h"
#include "base/text.h"
#include "json/write.h"
#include "obligations/rust_files.h"
#include "paths/canonical.h"

namespace zelvane::obligations {
namespace {

// Indexed by the value of the enum, as are the two tables below: the entries must stand in the
// order the enum declares, and a new value needs an entry here.
constexpr std::string_view kFamilySpellings[] = {"export", "command", "flag",
                                                 "route",  "env",     "error-path"};
// Not always the spelling with a colon: an error path is spelled `error-path` but its ids start
// with `error:`.
constexpr std::string_view kFamilyIdPrefixes[] = {
    "export:", "command:", "flag:", "route:", "env:", "error:"};
constexpr std::string_view kCompletenessSpellings[] = {"complete", "enumerated", "partial",
                                                       "unknown", "none-found"};

}  // namespace

std::string_view family_spelling(Family family) {
  return kFamilySpellings[static_cast<std::size_t>(family)];
}

std::string_view family_id_prefix(Family family) {
  return kFamilyIdPrefixes[static_cast<std::size_t>(family)];
}

std::string_view completeness_spelling(Completeness completeness) {
  return kCompletenessSpellings[static_cast<std::size_t>(completeness)];
}

// The string alternative is an error message listing the accepted spellings. The match is exact,
// so other case or surrounding spaces are refused.
std::variant<Family, std::string> parse_family(std::string_view text) {
  for (Family family : kFamilies)
    if (family_spelling(family) == text) return family;
  return fmt::format("unknown family `{}` (one of {})", text, fmt::join(kFamilySpellings, ", "));
}

std::variant<Completeness, std::string> parse_completeness(std::string_view text) {
  // The inverse of `completeness_spelling`: the position in the table becomes the enum value.
  for (std::size_t i = 0; i < std::size(kCompletenessSpellings); ++i)
    if (kCompletenessSpellings[i] == text) return static_cast<Completeness>(i);
  return fmt::format("unknown state `{}` (one of {})", text,
                     fmt::join(kCompletenessSpellings, ", "));
}

// Partial and Unknown are the states that leave a family open; Complete falls neither here nor
// under `rests_on_detectors`.
bool not_fully_enumerated(Completeness completeness) {
  return completeness == Completeness::Partial || completeness == Completeness::Unknown;
}

bool rests_on_detectors(Completeness completeness) {
  return completeness == Completeness::Enumerated || completeness == Completeness::NoneFound;
}

namespace {

// A missing text is written as null, so the member is present either way.
json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value obligation_json(const Obligation& o) {
  return json::Object{
      {"id", o.id},     {"family", family_spelling(o.family)}, {"name", o.name},
      {"site", o.site}, {"unit", optional_text(o.unit)},       {"detail", optional_text(o.detail)},
  };
}

json::Value report_json(const FamilyReport& r) {
  json::Array detectors;
  for (const std::string& d : r.detectors)
    detectors.emplace_back(d);
  return json::Object{
      {"family", family_spelling(r.family)},
      {"completeness", completeness_spelling(r.completeness)},
      {"count", r.count},
      {"reason", optional_text(r.reason)},
      {"detectors", std::move(detectors)},
  };
}

json::Value unresolved_json(const Unresolved& u) {
  return json::Object{
      {"family", family_spelling(u.family)},
      {"site", u.site},
      {"reason", u.reason},
  };
}

// Counts groups of unresolved places in the text summary, not single entries; the JSON forms are
// not cut.
constexpr std::size_t kTextListCut = 50;

}  // namespace

json::Value ledger_to_json(const Ledger& ledger) {
  json::Array families, obligations, unresolved;
  for (const FamilyReport& r : ledger.families)
    families.push_back(report_json(r));
  for (const Obligation& o : ledger.obligations)
    obligations.push_back(obligation_json(o));
  for (const Unresolved& u : ledger.unresolved)
    unresolved.push_back(unresolved_json(u));
  return json::Object{
      {"schema", ledger.schema},
      {"language", language_name(ledger.language)},
      {"shape", ledger.shape},
      {"families", std::move(families)},
      {"obligations", std::move(obligations)},
      {"unresolved", std::move(unresolved)},
  };
}

namespace {

// The obligations and unresolved places a piece of the pretty JSON text of the ledger holds: the
// lists are long, so their pieces are written side by side.
constexpr std::size_t kJsonPieceItems = 1024;

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text)
    json::append_quoted(out, *text);
  else
    out += "null";
}

// Appends the pretty JSON text of obligation `o` as a member of the ledger's list, two levels in,
// as `json::to_pretty_string` writes `obligation_json(o)` there.
void append_obligation_text(std::string& out, const Obligation& o) {
  // Six spaces put the members one level inside an item that itself stands at four. The order id,
  // family, name, site, unit, detail is that of `obligation_json`.
  out += "{\n      \"id\": ";
  json::append_quoted(out, o.id);
  out += ",\n      \"family\": ";
  json::append_quoted(out, family_spelling(o.family));
  out += ",\n      \"name\": ";
  json::append_quoted(out, o.name);
  out += ",\n      \"site\": ";
  json::append_quoted(out, o.site);
  out += ",\n      \"unit\": ";
  append_optional_text(out, o.unit);
  out += ",\n      \"detail\": ";
  append_optional_text(out, o.detail);
  out += "\n    }";
}

// The same for `unresolved_json(u)`.
void append_unresolved_text(std::string& out, const Unresolved& u) {
  out += "{\n      \"family\": ";
  json::append_quoted(out, family_spelling(u.family));
  out += ",\n      \"site\": ";
  json::append_quoted(out, u.site);
  out += ",\n      \"reason\": ";
  json::append_quoted(out, u.reason);
  out += "\n    }";
}

// Appends to `pieces` the pretty JSON text of `list` as a member of the ledger, one level in,
// each item written by `append_item`: `[` is appended to the last piece, the items follow in
// pieces of their own written side by side, and the last of them ends with the closing `]`.
template <typename T, typename AppendItem>
void append_list_pieces(std::vector<std::string>& pieces, const std::vector<T>& list,
                        AppendItem append_item) {
  // An empty list stays on one line and adds no piece, so the caller goes on with the same last
  // piece.
  if (list.empty()) {
    pieces.back() += "[]";
    return;
  }
  pieces.back() += '[';
  // Where the new pieces start; those before hold text already written and are not touched by the
  // threads.
  std::size_t first = pieces.size();
  // Rounds up: 2500 items make 3 pieces and 1024 make 1. The vector gets its full size before the
  // threads start, so that no string moves while another thread writes to its own.
  pieces.resize(first + (list.size() + kJsonPieceItems - 1) / kJsonPieceItems);
  for_each_index(
      pieces.size() - first, {machine_threads(), 0}, [](std::size_t) { return 0; },
      [&](std::size_t piece) {
        std::string& text = pieces[first + piece];
        // The last piece is usually short: of 2500 items, piece 2 takes 2048 to 2499.
        std::size_t end = std::min(list.size(), (piece + 1) * kJsonPieceItems);
        for (std::size_t i = piece * kJsonPieceItems; i < end; ++i) {
          // The comma goes before an item and not after it, so a piece needs to know nothing of
          // its neighbours; only the very first item of the list goes without.
          text += i == 0 ? "\n    " : ",\n    ";
          append_item(text, list[i]);
        }
      });
  // `pieces.back()` is now the last of the new pieces, and this runs once they are all written.
  pieces.back() += "\n  ]";
}

}  // namespace

// The pieces are valid JSON only when joined in order; a single one may begin or end in the middle
// of a list.
std::vector<std::string> ledger_json_pieces(const Ledger& ledger) {
  // The members before the two long lists as the JSON tree writes them, less the closing brace;
  // the lists are written straight from the ledger.
  json::Array families;
  for (const FamilyReport& r : ledger.families)
    families.push_back(report_json(r));
  std::vector<std::string> pieces{json::to_pretty_string(json::Object{
      {"schema", ledger.schema},
      {"language", language_name(ledger.language)},
      {"shape", ledger.shape},
      {"families", std::move(families)},
  })};
  // The head is an object with members, so its pretty text ends in a line break and a brace. Both
  // go, to let more members follow, and are put back at the end.
  pieces.back().resize(pieces.back().size() - 2);  // "\n}"
  pieces.back() += ",\n  \"obligations\": ";
  append_list_pieces(pieces, ledger.obligations, append_obligation_text);
  pieces.back() += ",\n  \"unresolved\": ";
  append_list_pieces(pieces, ledger.unresolved, append_unresolved_text);
  pieces.back() += "\n}";
  return pieces;
}

std::string ledger_json_text(const Ledger& ledger) {
  std::vector<std::string> pieces = ledger_json_pieces(ledger);
  // Adding up the sizes first lets the text be allocated once, which counts for long ledgers.
  std::size_t size = 0;
  for (const std::string& piece : pieces)
    size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string& piece : pieces)
    text += piece;
  return text;
}

// Writes two lines for each family, then the unresolved places in groups, then a closing count.
// The JSON forms carry the single entries that are grouped or cut here.
std::string render_ledger_text(const Ledger& ledger) {
  std::string out = fmt::format("Obligations of the original ({}, shape {})\n\n",
                                display_name(ledger.language), ledger.shape);
  for (const FamilyReport& r : ledger.families) {
    std::string line = fmt::format("{}  {}  {:>5}  {}", pad_right(family_spelling(r.family), 10),
                                   pad_right(completeness_spelling(r.completeness), 14), r.count,
                                   r.reason.value_or(""));
    // Without a reason the line would end in the spaces that separate the columns.
    out += trim_end(line);
    out += '\n';
    out += "            detectors: ";
    out += r.detectors.empty() ? std::string("none") : join(r.detectors, ", ");
    out += '\n';
  }

  if (!ledger.unresolved.empty()) {
    // Points at the texts inside `ledger.unresolved`, which does not change while the groups are
    // in use.
    struct Group {
      const std::string* site;
      const std::string* reason;
      std::vector<Family> families;
    };
    std::vector<Group> groups;
    for (const Unresolved& u : ledger.unresolved) {
      // Entries with the same site and reason are shown once with their families together. The
      // search keeps groups in the order they were first met, and its cost grows with entries
      // times groups.
      auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
        return *g.site == u.site && *g.reason == u.reason;
      });
      if (it == groups.end()) {
        groups.push_back({&u.site, &u.reason, {}});
        // `push_back` can move the groups, so the iterator is taken anew.
        it = groups.end() - 1;
      }
      it->families.push_back(u.family);
    }
    out += "\nNot enumerated:\n";
    for (std::size_t i = 0; i < groups.size() && i < kTextListCut; ++i) {
      const Group& g = groups[i];
      std::string families;
      // A group with as many entries as there are families is written as `all`; otherwise the
      // spellings are joined with commas, as in `export,env`.
      if (g.families.size() == kFamilies.size()) {
        families = "all";
      } else {
        for (Family f : g.families) {
          if (!families.empty()) families += ',';
          families += family_spelling(f);
        }
      }
      out += fmt::format("  {}  {}  {}\n", families, *g.site, *g.reason);
    }
    // With 60 groups, 50 are printed and the line says 10 more.
    if (groups.size() > kTextListCut)
      out += fmt::format("  ... and {} more (see --json)\n", groups.size() - kTextListCut);
  }

  // Counts families, not places: a family is open by its completeness, even when no unresolved
  // entry names it, as when its language has no detector.
  std::size_t open = 0;
  std::vector<std::string_view> resting;
  for (const FamilyReport& r : ledger.families) {
    if (not_fully_enumerated(r.completeness)) ++open;
    if (rests_on_detectors(r.completeness)) resting.push_back(family_spelling(r.family));
  }
  std::size_t n = ledger.obligations.size();
  std::string families_text =
      open == 0   ? std::string("no family has a site that could not be enumerated")
      : open == 1 ? std::string("1 family is not fully enumerated")
                  : fmt::format("{} families are not fully enumerated", open);
  out += fmt::format("\n{} {}; {}\n", n, n == 1 ? "obligation" : "obligations", families_text);
  if (!resting.empty())
    out += fmt::format(
        "{} rest on what the detectors recognise, which proves nothing about the rest: a person "
        "attests them\n",
        join(resting, ", "));
  return out;
}

std::filesystem::path write_obligations_json(const std::filesystem::path& root,
                                             const Ledger& ledger) {
  // The root is made canonical before anything is written; a failure there is reported with
  // "finding" and the path. Both the write and the returned path use this form and not the
  // caller's.
  std::filesystem::path real_root =
      with_context([&] { return paths::canonical_path(root); },
                   [&] { return fmt::format("finding {}", display_path(root)); });
  std::string text = ledger_json_text(ledger);
  // `ledger_json_text` ends at the closing brace, so the line break that ends the file is added
  // here.
  text += '\n';
  write_rust_file_checked(real_root, "rust/OBLIGATIONS.json", text);
  return real_root / "rust/OBLIGATIONS.json";
}

}  // namespace zelvane::obligations
