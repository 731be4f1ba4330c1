/*
 * Turns a computed standing into text in two shapes that share the helpers at the top. The long
 * report goes through the blocking lists first, each with its count, its items and the command
 * that clears it, then the waived and attested entries and the notes. The short form gives one
 * sentence per blocking list and names only a few ids. An empty list adds nothing to either form.
 * Both only read the standing, so what blocks has to be settled before they are called.
 */
#include "obligations/standing/standing_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"

namespace zelvane::obligations::standing {
namespace {

constexpr std::size_t kShown = 50;
// Sentences carry fewer ids than the report, since each has to stay readable on one line and
// points to `--check` for the full list.
constexpr std::size_t kIdsInSentence = 10;
// Shared by the uncovered, wildcard and fallback sections. It brings its own indent and line feed,
// so a caller adds only the blank line that follows.
constexpr std::string_view kWaiveCommand =
    "    zelvane obligations waive <id>... --reason \"<why>\"\n";

// Appends the line of each of the first 50 items, then the overflow line.
template <typename Item, typename Line>
void cut_at_50(std::string& out, const std::vector<Item>& items, Line line) {
  // Both bounds are tested, so a list shorter than the limit stops at its own end and an empty one
  // prints nothing.
  for (std::size_t i = 0; i < items.size() && i < kShown; ++i)
    line(items[i]);
  // With 53 items the loop prints 50 and this adds "... and 3 more"; with exactly 50 no such line
  // appears.
  if (items.size() > kShown)
    out += fmt::format("  ... and {} more (see --json)\n", items.size() - kShown);
}

// Gives a summary such as "flag 3, exit 1", with families in the order of kFamilies rather than
// that of the items. Families with no item are left out.
std::string per_family_counts(const std::vector<Uncovered>& items) {
  // Indexed by the numeric value of Family, so the enumerators must run from 0 to one below the
  // size of kFamilies. A family added to the enum but not to kFamilies would write past the end.
  std::array<std::size_t, kFamilies.size()> counts{};
  for (const Uncovered& item : items)
    ++counts[static_cast<std::size_t>(item.family)];
  std::vector<std::string> parts;
  for (const Family family : kFamilies) {
    const std::size_t n = counts[static_cast<std::size_t>(family)];
    if (n > 0) parts.push_back(fmt::format("{} {}", family_spelling(family), n));
  }
  return join(parts, ", ");
}

// True for the kinds that leave only a size to go by; such an item can be waived or run again, but
// not recorded as a case.
bool size_only(const FallbackItem& item) {
  return item.kind == "skipped" || item.kind == "truncated";
}

// Joins up to ten ids in list order. Twelve items give ten ids followed by " and 2 more"; an empty
// list gives an empty string.
template <typename Item>
std::string first_ids(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < items.size() && i < kIdsInSentence; ++i)
    ids.push_back(items[i].id);
  std::string text = join(ids, ", ");
  if (items.size() > kIdsInSentence)
    text += fmt::format(" and {} more", items.size() - kIdsInSentence);
  return text;
}

// Separated by spaces, not commas, because the result is pasted as the arguments of `obligations
// attest`.
std::string family_names(const std::vector<UnattestedFamily>& families) {
  std::vector<std::string> names;
  for (const UnattestedFamily& family : families)
    names.emplace_back(family_spelling(family.family));
  return join(names, " ");
}

std::string families_phrase(std::size_t n) {
  return n == 1 ? std::string("1 family") : fmt::format("{} families", n);
}

}  // namespace

