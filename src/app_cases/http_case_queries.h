// Read-only queries over a server's recorded HTTP cases: the response headers recorded as
// wildcards, the routes the server answered, one case's summary for the obligations evidence, and
// the documentation's curl examples that no case records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "case_files/http_case_file.h"

namespace zelvane::app_record {

/// What the obligations evidence needs of one HTTP case.
struct HttpCaseSummary {
  /// The case file's path as given.
  std::string file;
  std::string method;
  /// The request path cut before its first "?" or "#".
  std::string route;
  /// The request path whole.
  std::string path;
  LenientBody body;
  std::uint16_t status = 0;

  bool operator==(const HttpCaseSummary&) const = default;
};

/// The names of the response headers whose recorded value holds "[..]" in any case of the HTTP
/// cases folder of `root`, sorted by bytes. Never fails: a folder that cannot be read gives none.
std::set<std::string> wildcard_header_names(const std::filesystem::path& root);

/// "<method> <path before its first ?>" for each case in order, each text once. Throws the errors
/// of `read_http_case_dir`.
std::vector<std::string> recorded_http_routes(const std::filesystem::path& root);

/// Reads the case file text `text` of the file `file`. Throws "parsing <file>" over a TOML error
/// and the errors of `read_http_case_core`.
HttpCaseSummary read_http_case_for_evidence(std::string_view file, std::string_view text);

/// "<method> <path>" for each curl example of the documentation whose request no case records,
/// each once, in documentation order. Throws the errors of `read_http_case_dir`.
std::vector<std::string> unrecorded_http_doc_examples(const std::filesystem::path& root);

}  // namespace zelvane::app_record
