/*
 * Runs the check once and prints that single outcome as JSON or text; the exit code follows
 * `done`, whichever format is chosen.
 */
#include "spec/spec_check_command.h"

#include "base/console.h"
#include "json/print.h"
#include "spec/spec_check.h"

namespace zelvane::front_door {

int spec_check_command(const cli::spec::Check& command) {
  const CheckOutcome outcome = spec_check(command.dir, command.case_);
  if (command.json) {
    print_json(check_outcome_json(outcome));
  } else {
    print_out(print_spec_status(outcome));
  }
  return outcome.done ? 0 : 1;
}

}  // namespace zelvane::front_door
