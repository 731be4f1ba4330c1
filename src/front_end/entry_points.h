// What the languages' ways of finding an application's entry points share: the entry record, a
// repository file read as text, a folder listed, and the small path helpers of manifests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "model/report.h"
#include "paths/guarded_read.h"

namespace zelvane::front_end {

inline constexpr std::string_view kCliEntry = "cli";
inline constexpr std::string_view kServerEntry = "server";

/// An entry point of `kind` ("cli" or "server") at `path`, with the evidence that names it.
model::EntryPoint entry_point(std::string_view kind, std::string path,
                              std::optional<std::string> name, std::string evidence);

/// `path` without its leading "./" (any number of them).
std::string without_dot_slash(std::string_view path);

/// The text after the last '/', or all of it.
std::string_view after_last_slash(std::string_view text);

/// The JSON value of `text`; none when it does not parse.
std::optional<json::Value> parse_json_or_none(std::string_view text);

/// The names in `folder` (not following a link in its place) with whether each is a folder,
/// sorted by their bytes; nothing when it cannot be listed. Names are read as UTF-8 with invalid
/// bytes replaced.
std::vector<std::pair<std::string, bool>> list_folder(const std::filesystem::path& folder);

/// The text of `root/relative` without a leading byte-order mark; the empty text when the file
/// is missing, cannot be read, is not valid UTF-8 or is a link leading out of `root`.
std::string read_repo_text_or_empty(const std::filesystem::path& root,
                                    const std::filesystem::path& relative);

/// `read_repo_text_or_empty` below a root resolved beforehand, for many reads.
std::string read_repo_text_or_empty(const paths::ResolvedRoot& root,
                                    const std::filesystem::path& relative);

}  // namespace zelvane::front_end
