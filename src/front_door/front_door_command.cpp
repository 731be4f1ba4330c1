/*
 * Generates the front door from the command's options, prints the outcome as JSON or text, and
 * derives the exit code from the replay; an absent replay counts as success.
 */
#include "front_door/front_door_command.h"

#include "base/console.h"
#include "front_door/scaffold.h"
#include "json/print.h"

namespace zelvane::front_door {

int front_door_command(const cli::app::FrontDoor& command) {
  const FrontDoorOutcome outcome =
      generate_front_door(command.repo, command.commands, command.library, !command.no_check);
  if (command.json) {
    print_json(to_json(outcome));
  } else {
    print_out(front_door_text(outcome, command.repo.string()));
  }
  return outcome.replay && !outcome.replay->failures.empty() ? 1 : 0;
}

}  // namespace zelvane::front_door
