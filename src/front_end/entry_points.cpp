/*
 * Small helpers for reading manifests and folders while looking for entry points. Failures to
 * parse, list or read come back as no value or an empty result, so callers can go on without
 * handling errors.
 */
#include "front_end/entry_points.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/utf8.h"
#include "json/read.h"

namespace zelvane::front_end {

namespace fs = std::filesystem;

model::EntryPoint entry_point(std::string_view kind, std::string path,
                              std::optional<std::string> name, std::string evidence) {
  return model::EntryPoint{.kind = std::string(kind),
                           .path = std::move(path),
                           .name = std::move(name),
                           .evidence = std::move(evidence)};
}

std::string without_dot_slash(std::string_view path) {
  // `././a` becomes `a`, while `../a` stays as it is.
  while (path.starts_with("./"))
    path.remove_prefix(2);
  return std::string(path);
}

std::string_view after_last_slash(std::string_view text) {
  std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::optional<json::Value> parse_json_or_none(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::vector<std::pair<std::string, bool>> list_folder(const fs::path& folder) {
  std::vector<std::pair<std::string, bool>> names;
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return names;
  fs::directory_iterator it(folder, ec);
  // An error while advancing ends the loop, and the names found so far are still returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // The entry's own status is asked for, so a link to a folder is reported as not a folder.
    bool is_folder = it->symlink_status(type_ec).type() == fs::file_type::directory;
    if (type_ec) continue;
    names.emplace_back(utf8_lossy(it->path().filename().native()), is_folder);
  }
  // Directory iteration has no fixed order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_repo_text_or_empty(const fs::path& root, const fs::path& relative) {
  return read_repo_text_or_empty(paths::resolve_repo_root(root), relative);
}

std::string read_repo_text_or_empty(const paths::ResolvedRoot& root, const fs::path& relative) {
  paths::RepoTextRead read = paths::read_repo_text_file(root, relative);
  if (read.kind != paths::RepoTextRead::Kind::Text) return {};
  if (read.text.starts_with("\xEF\xBB\xBF")) read.text.erase(0, 3);
  // A member of a local is not moved implicitly on return; without `std::move` the text would be
  // copied.
  return std::move(read.text);
}

}  // namespace zelvane::front_end
