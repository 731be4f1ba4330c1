/*
 * Turns the parsed command line into wiring arguments, runs the wiring and prints its outcome as
 * JSON or text.
 */
#include "front_door/wire_command.h"

#include "base/console.h"
#include "front_door/wire.h"
#include "json/print.h"

namespace zelvane::front_door {

int wire_command(const cli::app::Wire& command) {
  WireArgs args;
  args.repo = command.repo;
  args.unit = command.unit;
  args.commands = command.commands;
  args.routes = command.routes;
  args.skip_gate = command.skip_gate;
  args.check = !command.no_check;
  const WireOutcome outcome = app_wire(args);
  if (command.json)
    print_json(to_json(outcome));
  else
    print_out(wire_text(outcome));
  // A replay that did not run leaves the optional empty and counts as success.
  return outcome.replay && !outcome.replay->failures.empty() ? 1 : 0;
}

}  // namespace zelvane::front_door
