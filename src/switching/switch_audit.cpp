/*
 * Fills an audit entry from the outcome of a switch and hands it on to be finished and appended;
 * when no entry is prepared for the crate, it returns and the switch goes unlogged.
 */
#include "switching/switch_audit.h"

#include <utility>

#include "ledgers/audit_entries.h"
#include "ledgers/audit_log.h"

namespace zelvane::switching {

void audit_switch_entry(const std::filesystem::path& crate_dir, const std::string& command,
                        const Switched& switched, std::optional<std::string> selection, bool forced,
                        std::vector<std::string> notes) {
  auto prepared = ledgers::prepare_crate_entry(crate_dir);
  if (!prepared) return;
  auto& [root, entry] = *prepared;
  entry.command = command;
  entry.change = switched.on ? "on" : "off";
  // An off switch that changed no file leaves the functions empty, while an on switch lists them
  // even when its files needed no change.
  if (switched.on || !switched.files.empty()) entry.functions = switched.functions;
  for (const std::filesystem::path& file : switched.files)
    entry.files.push_back(ledgers::repo_relative_display(root, file));
  entry.selection = std::move(selection);
  entry.forced = forced;
  entry.notes = std::move(notes);
  if (switched.on) entry.cases = ledgers::last_diff_counts(crate_dir);
  ledgers::finish_and_append_entry(root, std::move(entry));
}

}  // namespace zelvane::switching
