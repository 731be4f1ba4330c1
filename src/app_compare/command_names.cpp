#include "app_compare/command_names.h"

#include <algorithm>
#include <system_error>

#include "app_compare/output_cleanup.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/value.h"
#include "paths/file_io.h"
#include "toml/document.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

std::string program_stem(std::string_view word) {
  // The last normal component, as a path's file name: "." parts and trailing "/" do not count.
  std::string_view name;
  for (std::string_view part : split_on(word, '/')) {
    if (part.empty() || part == ".") continue;
    name = part;
  }
  if (name.empty() || name == "..") return "";
  std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  return to_lower(utf8_lossy(stem));
}

namespace {

// "NAME=value", as `env` takes the variables it sets before the program.
bool is_variable_assignment(std::string_view word) {
  const std::size_t eq = word.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  return std::ranges::all_of(word.substr(0, eq), [](char c) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

void package_json_names(const fs::path& root, std::vector<std::string>& names) {
  std::optional<std::string> text = paths::try_read_file(root / "package.json");
  if (!text || !is_valid_utf8(*text)) return;
  std::string_view body = *text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  json::Value manifest;
  try {
    manifest = json::parse(body);
  } catch (const std::exception&) {
    return;
  }
  const json::Value* bin = manifest.find("bin");
  if (bin == nullptr) return;
  if (bin->is_string()) {
    const json::Value* package = manifest.find("name");
    note_program_name(names, package && package->is_string() ? package->as_string() : "");
  } else if (bin->is_object()) {
    for (const auto& [key, value] : bin->as_object())
      note_program_name(names, key);
  }
}

void pyproject_names(const fs::path& root, std::vector<std::string>& names) {
  std::optional<std::string> text = paths::try_read_file(root / "pyproject.toml");
  if (!text) return;
  toml::Document document;
  try {
    document = toml::Document::parse(*text);
  } catch (const std::exception&) {
    return;
  }
  for (const toml::Path& table :
       {toml::Path{"project", "scripts"}, toml::Path{"tool", "poetry", "scripts"}}) {
    std::optional<toml::Item> scripts = document.get(table);
    if (!scripts || !scripts->is_table_like()) continue;
    for (const auto& [key, item] : scripts->entries())
      note_program_name(names, key);
  }
}

// The stems of the entries of `folder` that are folders (`want_folders`) or not, sorted.
std::vector<std::string> folder_entry_stems(const fs::path& folder, bool want_folders) {
  std::vector<std::string> stems;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return stems;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code type_error;
    fs::file_status status = it->symlink_status(type_error);
    if (type_error) continue;
    if ((status.type() == fs::file_type::directory) != want_folders) continue;
    stems.push_back(program_stem(it->path().filename().string()));
  }
  std::ranges::sort(stems);
  return stems;
}

}  // namespace

std::vector<std::string> app_command_names(const fs::path& root, std::span<const std::string> words,
                                           const std::optional<std::string>& name) {
  std::vector<std::string> names;
  if (name) note_program_name(names, *name);
  for (const std::string& word : words) {
    if (word.starts_with("-") || is_variable_assignment(word)) continue;
    if (is_folder(root / word) || is_folder(word)) continue;
    note_program_name(names, program_stem(word));
  }
  package_json_names(root, names);
  pyproject_names(root, names);
  for (auto [folder, want_folders] : {std::pair{"cmd", true}, {"bin", false}, {"exe", false}})
    for (const std::string& stem : folder_entry_stems(root / folder, want_folders))
      note_program_name(names, stem);
  return names;
}

bool is_command_word(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text.front())) return false;
  return std::ranges::all_of(
      text, [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

}  // namespace zelvane::app_record
