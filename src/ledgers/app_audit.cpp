/*
 * Builds the entries for a wiring and a lift from the facts the caller reports, then hands them to
 * `finish_and_append_entry`, which adds time, version and commit and writes the line. A wire entry
 * starts from what the crate's manifest yields and is then overlaid with the reported facts.
 */
#include "ledgers/app_audit.h"

#include <system_error>
#include <utility>

#include "ledgers/audit_entries.h"

namespace zelvane::ledgers {

namespace fs = std::filesystem;

namespace {

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

Entry wire_entry(const fs::path& repo, const WiredFacts& wired, bool skipped_gate) {
  const fs::path root = canonical_or_same(repo);
  Entry entry;
  // Only the entry half of the pair is used: the crate folder is set again below, relative to
  // `repo` rather than to the manifest's root.
  if (auto prepared = prepare_crate_entry(wired.crate_dir)) entry = std::move(prepared->second);
  entry.command = "app wire";
  entry.change = "wire";
  if (wired.shadow)
    entry.routes = {"the public API"};
  else if (!wired.routes.empty())
    entry.routes = wired.routes;
  else
    entry.routes = wired.commands;
  // A unit read from the manifest stays; the derived name fills in only when the manifest gave
  // none.
  if (!entry.unit) entry.unit = wired.unit;
  entry.crate_dir = repo_relative_display(root, wired.crate_dir);
  entry.cases = wired.replay;
  entry.skipped_gate = skipped_gate;
  return entry;
}

void audit_wire_entry(const fs::path& repo, const WiredFacts& wired, bool skipped_gate) {
  finish_and_append_entry(canonical_or_same(repo), wire_entry(repo, wired, skipped_gate));
}

bool audit_lift_entry(const fs::path& repo, bool lifted, const std::vector<std::string>& units,
                      const std::optional<Count>& replay) {
  if (!lifted) return false;
  Entry entry;
  entry.command = "app lift";
  entry.change = "lift";
  entry.units = units;
  entry.cases = replay;
  return finish_and_append_entry(repo, std::move(entry));
}

}  // namespace zelvane::ledgers
