/*
 * Keeps one set of hooks for the process in a function-local static, which holds empty functions
 * until registration.
 */
#include "gate/audit_hooks.h"

#include <utility>

namespace zelvane::gate {
namespace {

GateAuditHooks& hooks() {
  static GateAuditHooks registered;
  return registered;
}

}  // namespace

void set_gate_audit_hooks(GateAuditHooks given) {
  hooks() = std::move(given);
}

const GateAuditHooks& gate_audit_hooks() {
  return hooks();
}

}  // namespace zelvane::gate