// Builds the report top to bottom in one string. Each blocking section ends with a blank line,
// which keeps it apart from whatever comes next, whichever sections are present.
std::string render_standing_text(const Standing& standing) {
  std::string out;
  const std::size_t blocking = standing.blocking.size();
  const std::string_view language = display_name(standing.language);
  if (blocking > 0) {
    out += fmt::format("Standing of the original's obligations ({}): {} block `app lift`.\n\n",
                       language, blocking);
  } else {
    out += fmt::format(
        "Standing of the original's obligations ({}): nothing blocks `app lift`.\n\n", language);
  }

  const std::vector<Uncovered>& uncovered = standing.blocking.uncovered;
  if (!uncovered.empty()) {
    out += fmt::format("Obligations with no recorded case: {} ({})\n", uncovered.size(),
                       per_family_counts(uncovered));
    // The note and the candidate are independent: an item may have either, both or neither, and
    // the candidate goes on a line of its own.
    cut_at_50(out, uncovered, [&](const Uncovered& item) {
      out += item.note ? fmt::format("  {}  {}\n", item.id, *item.note)
                       : fmt::format("  {}\n", item.id);
      if (item.candidate) out += fmt::format("      to record it: {}\n", *item.candidate);
    });
    out +=
        "  Record a case for each, name the case that exercises it in "
        "rust/obligations-bindings.toml\n"
        "  (`[[bind]]` with `obligation`, `cases` and `reason`), or decide it is not worth one\n"
        "  (an id or a pattern such as 'flag:*'):\n";
    out += kWaiveCommand;
    out += '\n';
  }

  const std::vector<UnattestedFamily>& families = standing.blocking.families;
  if (!families.empty()) {
    out += fmt::format("Families nobody has attested: {}\n", families.size());
    // Not cut at 50, unlike the item lists, so each family that the attest command below names has
    // its own line here.
    for (const UnattestedFamily& family : families) {
      out += fmt::format(
          "  {}  {}  {} listed, {} not listed", pad_right(family_spelling(family.family), 10),
          pad_right(completeness_spelling(family.state), 10), family.obligations, family.unlisted);
      // A stale attestation was made for other counts or another state. The old figures follow the
      // current ones on the same line, so the reader can see what changed.
      if (family.stale) {
        out += fmt::format(
            "; attested under {} when it had {} listed and {} not listed ({}), so the "
            "attestation no longer holds",
            family.stale->adr, family.stale->obligations, family.stale->unlisted,
            completeness_spelling(family.stale->state));
      }
      // The line feed waits until here because the stale text may have extended the line.
      out += '\n';
      // The 14 spaces are the 2 of indent, the 10 of the padded family name and the 2 after it, so
      // the reason starts under the state column.
      if (family.reason) out += fmt::format("              {}\n", *family.reason);
    }
    out += fmt::format(
        "  A person signs what the ledger cannot see:\n    zelvane obligations attest {} "
        "--reason \"<why>\"\n\n",
        family_names(families));
  }

  const std::vector<WildcardItem>& wildcards = standing.blocking.wildcards;
  if (!wildcards.empty()) {
    out += fmt::format(
        "Expected files with a `...` line (any number of lines) or that could not be opened: "
        "{}\n",
        wildcards.size());
    cut_at_50(out, wildcards, [&](const WildcardItem& item) {
      // An unread file has no `...` line to point at, so its error is shown in place of the case
      // and field.
      out += item.unread ? fmt::format("  {}  not read: {}\n", item.id, *item.unread)
                         : fmt::format("  {}  ({}, {})\n", item.id, item.case_, item.field);
    });
    out += "  A `...` line makes the file accept any output between its neighbours:\n";
    out += kWaiveCommand;
    // Matches decide_waiver's side of the rule: refusal_of turns down an unread file and asks for
    // it to be fixed.
    out += "  A file that could not be opened is fixed, not waived.\n\n";
  }

  const std::vector<FallbackItem>& fallbacks = standing.blocking.fallbacks;
  if (!fallbacks.empty()) {
    out += fmt::format("Fallbacks to the original that nothing explains: {}\n", fallbacks.size());
    cut_at_50(out, fallbacks, [&](const FallbackItem& item) {
      // The status is optional; without it the line ends after the entry, with no dangling arrow.
      const std::string status = item.status ? fmt::format(" -> {}", *item.status) : "";
      out += fmt::format("  {}  {}{}\n      {}\n", item.id, item.entry, status, item.why);
    });
    out +=
        "  Record each as a case, then record it:\n"
        "    zelvane obligations fallbacks <journal>... --inputs <file>\n"
        "    zelvane app record --inputs <file>\n"
        "  or decide it is not worth one:\n";
    out += kWaiveCommand;
    out += '\n';
    // Looks at the whole list, not only the 50 shown, so the advice appears even when the item it
    // concerns was cut off.
    if (std::ranges::any_of(fallbacks, size_only)) {
      out +=
          "  A `skipped` or `truncated` one has only a size to go by, so it cannot be "
          "recorded:\n    run again with a fresh journal, or waive it\n\n";
    }
  }

  if (!standing.waived.empty()) {
    out += fmt::format("Waived: {}\n", standing.waived.size());
    cut_at_50(out, standing.waived, [&](const WaivedItem& item) {
      out += fmt::format("  {}  {}  {}\n", item.id, item.adr, item.reason);
    });
  }
  if (!standing.attested.empty()) {
    out += fmt::format("Attested: {}\n", standing.attested.size());
    for (const AttestedFamily& family : standing.attested) {
      out += fmt::format("  {}  {}  {} listed, {} not listed ({})\n",
                         pad_right(family_spelling(family.family), 10), family.adr,
                         family.obligations, family.unlisted, completeness_spelling(family.state));
    }
  }
  if (!standing.notes.empty()) {
    out += "\nNotes:\n";
    cut_at_50(out, standing.notes, [&](const std::string& note) { out += "  " + note + "\n"; });
  }
  return out;
}

