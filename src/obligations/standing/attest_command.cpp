/*
 * Turns a list of families and a reason into one decision record and one `[[attest]]` table per
 * family. The command entry converts the parsed arguments and calls the transaction, which checks
 * what needs no files, takes the lock, gathers the inputs and lets a function that writes nothing
 * decide about each family. A single refusal stops the whole request. The new record text and the
 * edited decisions document are both ready before the first write, and the lock is held from
 * before the inputs are read until the function returns.
 */
#include "obligations/standing/attest_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "obligations/standing/adr.h"
#include "obligations/standing/decision_writes.h"
#include "obligations/standing/decisions.h"
#include "obligations/standing/standing_inputs.h"

namespace zelvane::obligations::standing {

// Each distinct family ends either as a refusal or as a record, in the order given. For {flag,
// error-path, flag} the third entry is skipped, so there are two results and a repeated refusal
// cannot appear twice.
AttestDecision decide_attestation(const StandingInputs& inputs,
                                  const std::vector<Family>& families) {
  AttestDecision decision;
  std::vector<Family> seen;
  for (const Family family : families) {
    if (std::ranges::find(seen, family) != seen.end()) continue;
    seen.push_back(family);
    const std::string_view name = family_spelling(family);
    const std::optional<FamilyFingerprint> record = family_fingerprint(inputs, family);
    if (!record) {
      decision.refusals.push_back(
          fmt::format("nothing to attest: the ledger has no {} family", name));
      continue;
    }
    if (record->state == Completeness::Complete) {
      decision.refusals.push_back(fmt::format("nothing to attest: {} is complete", name));
      continue;
    }
    const Attestation* last = nullptr;
    // There is no break: a later table overwrites `last`, so the comparison below uses the
    // family's last attestation in the list.
    for (const Attestation& attestation : inputs.decisions.attestations)
      if (attestation.family == family) last = &attestation;
    if (last != nullptr && last->fingerprint == record->fingerprint) {
      decision.refusals.push_back(fmt::format(
          "nothing to attest: {} is already attested ({}) and the ledger has not changed since",
          name, last->adr));
      continue;
    }
    decision.attested.push_back(*record);
  }
  return decision;
}

std::vector<std::string> describe_attested_families(const std::vector<FamilyFingerprint>& records) {
  std::vector<std::string> texts;
  for (const FamilyFingerprint& record : records) {
    // The backticks matter: when the decisions are read again, check_mention searches the record
    // for the family's spelling in backticks, and the title gives the names bare.
    texts.push_back(fmt::format("`{}`: {}, {} listed, {} not listed",
                                family_spelling(record.family), completeness_spelling(record.state),
                                record.obligations, record.unlisted));
  }
  return texts;
}

AttestOutcome obligations_attest(const std::filesystem::path& root,
                                 const std::vector<Family>& families, std::string_view reason) {
  // Both checks come before the lock because taking it creates `rust/.zelvane`; a call refused
  // here leaves no folder behind.
  if (const std::optional<std::string> refusal = check_reason(reason)) throw Error(*refusal);
  if (families.empty()) bail("nothing to attest: name at least one family");
  // Held until return, so that another decision command cannot take the same number or decide on
  // inputs that this one is about to change.
  const ObligationsLock lock = obligations_lock(root);
  const StandingInputs inputs = gather_standing_inputs(root);
  const AttestDecision decision = decide_attestation(inputs, families);
  if (!decision.refusals.empty()) throw Error(join(decision.refusals, "\n"));

  const std::filesystem::path canonical(inputs.root);
  const std::optional<std::string> current = read_decisions_md(canonical);
  const std::string id = next_adr_id(current);
  const std::string date = today_utc_date();
  std::vector<std::string> names;
  std::vector<Family> attested;
  for (const FamilyFingerprint& record : decision.attested) {
    names.emplace_back(family_spelling(record.family));
    attested.push_back(record.family);
  }
  const std::size_t n = names.size();
  const std::string title =
      fmt::format("Attest {}: {}", n == 1 ? std::string("1 family") : fmt::format("{} families", n),
                  join(names, ", "));
  // The record and the tables get the same trimmed text, so the two files state one reason.
  const std::string trimmed(trim(reason));
  const std::string next = compose_decisions_text(
      current, id, title, date,
      fmt::format("the ledger cannot prove these families complete ({})",
                  join(describe_attested_families(decision.attested), "; ")),
      fmt::format("attested by a person, because {}", trimmed),
      "`app lift` accepts the family as it is listed today; the attestation stops holding as "
      "soon as the ledger of the family changes, and a new one is then needed");
  check_adr_append(current, next, id, names);

  // Parsed before the first write, so a decisions file that cannot be read or parsed is refused
  // while both files are untouched.
  toml::Document document = read_decisions_document(canonical);
  for (const FamilyFingerprint& record : decision.attested) {
    // The keys set here are the ones in kAttestKeys of the reader, which refuses others; a new key
    // has to be added in both places.
    toml::Value table = toml::Value::inline_table();
    table.set("adr", toml::Value::string(id));
    table.set("date", toml::Value::string(date));
    table.set("family", toml::Value::string(family_spelling(record.family)));
    table.set("reason", toml::Value::string(trimmed));
    table.set("state", toml::Value::string(completeness_spelling(record.state)));
    // TOML integers are signed 64-bit, hence the casts of both counts.
    table.set("obligations", toml::Value::integer(static_cast<std::int64_t>(record.obligations)));
    table.set("unlisted", toml::Value::integer(static_cast<std::int64_t>(record.unlisted)));
    table.set("fingerprint", toml::Value::string(record.fingerprint));
    append_decision_table(document, "attest", table);
  }
  write_decision_files(canonical, id, next, document);
  return {id, attested};
}

int attest_command(const cli::obligations::Attest& command) {
  std::vector<Family> families;
  // The cast converts by number, not by spelling, so the enumerators on both sides must have
  // matching values.
  for (const zelvane::Family family : command.families)
    families.push_back(static_cast<Family>(family));
  const AttestOutcome outcome = obligations_attest(command.repo, families, command.reason);
  std::vector<std::string> names;
  for (const Family family : outcome.families)
    names.emplace_back(family_spelling(family));
  print_out(fmt::format("Attested {} under {}, written in {} and {}.\n", join(names, ", "),
                        outcome.adr, kDecisionsMd, kDecisionsFile));
  return 0;
}

}  // namespace zelvane::obligations::standing
