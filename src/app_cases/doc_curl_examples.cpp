/*
 * Collects the curl examples of a documentation tree and reports which of them have no recorded
 * case. One walk feeds both public scans: each command is offered to the curl parser, and what it
 * reads becomes an example. Only the fuller scan also keeps the unreadable curl lines and those of
 * indented blocks.
 */
#include "app_cases/doc_curl_examples.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "app_cases/curl_line.h"
#include "app_cases/doc_examples.h"
#include "base/text.h"
#include "paths/walk_sites.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

bool is_curl_line(std::string_view command) {
  const std::string_view start = trim_start(command);
  // The space is part of the test, so "curl-config --libs" does not count, while leading blanks do
  // no harm.
  return start.size() > 4 && start.starts_with("curl ");
}

// The readable curl examples; with `keep_skipped`, also those it cannot read and those of
// indented blocks, from the same walk.
void scan(const fs::path& root, DocExamples& found, bool keep_skipped) {
  // Left empty, it makes the walk skip its extra pass over indented blocks.
  std::function<void(std::string_view)> indented;
  if (keep_skipped) {
    indented = [&](std::string_view command) {
      if (is_curl_line(command)) found.indented.emplace_back(trim(command));
    };
  }
  walk_document_commands(
      root, paths::walk_repo_files_for_http(root, {"node_modules", "target", "vendor", ".git"}),
      [&](const fs::path& folder, std::string_view command) {
        if (std::optional<HttpInput> input = parse_curl_case(command, root, folder)) {
          // Any command the parser accepts is taken without a look at its first word;
          // `is_curl_line` only keeps lines such as "wget ..." out of `skipped`.
          found.examples.push_back(std::move(*input));
        } else if (keep_skipped && is_curl_line(command)) {
          found.skipped.emplace_back(trim(command));
        }
      },
      indented);
}

}  // namespace

DocExamples doc_curl_examples_with_skipped(const fs::path& root) {
  DocExamples found;
  scan(root, found, true);
  return found;
}

std::vector<HttpInput> doc_curl_examples(const fs::path& root) {
  DocExamples found;
  scan(root, found, false);
  return std::move(found.examples);
}

std::vector<std::string> uncovered_doc_examples(std::span<const HttpInput> examples,
                                                const std::set<std::string>& recorded) {
  std::vector<std::string> lines;
  std::set<std::string> seen;
  for (const HttpInput& example : examples) {
    std::string identity = http_input_to_json(example);
    // The recorded check must come first, because the insert moves `identity` away.
    if (recorded.contains(identity) || !seen.insert(std::move(identity)).second) continue;
    lines.push_back(example.method + " " + example.path);
  }
  return lines;
}

}  // namespace zelvane::app_record
