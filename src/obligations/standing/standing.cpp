/*
 * Works out what still blocks `app lift` from inputs gathered beforehand, and turns the result
 * into JSON. `compute_standing` indexes the waivers by id, then sorts uncovered evidence, wildcard
 * files, stored fallbacks and families into blocking, waived or attested lists. Decisions that no
 * longer hold anything become notes instead of errors. Waivers are matched by id, whereas an
 * attestation is matched by the digest that `family_fingerprint` builds from the ledger. The
 * result holds copies of the texts, so it does not depend on the inputs afterwards.
 */
#include "obligations/standing/standing.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/hash.h"
#include "base/text.h"

namespace zelvane::obligations::standing {
namespace {

using evidence::EntryState;

constexpr std::string_view kStoredFallbacksFile = "rust/obligations-fallbacks.jsonl";

// Swaps each tab, line feed and carriage return for one space, so that a detail cannot add fields
// or lines to the text being hashed. The length stays the same: "a\tb\r\nc" becomes "a b  c", with
// two spaces for the CR LF pair.
std::string without_line_breaks(std::string_view text) {
  std::string out(text);
  std::ranges::replace_if(
      out, [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

template <typename Verdict>
bool is(const ClassifiedFallback& fallback) {
  return std::holds_alternative<Verdict>(fallback.verdict);
}

// An absent text adds no key at all, not a null. Keys come out in the order they are added, so the
// place of the call decides where the key appears.
void put_optional(json::Object& object, std::string_view key,
                  const std::optional<std::string>& text) {
  if (text) object[std::string(key)] = *text;
}

// An empty list gives an empty array, so the key that holds it is still written.
template <typename Item, typename ToJson>
json::Value list_json(const std::vector<Item>& items, ToJson to) {
  json::Array array;
  array.reserve(items.size());
  for (const Item& item : items)
    array.push_back(to(item));
  return json::Value(std::move(array));
}

}  // namespace

// Tests the same four lists that `size` adds up. A new kind of blocker has to be added to both, or
// the two would disagree on whether anything blocks.
bool Blocking::empty() const {
  return uncovered.empty() && families.empty() && wildcards.empty() && fallbacks.empty();
}

std::size_t Blocking::size() const {
  return uncovered.size() + families.size() + wildcards.size() + fallbacks.size();
}

// `emplace` leaves an existing key alone, which is why the earliest waiver wins when two list the
// same id. The values point into `waivers`, so that vector must outlive the map and must not be
// resized while the map is in use.
std::map<std::string, const Waiver*> index_records_by_name(const std::vector<Waiver>& waivers) {
  std::map<std::string, const Waiver*> index;
  for (const Waiver& waiver : waivers)
    for (const std::string& item : waiver.items)
      index.emplace(item, &waiver);
  return index;
}

// Applies the same conditions as `compute_standing` but ignores the waivers, so an id that is
// already waived stays in the set. `compute_standing` relies on this to tell a waiver that still
// holds something from one that deserves a note.
std::set<std::string> waivable_ids(const StandingInputs& inputs) {
  std::set<std::string> ids;
  for (const evidence::Entry& entry : inputs.evidence.entries)
    if (entry.state == EntryState::Uncovered) ids.insert(entry.id);
  // A file that could not be read is left out, because no waiver can take it off the blocking
  // list.
  for (const WildcardItem& item : inputs.wildcard_items)
    if (!item.unread) ids.insert(item.id);
  for (const ClassifiedFallback& fallback : inputs.stored_fallbacks)
    if (is<FallbackOutside>(fallback)) ids.insert(fallback.id);
  return ids;
}

// Hashes a text made of one state line, the sorted obligations with their details, and the sorted
// unresolved places with their reasons. The family's own reason is returned for display but not
// hashed, so rewording it does not make an attestation stale.
std::optional<FamilyFingerprint> family_fingerprint(const StandingInputs& inputs, Family family) {
  const auto report = std::ranges::find(inputs.ledger.families, family, &FamilyReport::family);
  if (report == inputs.ledger.families.end()) return std::nullopt;

  std::vector<std::pair<std::string, std::string>> lines;
  for (const Obligation& obligation : inputs.ledger.obligations) {
    if (obligation.family != family) continue;
    lines.emplace_back(obligation.id, without_line_breaks(obligation.detail.value_or("")));
  }
  // Sorting makes the digest independent of the order in which the ledger lists its obligations;
  // the places are sorted for the same purpose.
  std::ranges::sort(lines);
  std::vector<std::string> sites;
  for (const Unresolved& place : inputs.ledger.unresolved) {
    if (place.family != family) continue;
    // Cuts the part after the last colon, so "cli.py:9" counts as "cli.py" and a place that moves
    // within its file keeps the digest. Without a colon `rfind` gives `npos`, and `substr` then
    // keeps the whole site. Two places in one file with the same reason remain two lines, so their
    // number still matters.
    const std::size_t colon = place.site.rfind(':');
    const std::string_view head = std::string_view(place.site).substr(0, colon);
    sites.push_back(fmt::format("{}\t{}", head, place.reason));
  }
  std::ranges::sort(sites);

  // Attestations store the digest of exactly this layout. Changing a label, a separator or the
  // spelling of a state would make the existing ones stop matching.
  std::string text = fmt::format("state={}\n", completeness_spelling(report->completeness));
  for (const auto& [id, detail] : lines)
    text += fmt::format("id={}\tdetail={}\n", id, detail);
  for (const std::string& site : sites)
    text += fmt::format("site={}\n", site);
  return FamilyFingerprint{.fingerprint = fnv1a64_hex(text),
                           .reason = report->reason,
                           .obligations = lines.size(),
                           .unlisted = sites.size(),
                           .state = report->completeness,
                           .family = family};
}

// Arguments are quoted one by one before joining, so {"run", "a b"} reads as `run "a b"` and the
// boundaries stay visible.
std::string describe_fallback_entry(const FallbackEntry& entry) {
  if (const auto* cli = std::get_if<CliEntry>(&entry)) {
    std::vector<std::string> shown;
    shown.reserve(cli->args.size());
    for (const std::string& argument : cli->args)
      shown.push_back(quote_argument(argument));
    return join(shown, " ");
  }
  if (const auto* http = std::get_if<HttpEntry>(&entry))
    return fmt::format("{} {}", http->method, http->path);
  if (const auto* skipped = std::get_if<SkippedEntry>(&entry)) {
    return fmt::format("<a fallback of {} bytes (fnv {}), too long to be journaled>",
                       skipped->bytes, skipped->fnv);
  }
  // The final case is taken without a test: `std::get` throws `std::bad_variant_access` for
  // another alternative, so a new kind of entry needs its own branch above.
  const auto& truncated = std::get<TruncatedEntry>(entry);
  return fmt::format("<the journal was cut after {} bytes (fnv {})>", truncated.bytes,
                     truncated.fnv);
}

Standing compute_standing(const StandingInputs& inputs) {
  Standing standing;
  standing.language = inputs.ledger.language;
  const std::map<std::string, const Waiver*> index =
      index_records_by_name(inputs.decisions.waivers);
  // Returns null for an id that no waiver lists. The pointer leads into `inputs.decisions`, which
  // stays unchanged during the call.
  const auto waived = [&](const std::string& id) -> const Waiver* {
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
  };
  const auto waive = [&](const std::string& id, const Waiver& waiver) {
    standing.waived.push_back({id, waiver.adr, waiver.reason});
  };

  for (const evidence::Entry& entry : inputs.evidence.entries) {
    if (entry.state != EntryState::Uncovered) continue;
    if (const Waiver* waiver = waived(entry.id)) {
      waive(entry.id, *waiver);
    } else {
      standing.blocking.uncovered.push_back({entry.id, entry.family, entry.note, entry.candidate});
    }
  }
  for (const WildcardItem& item : inputs.wildcard_items) {
    const Waiver* waiver = waived(item.id);
    // The waiver alone is not enough: an unread file blocks even when its id is listed, since
    // nobody can judge what it holds.
    if (waiver != nullptr && !item.unread) {
      waive(item.id, *waiver);
    } else {
      standing.blocking.wildcards.push_back(item);
    }
  }

  // These three sets serve the loop over the waivers below, which explains why a waived id no
  // longer holds anything.
  const std::set<std::string> waivable = waivable_ids(inputs);
  std::set<std::string> stored;
  for (const ClassifiedFallback& fallback : inputs.stored_fallbacks)
    stored.insert(fallback.id);
  std::set<std::string> ledger_ids;
  for (const Obligation& obligation : inputs.ledger.obligations)
    ledger_ids.insert(obligation.id);
  // The map is ordered by id, so the notes come out in byte order of the ids and not in the order
  // of the waivers.
  for (const auto& [id, waiver] : index) {
    if (waivable.contains(id)) continue;
    // This test must come before the prefix test, because stored ids start with "fallback:" too
    // and would otherwise be reported as gone from the file.
    if (stored.contains(id)) {
      standing.notes.push_back(fmt::format(
          "`{}` is waived ({}) but a recorded case or the registry explains it now: the waiver "
          "holds nothing",
          id, waiver->adr));
    } else if (id.starts_with("fallback:")) {
      standing.notes.push_back(
          fmt::format("`{}` is waived ({}) but is no longer in {}: the waiver holds nothing", id,
                      waiver->adr, kStoredFallbacksFile));
    } else if (ledger_ids.contains(id)) {
      standing.notes.push_back(
          fmt::format("`{}` is waived ({}) but has a recorded case now: the waiver holds nothing",
                      id, waiver->adr));
    } else {
      standing.notes.push_back(
          fmt::format("`{}` is waived ({}) but is no longer in the ledger or the recorded cases: "
                      "the waiver holds nothing",
                      id, waiver->adr));
    }
  }

  // A refused fallback matches none of the branches, so it neither blocks nor leaves a note.
  for (const ClassifiedFallback& fallback : inputs.stored_fallbacks) {
    const std::string entry = describe_fallback_entry(fallback.entry);
    if (is<FallbackRecorded>(fallback)) {
      standing.notes.push_back(fmt::format("`{}` ({}) has a recorded case now: it no longer blocks",
                                           fallback.id, entry));
    } else if (const auto* explained = std::get_if<FallbackExplained>(&fallback.verdict)) {
      standing.notes.push_back(
          fmt::format("`{}` ({}) is explained by the registry now ({}): it no longer blocks",
                      fallback.id, entry, explained->why));
    } else if (const auto* outside = std::get_if<FallbackOutside>(&fallback.verdict)) {
      if (const Waiver* waiver = waived(fallback.id)) {
        waive(fallback.id, *waiver);
      } else {
        standing.blocking.fallbacks.push_back({fallback.id,
                                               std::string(fallback_kind_name(fallback.entry)),
                                               entry, fallback.status, outside->note});
      }
    }
  }

  for (const FamilyReport& report : inputs.ledger.families) {
    // The loop runs to the end on purpose, so a later attestation replaces an earlier one even if
    // the earlier digest would still match.
    const Attestation* last = nullptr;
    for (const Attestation& attestation : inputs.decisions.attestations)
      if (attestation.family == report.family) last = &attestation;
    if (report.completeness == Completeness::Complete) {
      if (last != nullptr) {
        standing.notes.push_back(
            fmt::format("{} is complete now: its attestation ({}) is no longer needed",
                        family_spelling(report.family), last->adr));
      }
      continue;
    }
    // The family comes from the ledger's own reports, so the lookup finds one and the optional can
    // be dereferenced.
    const FamilyFingerprint now = *family_fingerprint(inputs, report.family);
    if (last != nullptr && last->fingerprint == now.fingerprint) {
      // The state and counts shown are those recorded when the person signed, not the ones
      // computed now. Equality rests on the digest alone.
      standing.attested.push_back(
          {report.family, last->adr, last->state, last->obligations, last->unlisted});
      continue;
    }
    UnattestedFamily family{report.family, now.state,  now.obligations,
                            now.unlisted,  now.reason, std::nullopt};
    // The old figures are kept beside the current ones so that the reader can see what changed
    // since the signature. With no attestation at all, `stale` stays empty.
    if (last != nullptr)
      family.stale = StaleAttestation{last->adr, last->state, last->obligations, last->unlisted};
    standing.blocking.families.push_back(std::move(family));
  }
  return standing;
}

json::Value to_json(const WildcardItem& item) {
  json::Object object{{"id", item.id}, {"case", item.case_}, {"field", item.field}};
  put_optional(object, "unread", item.unread);
  return json::Value(std::move(object));
}

json::Value to_json(const Standing& standing) {
  const auto uncovered = [](const Uncovered& item) {
    json::Object object{{"id", item.id}, {"family", family_spelling(item.family)}};
    put_optional(object, "note", item.note);
    put_optional(object, "candidate", item.candidate);
    return json::Value(std::move(object));
  };
  const auto family = [](const UnattestedFamily& item) {
    json::Object object{{"family", family_spelling(item.family)},
                        {"state", completeness_spelling(item.state)},
                        {"obligations", item.obligations},
                        {"unlisted", item.unlisted}};
    put_optional(object, "reason", item.reason);
    if (item.stale) {
      object["stale"] = json::Value(json::Object{
          {"adr", item.stale->adr},
          {"state", completeness_spelling(item.stale->state)},
          {"obligations", item.stale->obligations},
          {"unlisted", item.stale->unlisted},
      });
    }
    return json::Value(std::move(object));
  };
  const auto wildcard = [](const WildcardItem& item) { return to_json(item); };
  const auto fallback = [](const FallbackItem& item) {
    json::Object object{{"id", item.id}, {"kind", item.kind}, {"entry", item.entry}};
    // Set between the two neighbouring keys, not at the end, to keep `status` ahead of `why` in
    // the output.
    if (item.status) object["status"] = *item.status;
    object["why"] = item.why;
    return json::Value(std::move(object));
  };
  const auto waived = [](const WaivedItem& item) {
    return json::Value(json::Object{{"id", item.id}, {"adr", item.adr}, {"reason", item.reason}});
  };
  const auto attested = [](const AttestedFamily& item) {
    return json::Value(json::Object{{"family", family_spelling(item.family)},
                                    {"adr", item.adr},
                                    {"state", completeness_spelling(item.state)},
                                    {"obligations", item.obligations},
                                    {"unlisted", item.unlisted}});
  };
  json::Array notes;
  for (const std::string& note : standing.notes)
    notes.emplace_back(note);
  return json::Value(json::Object{
      {"schema", standing.schema},
      {"language", language_name(standing.language)},
      {"blocking", json::Value(json::Object{
                       {"uncovered", list_json(standing.blocking.uncovered, uncovered)},
                       {"families", list_json(standing.blocking.families, family)},
                       {"wildcards", list_json(standing.blocking.wildcards, wildcard)},
                       {"fallbacks", list_json(standing.blocking.fallbacks, fallback)},
                   })},
      {"waived", list_json(standing.waived, waived)},
      {"attested", list_json(standing.attested, attested)},
      {"notes", json::Value(std::move(notes))},
  });
}

}  // namespace zelvane::obligations::standing
