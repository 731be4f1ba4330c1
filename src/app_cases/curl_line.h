// One documented curl command line as the request it sends to the local server: a small fixed
// set of curl options, local hosts only, and never a shell or curl run.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "case_files/http_input_json.h"

namespace zelvane::app_record {

/// The request the curl command `line` sends, reduced to method, path with query, headers and
/// body; `root` is the repository and `doc_folder` the folder of the document holding the line,
/// which `@file` references are resolved against. Nothing when the line is unreadable: it does
/// not split as a shell command, holds a shell operator, does not start with the word "curl",
/// uses an option outside the known set or lacks an option's value, gives a header without ":",
/// names a file that cannot be read inside the repository, mixes data and form options, has no
/// URL, or aims at a scheme other than http and https or a host other than "localhost",
/// "127.0.0.1", "0.0.0.0" and "[::1]".
std::optional<HttpInput> parse_curl_case(std::string_view line, const std::filesystem::path& root,
                                         const std::filesystem::path& doc_folder);

}  // namespace zelvane::app_record
