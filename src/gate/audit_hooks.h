// What the gate asks of the audit log, which lives in a tier above it: the program registers
// these once at start-up; without them the gate writes no audit line and never reads the log.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "gate/report.h"

namespace zelvane::gate {

struct GateAuditHooks {
  /// Appends the gate entry of one completed gate; must not throw.
  std::function<void(const std::filesystem::path& crate_dir, const GateReport& report)>
      append_gate_entry;
  /// Whether the audit log holds a passed gate of the crate named `crate_name`; false when the
  /// log cannot be read.
  std::function<bool(const std::filesystem::path& crate_dir, const std::string& crate_name)>
      passed_before;
};

/// Registers the hooks for the rest of the process.
void set_gate_audit_hooks(GateAuditHooks hooks);

/// The registered hooks (empty functions when none were registered).
const GateAuditHooks& gate_audit_hooks();

}  // namespace zelvane::gate
