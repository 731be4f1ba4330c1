/*
 * Runs `new_app` and prints its outcome as JSON or text; an error it throws passes through to the
 * caller.
 */
#include "setup/new_command.h"

#include "base/console.h"
#include "json/print.h"
#include "setup/new_app.h"

namespace zelvane::setup {

int new_command(const cli::New& command) {
  const NewOutcome outcome = new_app(command.dir, command.name);
  if (command.json) {
    print_json(new_outcome_json(outcome));
  } else {
    print_out(new_outcome_text(outcome));
  }
  return 0;
}

}  // namespace zelvane::setup
