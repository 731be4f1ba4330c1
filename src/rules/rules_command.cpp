/*
 * Runs `zelvane rules` through a single `update_rules` call; its errors pass through to the
 * caller, so 0 is the only value returned.
 */
#include "rules/rules_command.h"

#include "base/console.h"
#include "json/print.h"
#include "rules/port_rules.h"

namespace zelvane::rules {

int rules_command(const cli::Rules& command) {
  const RulesOutcome outcome = update_rules(command.root, command.add);
  if (command.json) {
    print_json(rules_outcome_json(outcome));
  } else {
    print_out(print_rules_outcome(outcome, command.root, !command.add.empty()));
  }
  return 0;
}

}  // namespace zelvane::rules
