/*
 * Answers questions about recorded HTTP cases and the documentation beside them without changing
 * either. The queries that take a root load its whole case folder anew on each call and reduce it
 * to names or routes; read_http_case_for_evidence instead works on the text of one case that its
 * caller has already read. No state is kept between calls.
 */
#include "app_cases/http_case_queries.h"

#include <fmt/format.h>

#include <utility>

#include "app_cases/doc_curl_examples.h"
#include "base/error.h"
#include "case_files/http_input_json.h"
#include "toml/document.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// Cuts at whichever character of `stops` comes first: "/doc#top?x=1" becomes "/doc" with "?#" but
// "/doc#top" with "?". The result points into `path`, so callers copy it before that text changes
// or goes away.
std::string_view cut_at_first(std::string_view path, std::string_view stops) {
  std::size_t at = path.find_first_of(stops);
  return at == std::string_view::npos ? path : path.substr(0, at);
}

}  // namespace

std::set<std::string> wildcard_header_names(const fs::path& root) {
  std::vector<HttpCase> cases;
  try {
    cases = read_http_case_dir(http_cases_dir(root));
  } catch (const Error&) {
    return {};
  }
  std::set<std::string> names;
  for (const HttpCase& http_case : cases) {
    for (const auto& [name, value] : http_case.headers) {
      if (value.find("[..]") != std::string::npos) names.insert(name);
    }
  }
  return names;
}

std::vector<std::string> recorded_http_routes(const fs::path& root) {
  std::vector<std::string> routes;
  std::set<std::string> seen;
  for (const HttpCase& http_case : read_http_case_dir(http_cases_dir(root))) {
    std::string route =
        fmt::format("{} {}", http_case.request.method, cut_at_first(http_case.request.path, "?"));
    // The set only detects repeats; the vector keeps the order of first appearance, which a sorted
    // set would lose. The set takes a copy, so the route is still whole when it is moved.
    if (seen.insert(route).second) routes.push_back(std::move(route));
  }
  return routes;
}

HttpCaseSummary read_http_case_for_evidence(std::string_view file, std::string_view text) {
  const fs::path path(file);
  toml::Document document =
      with_file_context(FileAction::Parsing, path, [&] { return toml::Document::parse(text); });
  HttpCaseCore core = read_http_case_core(document, path);
  HttpCaseSummary summary;
  summary.file = std::string(file);
  // Must come before core.path is moved from below, or the route would be cut from a moved-from
  // string.
  summary.route = std::string(cut_at_first(core.path, "?#"));
  summary.method = std::move(core.method);
  summary.path = std::move(core.path);
  summary.body = std::move(core.body);
  summary.status = core.status;
  return summary;
}

std::vector<std::string> unrecorded_http_doc_examples(const fs::path& root) {
  std::set<std::string> recorded;
  // Requests are compared by their JSON text, so a case's name and response play no part. Loading
  // the cases first also means that a missing case folder throws before the documentation is read.
  for (const HttpCase& http_case : read_http_case_dir(http_cases_dir(root)))
    recorded.insert(http_input_to_json(http_case.request));
  std::vector<HttpInput> examples = doc_curl_examples(root);
  return uncovered_doc_examples(examples, recorded);
}

}  // namespace zelvane::app_record
