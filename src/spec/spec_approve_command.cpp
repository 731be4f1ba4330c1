/*
 * Runs the approval before printing anything, so a refusal leaves as an exception and neither a
 * report nor the 0 follows.
 */
#include "spec/spec_approve_command.h"

#include "base/console.h"
#include "json/print.h"
#include "spec/spec_approvals.h"

namespace zelvane::setup {

int spec_approve_command(const cli::spec::Approve& command) {
  const ApproveOutcome outcome = spec_approve(command.dir, command.case_);
  if (command.json) {
    print_json(approve_outcome_json(outcome));
  } else {
    print_out(print_approve_outcome(outcome));
  }
  return 0;
}

}  // namespace zelvane::setup
