// The recorded cases of a repository as the obligations evidence reads them: the whole-app CLI
// and HTTP cases, the app cases configuration and the recorded calls of every unit crate, each
// read through the repository guard.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_cases/http_case_queries.h"
#include "case_files/trycmd_case.h"
#include "model/app_cases.h"
#include "obligations/evidence/unit_crates.h"

namespace zelvane::obligations::evidence {

/// One recorded CLI case, `rust/app-cases/<name>.toml`.
struct CliCase {
  std::string name;
  std::vector<std::string> args;
  app_record::CaseStatus status;
  std::map<std::string, std::string> env;  // the variables the case adds
  /// The inline standard input, or the name "{name}.stdin" of the file beside the case.
  app_record::StdinSource stdin;
};

/// One recorded HTTP case, `rust/app-cases/http/<name>.toml`.
struct HttpCase {
  std::string name;
  std::string method;
  std::string path;    // cut before its first "?" or "#"
  std::string target;  // as written, with its query
  app_record::LenientBody body;
  std::uint16_t status = 0;
};

/// Everything the evidence is drawn from.
struct RecordedCaseSources {
  std::filesystem::path root;  // the canonical repository root they were read from
  std::optional<model::Config> config;
  std::vector<CliCase> cli_cases;    // by file name
  std::vector<HttpCase> http_cases;  // by file name
  std::vector<BridgeCrate> units;    // by folder name
  std::vector<std::string> refused;  // "{path}: {reason}", sorted, no duplicates
};

/// Reads the recorded cases of the canonical repository root `root`. Files the guard refuses
/// become refused texts. Throws for a repository whose cases live in spec/cases, and "reading
/// {}" over the reader's error for a case file that cannot be read as a case. `written` holds the
/// texts of CLI case files just written, by case name: while no link leads to the cases folder,
/// the text of such a file is taken as it is instead of being read again.
RecordedCaseSources locate_recorded_cases(const std::filesystem::path& root,
                                          const std::map<std::string, std::string>& written = {});

}  // namespace zelvane::obligations::evidence
