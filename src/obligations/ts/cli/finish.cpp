// The last step over a TS/JS file: command aliases attached to their commands, the hand-read
// arguments turned into caveats, and the result handed back.
#include <string>

#include "obligations/ts/cli/readers.h"

namespace zelvane::obligations::ts::cli {

FactsReading finish_file_evidence(CliEvidenceVisitor&& state) {
  for (const auto& [command, aliases, line] : state.command_aliases) {
    Fact* found = nullptr;
    for (auto fact = state.facts.rbegin(); fact != state.facts.rend(); ++fact) {
      if (fact->kind != kFactCommand) continue;
      if (fact->name == command ||
          (fact->name.size() > command.size() && fact->name.ends_with(command) &&
           fact->name[fact->name.size() - command.size() - 1] == ' ')) {
        found = &*fact;
        break;
      }
    }
    if (!found) {
      push_caveat_at_line(state, Family::Command, line,
                          "command alias belongs to a command declared elsewhere");
      continue;
    }
    for (const std::string& alias : aliases) {
      std::string piece = "alias " + alias;
      found->detail = found->detail ? *found->detail + "; " + piece : piece;
    }
  }
  for (const auto& [line, text] : state.argument_notes)
    push_flag_and_command_caveat(state, line, text);

  FactsReading reading;
  reading.facts = std::move(state.facts);
  reading.notes = std::move(state.caveats);
  reading.packages = std::move(state.unknown_imports);
  reading.detectors = std::move(state.detectors);
  return reading;
}

}  // namespace zelvane::obligations::ts::cli
