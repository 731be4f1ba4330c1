// `zelvane log`: the audit log as text or JSON, and the one-line summary of an entry's change.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"
#include "ledgers/audit_log.h"

namespace zelvane::switching {

/// "{matched}/{total}", or "" without a count.
std::string count_text(const std::optional<ledgers::Count>& cases);

/// What an entry changed, in one line: "switched on (--only), 12/12 cases match", "gate FAILED
/// (fmt), 20/21 checks", "wired to ...", "lifted to pure Rust (2 units)".
std::string describe_entry_change(const ledgers::Entry& entry);

/// The log as text: one block per entry, oldest first, and a closing sentence on unreadable
/// lines.
std::string render_audit_log(const ledgers::Log& log);

/// The `log` command's arm: prints the log of the repository (or of a crate's repository) as
/// text or JSON and returns 0. Throws the reader's errors.
int log_command(const cli::Log& command);

}  // namespace zelvane::switching
