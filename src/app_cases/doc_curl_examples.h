// Requests from the curl examples of a server's documentation: the curl lines of the shell
// blocks of its Markdown files and of its shell scripts, read as requests to the local server.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "case_files/http_input_json.h"

namespace zelvane::app_record {

/// What a scan of the documentation found.
struct DocExamples {
  /// The requests of the readable curl lines, in the order found.
  std::vector<HttpInput> examples;
  /// The curl commands that could not be read, trimmed, in the order found.
  std::vector<std::string> skipped;
  /// The curl commands of indented code blocks, which are not read as examples, trimmed, in
  /// the order found.
  std::vector<std::string> indented;
};

/// Scans the Markdown (".md", ".markdown") and shell (".sh") files below `root` in walk order
/// (by name; outside `rust/`, `node_modules`, `target`, `vendor`, `.git` and what .gitignore
/// excludes) for curl commands, as `document_commands` cuts them. A command that
/// `parse_curl_case` reads becomes an example; an unreadable one that starts with "curl " is
/// kept as skipped; a curl command in an indented code block is listed as indented. Never fails:
/// files that cannot be read as UTF-8 text are passed over.
DocExamples doc_curl_examples_with_skipped(const std::filesystem::path& root);

/// The examples of the same scan.
std::vector<HttpInput> doc_curl_examples(const std::filesystem::path& root);

/// "<method> <path>" for each example whose identity (`http_input_to_json`) is neither in
/// `recorded` nor that of an earlier example, in order.
std::vector<std::string> uncovered_doc_examples(std::span<const HttpInput> examples,
                                                const std::set<std::string>& recorded);

}  // namespace zelvane::app_record
