/*
 * Chooses one path through the command and prints its result. A subcommand comes first, then the
 * check of the standing, and only when neither is asked for is the repository scanned. The ledger
 * from that scan is printed or written, or it feeds the evidence, which then takes its place in
 * the output. Scans return 0, the check returns 1 when something blocks, and a subcommand's own
 * code is passed on.
 */
#include "obligations/obligations_command.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "json/write.h"
#include "obligations/evidence/build.h"
#include "obligations/evidence/evidence.h"
#include "obligations/ledger.h"
#include "obligations/scan.h"
#include "obligations/standing/attest_command.h"
#include "obligations/standing/fallbacks/fallbacks_command.h"
#include "obligations/standing/standing_inputs.h"
#include "obligations/standing/standing_text.h"
#include "obligations/standing/waive_command.h"

namespace zelvane::obligations {
namespace {

// std::visit needs a matching overload for every alternative of the subcommand variant, so a new
// subcommand does not compile until it has an arm here.
struct SubcommandArms {
  int operator()(const cli::obligations::Waive& command) const {
    return standing::waive_command(command);
  }
  int operator()(const cli::obligations::Attest& command) const {
    return standing::attest_command(command);
  }
  int operator()(const cli::obligations::Fallbacks& command) const {
    return standing::fallbacks_command(command);
  }
};

// The standing's JSON as the MCP tool returns it: after `notes`, whether nothing blocks, the
// sentences `app lift` would add to its blockers and the obligations closed by a binding.
json::Value standing_for_tool(const cli::Obligations& command, standing::Standing& standing) {
  // The standing is handed back through the reference so that the caller can take its exit code
  // from the same load that produced the JSON.
  auto [loaded, closed] = standing::load_standing(command.repo);
  standing = std::move(loaded);
  json::Value value = standing::to_json(standing);
  // This refers into `value`, so the keys added below land in the tree that is returned.
  json::Object& object = value.as_object();
  object.insert_or_assign("clear", json::Value(standing.blocking.empty()));
  json::Array blockers;
  for (std::string& sentence : standing::obligations_check_text(standing, command.repo.string()))
    blockers.emplace_back(std::move(sentence));
  object.insert_or_assign("lift_blockers", json::Value(std::move(blockers)));
  json::Array ids;
  for (std::string& id : closed)
    ids.emplace_back(std::move(id));
  object.insert_or_assign("closed_by_binding", json::Value(std::move(ids)));
  return value;
}

int check(const cli::Obligations& command) {
  standing::Standing standing;
  // The tool's form is JSON whether or not `json` is set, which is why it is tested first.
  if (command.tool_keys) {
    const json::Value value = standing_for_tool(command, standing);
    print_out(json::to_pretty_string(value) + "\n");
    return standing.blocking.empty() ? 0 : 1;
  }
  standing = standing::load_standing_for_command(command.repo);
  if (command.json)
    print_out(json::to_pretty_string(standing::to_json(standing)) + "\n");
  else
    print_out(standing::render_standing_text(standing));
  return standing.blocking.empty() ? 0 : 1;
}

}  // namespace

int obligations_command(const cli::Obligations& command) {
  if (command.subcommand) return std::visit(SubcommandArms{}, *command.subcommand);
  if (command.check) return check(command);

  Ledger ledger = scan_obligations_default(command.repo, command.lang);
  if (command.evidence) {
    evidence::Evidence evidence = evidence::build_evidence(command.repo, ledger);
    // Both files come from the same ledger, which is written first. Each path is announced as soon
    // as its file exists, so if the evidence write throws, the ledger's line has already been
    // printed.
    if (command.write) {
      std::filesystem::path ledger_file = write_obligations_json(command.repo, ledger);
      print_out(fmt::format("Wrote {}\n", display_path(ledger_file)));
      std::filesystem::path evidence_file = evidence::write_evidence_json(command.repo, evidence);
      print_out(fmt::format("Wrote {}\n", display_path(evidence_file)));
    } else if (command.json) {
      print_out(evidence::evidence_json_text(evidence) + "\n");
    } else {
      print_out(evidence::render_evidence_text(evidence));
    }
    return 0;
  }
  // Here `json` is tested before `write`, the reverse of the evidence branch: with both set, the
  // text is printed and no file is written.
  if (command.json) {
    // The text is long: its pieces are written out as they are rather than joined first.
    for (const std::string& piece : ledger_json_pieces(ledger))
      print_out(piece);
    // The pieces carry no final newline, so it is added once after the last of them.
    print_out("\n");
  } else if (command.write) {
    std::filesystem::path written = write_obligations_json(command.repo, ledger);
    print_out(fmt::format("Wrote {}\n", display_path(written)));
  } else {
    print_out(render_ledger_text(ledger));
  }
  return 0;
}

}  // namespace zelvane::obligations