// Returns an empty vector when nothing blocks. The sentences keep the order of the report's
// sections, and `repo` goes into the commands exactly as given, so the caller must have quoted it
// already.
std::vector<std::string> obligations_check_text(const Standing& standing, std::string_view repo) {
  std::vector<std::string> sentences;
  // Built once because each sentence ends by sending the reader to the same full list.
  const std::string all = fmt::format("`zelvane obligations {} --check` lists them all", repo);
  const Blocking& blocking = standing.blocking;
  if (!blocking.uncovered.empty()) {
    sentences.push_back(fmt::format(
        "{} no recorded case exercises: {} ({}): record a case for each, name the case that "
        "does in rust/obligations-bindings.toml, or `zelvane obligations waive <id>... --reason "
        "\"<why>\" --repo {}` (an id or a pattern such as 'flag:*'); {}",
        plural(blocking.uncovered.size(), "obligation"), per_family_counts(blocking.uncovered),
        first_ids(blocking.uncovered), repo, all));
  }
  if (!blocking.families.empty()) {
    // count_if returns a signed difference, hence the cast before the comparison and formatting.
    // The same is done for unread files below.
    const std::size_t stale = static_cast<std::size_t>(std::ranges::count_if(
        blocking.families, [](const UnattestedFamily& f) { return f.stale.has_value(); }));
    // Left empty when no attestation is stale, so the sentence closes up without a zero count.
    const std::string stale_text =
        stale > 0 ? fmt::format(", {} with an attestation that no longer matches", stale) : "";
    sentences.push_back(
        fmt::format("{} the ledger cannot prove complete and nobody attested{}: `zelvane "
                    "obligations attest {} --reason \"<why>\" --repo {}`; {}",
                    families_phrase(blocking.families.size()), stale_text,
                    family_names(blocking.families), repo, all));
  }
  if (!blocking.wildcards.empty()) {
    // Unread files are counted in the sentence's total as well. With 5 files of which 2 could not
    // be opened, it says 5 files and then "2 of them".
    const std::size_t unread = static_cast<std::size_t>(std::ranges::count_if(
        blocking.wildcards, [](const WildcardItem& item) { return item.unread.has_value(); }));
    const std::string unread_text =
        unread > 0
            ? fmt::format(" ({} of them could not be opened: fix the file, they cannot be waived)",
                          unread)
            : "";
    sentences.push_back(fmt::format(
        "{} in the recorded expected output hold a `...` line that matches any number of lines, "
        "or could not be read: {}{}; `zelvane obligations waive <id> --reason \"<why>\" --repo "
        "{}`; {}",
        plural(blocking.wildcards.size(), "file"), first_ids(blocking.wildcards), unread_text, repo,
        all));
  }
  if (!blocking.fallbacks.empty()) {
    // Goes after the pointer to the full list, at the very end, and so begins with its own
    // semicolon.
    const std::string size_only_text =
        std::ranges::any_of(blocking.fallbacks, size_only)
            ? "; a `skipped` or `truncated` one cannot be recorded, only its size is known: run "
              "again with a fresh journal, or waive it"
            : "";
    sentences.push_back(fmt::format(
        "{} the front door handed back to the original that no recorded case or registry entry "
        "explains: {}; `zelvane obligations fallbacks <journal> --repo {} --inputs <file>` then "
        "`zelvane app record --inputs <file>`, or `zelvane obligations waive <id> --reason "
        "\"<why>\" --repo {}`; {}{}",
        plural(blocking.fallbacks.size(), "fallback"), first_ids(blocking.fallbacks), repo, repo,
        all, size_only_text));
  }
  return sentences;
}

}  // namespace zelvane::obligations::standing
