/*
 * Records a decision to stop some obligations from blocking. Each requested item, an exact id or a
 * star pattern, is checked against the ids that block now and becomes either chosen ids or a
 * refusal. If one item is refused, nothing is written. Otherwise one new ADR entry and one table
 * in the decisions file are composed under the same ADR id and written together. The lock is taken
 * before the inputs are gathered, so the choice and the write rest on the same state.
 */
#include "obligations/standing/waive_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "obligations/standing/adr.h"
#include "obligations/standing/decision_writes.h"
#include "obligations/standing/decisions.h"
#include "obligations/standing/standing_inputs.h"

namespace zelvane::obligations::standing {
namespace {

// Limits only the ids quoted in the ADR prose; the decisions file gets them all.
constexpr std::size_t kListedIds = 10;

// Returns a pointer into the given vector, or null if no item has the id, so it must not outlive
// that vector.
template <typename Item>
const Item* first_with_id(const std::vector<Item>& items, std::string_view id) {
  const auto found = std::ranges::find(items, id, &Item::id);
  return found == items.end() ? nullptr : &*found;
}

// Picks the reason for an item that is neither a blocking id nor a usable pattern. The order
// matters: an existing waiver answers first, then the causes tied to files and fallbacks, and
// plain membership of the ledger comes last.
std::string refusal_of(const StandingInputs& inputs,
                       const std::map<std::string, const Waiver*>& waived,
                       const std::string& item) {
  if (waived.contains(item)) return fmt::format("nothing to waive: `{}` is already waived", item);
  if (const WildcardItem* wildcard = first_with_id(inputs.wildcard_items, item);
      wildcard != nullptr && wildcard->unread) {
    return fmt::format("nothing to waive: `{}` could not be opened ({}); fix the file instead",
                       item, *wildcard->unread);
  }
  if (const ClassifiedFallback* fallback = first_with_id(inputs.stored_fallbacks, item)) {
    if (std::holds_alternative<FallbackRecorded>(fallback->verdict))
      return fmt::format("nothing to waive: `{}` has a recorded case, so it does not block", item);
    if (const auto* explained = std::get_if<FallbackExplained>(&fallback->verdict)) {
      return fmt::format(
          "nothing to waive: `{}` is explained by the registry ({}), so it does not block", item,
          explained->why);
    }
  }
  // Reached by elimination: the id is in the ledger, yet it is neither blocking nor waived, which
  // is taken to mean that a case covers it.
  if (first_with_id(inputs.ledger.obligations, item) != nullptr)
    return fmt::format("nothing to waive: `{}` has a recorded case", item);
  return fmt::format("nothing to waive: `{}` is not in the ledger", item);
}

// Tells a real id that happens to contain `*` from a pattern. decide_waiver asks this before it
// expands anything, so such an id gets its own refusal instead of matching others.
bool is_known_id(const StandingInputs& inputs, const std::string& item) {
  if (first_with_id(inputs.wildcard_items, item) != nullptr) return true;
  if (first_with_id(inputs.ledger.obligations, item) != nullptr) return true;
  if (first_with_id(inputs.stored_fallbacks, item) != nullptr) return true;
  return std::ranges::any_of(inputs.evidence.entries, [&](const evidence::Entry& entry) {
    return entry.state == evidence::EntryState::Uncovered && entry.id == item;
  });
}

std::string counted(std::size_t n, std::string_view noun) {
  return plural(n, noun);
}

}  // namespace

// Each `*` stands for any run of characters, including none, and the whole id must match. "flag:*"
// splits into "flag:" and an empty last piece, so it accepts any id that starts with "flag:".
bool match_star_pattern(std::string_view pattern, std::string_view id) {
  const std::vector<std::string_view> pieces = split_on(pattern, '*');
  if (pieces.size() == 1) return id == pattern;
  if (!id.starts_with(pieces.front())) return false;
  std::size_t at = pieces.front().size();
  // Taking the leftmost match of each middle piece leaves the most room for the later ones, so no
  // backtracking is needed.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::size_t found = id.find(pieces[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  const std::string_view last = pieces.back();
  // The length test stops the last piece from reusing characters already matched. For "ab*ba" and
  // "aba", `at` is 2 and one character remains, so the match fails although the id ends in "ba".
  // `at` never exceeds the id's size, so the subtraction cannot wrap.
  return id.size() - at >= last.size() && id.ends_with(last);
}

std::vector<std::string> ids_matching_pattern(std::string_view pattern,
                                              const std::set<std::string>& blocking) {
  std::vector<std::string> ids;
  for (const std::string& id : blocking)
    if (match_star_pattern(pattern, id)) ids.push_back(id);
  return ids;
}

// Decides without writing, and collects a refusal for each bad item instead of stopping at the
// first, so the user sees them all at once.
WaiveDecision decide_waiver(const StandingInputs& inputs, const std::vector<std::string>& items) {
  const std::map<std::string, const Waiver*> waived =
      index_records_by_name(inputs.decisions.waivers);
  std::set<std::string> blocking;
  for (const std::string& id : waivable_ids(inputs))
    if (!waived.contains(id)) blocking.insert(id);

  WaiveDecision decision;
  // A set, so an id named twice, or named and also matched by a pattern, is waived once; the
  // result comes out sorted.
  std::set<std::string> chosen;
  std::vector<std::string> patterns;
  for (const std::string& item : items) {
    // The exact id is tried first, so a blocking id that contains `*` is taken literally and not
    // expanded.
    if (blocking.contains(item)) {
      chosen.insert(item);
      continue;
    }
    if (!waived.contains(item) && !is_known_id(inputs, item) &&
        item.find('*') != std::string::npos) {
      // Expansion covers only blocking ids, so a pattern passes over waived ones without a
      // refusal.
      const std::vector<std::string> matched = ids_matching_pattern(item, blocking);
      if (matched.empty()) {
        decision.refusals.push_back(fmt::format(
            "nothing to waive: the pattern `{}` matches no obligation that blocks", item));
      } else {
        chosen.insert(matched.begin(), matched.end());
        patterns.push_back(item);
      }
      continue;
    }
    decision.refusals.push_back(refusal_of(inputs, waived, item));
  }
  decision.waived.assign(chosen.begin(), chosen.end());
  if (!patterns.empty()) decision.pattern = join(patterns, ", ");
  return decision;
}

// Checks the reason and the item list before taking the lock, so a malformed request fails without
// reading the repository's standing.
WaiveOutcome obligations_waive(const std::filesystem::path& root,
                               const std::vector<std::string>& items, std::string_view reason) {
  if (const std::optional<std::string> refusal = check_reason(reason)) throw Error(*refusal);
  if (items.empty()) bail("nothing to waive: name at least one obligation");
  // Held by a named local until the function returns. The next ADR id comes from the text read
  // below, and a writer getting in between could take the same one.
  const ObligationsLock lock = obligations_lock(root);
  const StandingInputs inputs = gather_standing_inputs(root);
  const WaiveDecision decision = decide_waiver(inputs, items);
  if (!decision.refusals.empty()) throw Error(join(decision.refusals, "\n"));

  const std::filesystem::path canonical(inputs.root);
  const std::optional<std::string> current = read_decisions_md(canonical);
  const std::string id = next_adr_id(current);
  const std::string date = today_utc_date();
  const std::size_t n = decision.waived.size();
  std::vector<std::string> quoted;
  for (std::size_t i = 0; i < n && i < kListedIds; ++i)
    quoted.push_back(fmt::format("`{}`", decision.waived[i]));
  std::string listing = join(quoted, ", ");
  if (n > kListedIds)
    listing += fmt::format(" and {} more, listed in {}", n - kListedIds, kDecisionsFile);
  // One id of another kind is enough to switch the whole entry to the obligation wording.
  const bool fallbacks_only = std::ranges::all_of(
      decision.waived, [](const std::string& waived) { return waived.starts_with("fallback:"); });
  const std::string context =
      fallbacks_only
          ? fmt::format(
                "the front door handed {} back to the original, and no recorded case or "
                "registry entry explains {}: {}",
                counted(n, "fallback"), n == 1 ? "it" : "them", listing)
          : fmt::format("no recorded case exercises {}: {}", counted(n, "obligation"), listing);
  const std::string trimmed(trim(reason));
  const std::string next = compose_decisions_text(
      current, id, fmt::format("Waive {}", counted(n, "obligation")), date, context,
      fmt::format("waived, because {}", trimmed),
      "`app lift` no longer stops on them, and nothing proves the lifted program reproduces "
      "them; delete the entry from the decisions file to make them block again");
  // front() has an element here: the items are not empty, and each either added an id or left a
  // refusal, which has already thrown. The check runs before either file is written.
  check_adr_append(current, next, id, std::vector<std::string>{decision.waived.front()});

  toml::Document document = read_decisions_document(canonical);
  toml::Value table = toml::Value::inline_table();
  table.set("adr", toml::Value::string(id));
  table.set("date", toml::Value::string(date));
  table.set("reason", toml::Value::string(trimmed));
  // The pattern is kept as a record of what was asked, while `items` below holds the ids it
  // expanded to.
  if (decision.pattern) table.set("pattern", toml::Value::string(*decision.pattern));
  std::vector<toml::Value> ids;
  for (const std::string& waived : decision.waived)
    ids.push_back(toml::Value::string(waived));
  table.set("items", toml::Value::array(std::move(ids)));
  append_decision_table(document, "waive", table);
  write_decision_files(canonical, id, next, document);
  return {id, decision.waived, decision.pattern};
}

// Failures leave as exceptions from obligations_waive, so the listing is printed only after the
// files are written. It is not shortened, which lets the user see what a pattern took in.
int waive_command(const cli::obligations::Waive& command) {
  const WaiveOutcome outcome = obligations_waive(command.repo, command.items, command.reason);
  std::string out = fmt::format("Waived {} under {}, written in {} and {}:\n",
                                outcome.waived.size(), outcome.adr, kDecisionsMd, kDecisionsFile);
  for (const std::string& id : outcome.waived)
    out += fmt::format("  {}\n", id);
  print_out(out);
  return 0;
}

}  // namespace zelvane::obligations::standing
