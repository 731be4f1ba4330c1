/*
 * Runs one lift, prints its outcome even when nothing was lifted, and lets errors thrown on the
 * way reach the caller.
 */
#include "lift/lift_command.h"

#include "base/console.h"
#include "json/print.h"
#include "lift/lift.h"

namespace zelvane::front_door {

int lift_command(const cli::app::Lift& command) {
  const LiftOutcome outcome = app_lift(command.repo);
  if (command.json)
    print_json(to_json(outcome));
  else
    print_out(lift_text(outcome, command.repo));
  return outcome.lifted ? 0 : 1;
}

}  // namespace zelvane::front_door
