// What the evidence says of the lines of a fallback journal: whether a recorded case or the
// registry of declared commands and routes explains a line, and which obligations a case recorded
// from a line would cover.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "obligations/evidence/cli.h"
#include "obligations/evidence/routes.h"
#include "obligations/evidence/sources.h"
#include "obligations/ledger.h"
#include "obligations/standing/fallbacks/classify.h"
#include "obligations/standing/fallbacks/entry.h"

namespace zelvane::obligations::evidence {

/// "fallback:{kind}#{fingerprint}": the FNV-1a text of the compact JSON array of the entry's
/// values (the status plays no part), so the same fallback always gets the same id.
std::string fallback_entry_id(const standing::FallbackEntry& entry);
/// The 16 hexadecimal digits after the id's "#".
std::string fallback_entry_fingerprint(const standing::FallbackEntry& entry);

/// The recorded cases and the rule contexts the lines are explained against.
struct FallbackRegistry {
  std::filesystem::path root;  // canonical
  std::vector<CliCase> cli_cases;
  std::vector<HttpCase> http_cases;
  std::optional<model::Config> config;
  CliEvidence cli;
  HttpEvidence routes;
};

/// The registry of the canonical root `root`, its ledger and its recorded cases.
FallbackRegistry fallback_registry(const std::filesystem::path& root, const Ledger& ledger,
                                   const RecordedCaseSources& sources);

/// What explains one journal line: a recorded case, the registry (with `covers` left empty), or
/// a note saying why nothing can. Nothing when `skip_refused` is set and the original failed on
/// the line (or its outcome is not known), which leaves the line to the caller.
std::optional<standing::FallbackVerdict> explain_fallback_line(const FallbackRegistry& registry,
                                                               const standing::FallbackRecord& line,
                                                               bool skip_refused);

/// A command line of a journal: the line's name and its arguments.
using CommandLine = std::pair<std::string, std::vector<std::string>>;
/// A request of a journal: the line's name, its method and its path with any query.
using RequestLine = std::tuple<std::string, std::string, std::string>;

/// For each line, the ids of the obligations of `examine` that a case recorded from it would
/// cover, in ledger order, by the command, flag, route and environment rules run over the
/// recorded cases with the lines added as successful cases. Lines that cover nothing are absent.
std::map<std::string, std::vector<std::string>> match_fallback_lines(
    const RecordedCaseSources* sources, const Ledger& ledger, const std::set<std::string>& examine,
    const std::vector<CommandLine>& command_lines, const std::vector<RequestLine>& request_lines);

/// `match_fallback_lines` over the recorded cases of a registry, for the obligation ids `open`.
std::map<std::string, std::vector<std::string>> fallback_cli_match(
    const FallbackRegistry& registry, const Ledger& ledger, const std::set<std::string>& open,
    const std::vector<CommandLine>& command_lines, const std::vector<RequestLine>& request_lines);

}  // namespace zelvane::obligations::evidence
