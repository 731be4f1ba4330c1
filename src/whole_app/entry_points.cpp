#include "whole_app/entry_points.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "paths/guarded_read.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "syntax/syntax.h"
#include "toml/document.h"

namespace zelvane::whole_app {
namespace {

namespace fs = std::filesystem;
using model::EntryPoint;

constexpr std::string_view kCli = "cli";
constexpr std::string_view kServer = "server";

constexpr std::string_view kPackageBinEvidence = "package.json `bin`";
constexpr std::string_view kPyprojectEvidence = "pyproject.toml scripts";
constexpr std::string_view kGoCmdEvidence = "a `cmd/` folder";
constexpr std::string_view kGemspecEvidence = "gemspec `executables`";
constexpr std::string_view kComposerBinEvidence = "composer.json `bin`";

constexpr std::string_view kGemspecExecutables =
    R"(executables\s*=\s*(?:\[([^\]]*)\]|%w[\[(]([^\])]*)[\])]))";
constexpr std::string_view kExeOutputType = R"((?i)<OutputType>\s*Exe\s*</OutputType>)";

// The PHP front controllers, in the order they are tried.
constexpr std::string_view kFrontControllers[] = {"public/index.php", "web/index.php", "index.php"};

EntryPoint entry(std::string_view kind, std::string path, std::optional<std::string> name,
                 std::string evidence) {
  return EntryPoint{.kind = std::string(kind),
                    .path = std::move(path),
                    .name = std::move(name),
                    .evidence = std::move(evidence)};
}

std::string without_dot_slash(std::string_view path) {
  while (path.starts_with("./"))
    path.remove_prefix(2);
  return std::string(path);
}

std::string_view after_last_slash(std::string_view text) {
  std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::optional<json::Value> parse_json(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

void package_json_bins(const fs::path& root, std::vector<EntryPoint>& out) {
  std::optional<json::Value> doc = parse_json(read_repo_text_or_empty(root, "package.json"));
  if (!doc) return;
  const json::Value* bin = doc->find("bin");
  if (bin == nullptr) return;
  if (bin->is_string()) {
    const json::Value* name = doc->find("name");
    std::string package = name != nullptr && name->is_string() ? name->as_string() : "app";
    out.push_back(entry(kCli, without_dot_slash(bin->as_string()),
                        std::string(after_last_slash(package)), std::string(kPackageBinEvidence)));
  } else if (bin->is_object()) {
    for (const auto& [key, value] : bin->as_object()) {
      out.push_back(entry(kCli, value.is_string() ? without_dot_slash(value.as_string()) : "", key,
                          std::string(kPackageBinEvidence)));
    }
  }
}

void pyproject_scripts(const fs::path& root, std::vector<EntryPoint>& out) {
  toml::Document doc;
  try {
    doc = toml::Document::parse(read_repo_text_or_empty(root, "pyproject.toml"));
  } catch (const Error&) {
    return;
  }
  for (const toml::Path& table :
       {toml::Path{"project", "scripts"}, toml::Path{"tool", "poetry", "scripts"}}) {
    std::optional<toml::Item> scripts = doc.get(table);
    if (!scripts || !scripts->is_table_like()) continue;
    for (const auto& [key, item] : scripts->entries()) {
      const toml::Value* value = item.value();
      const std::string* target = value != nullptr ? value->as_string() : nullptr;
      out.push_back(entry(kCli, target != nullptr ? *target : "", std::string(key),
                          std::string(kPyprojectEvidence)));
    }
  }
}

// The names in `folder` (not following a link in its place) with whether each is a folder,
// sorted by their bytes; nothing when it cannot be listed. Names are read as UTF-8 with
// invalid bytes replaced.
std::vector<std::pair<std::string, bool>> list_folder(const fs::path& folder) {
  std::vector<std::pair<std::string, bool>> names;
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return names;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    bool is_folder = it->symlink_status(type_ec).type() == fs::file_type::directory;
    if (type_ec) continue;
    names.emplace_back(utf8_lossy(it->path().filename().native()), is_folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void go_commands(const fs::path& root, std::vector<EntryPoint>& out) {
  for (const auto& [name, is_folder] : list_folder(root / "cmd")) {
    if (is_folder)
      out.push_back(entry(kCli, fmt::format("cmd/{}", name), name, std::string(kGoCmdEvidence)));
  }
}

void gemspec_executables(const fs::path& root, std::vector<EntryPoint>& out) {
  for (const auto& [name, is_folder] : list_folder(root)) {
    if (fs::path(name).extension() != ".gemspec") continue;
    std::string text = read_repo_text_or_empty(root, name);
    std::optional<Captures> found = Regex(kGemspecExecutables).captures(text);
    if (!found) return;
    std::string_view list = found->get(1) ? found->text(1) : found->text(2);
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find_first_of(", \n", start);
      if (end == std::string_view::npos) end = list.size();
      std::string_view piece = trim(list.substr(start, end - start));
      while (!piece.empty() && (piece.front() == '"' || piece.front() == '\''))
        piece.remove_prefix(1);
      while (!piece.empty() && (piece.back() == '"' || piece.back() == '\''))
        piece.remove_suffix(1);
      if (!piece.empty()) {
        out.push_back(entry(kCli, fmt::format("exe/{}", piece), std::string(piece),
                            std::string(kGemspecEvidence)));
      }
      start = end + 1;
    }
    return;
  }
}

void composer_bins_and_front_controller(const fs::path& root, std::vector<EntryPoint>& out) {
  if (std::optional<json::Value> doc = parse_json(read_repo_text_or_empty(root, "composer.json"))) {
    std::vector<std::string_view> bins;
    if (const json::Value* bin = doc->find("bin"); bin != nullptr) {
      if (bin->is_string()) bins.push_back(bin->as_string());
      if (bin->is_array()) {
        for (const json::Value& item : bin->as_array()) {
          if (item.is_string()) bins.push_back(item.as_string());
        }
      }
    }
    for (std::string_view bin : bins) {
      out.push_back(entry(kCli, without_dot_slash(bin), std::string(after_last_slash(bin)),
                          std::string(kComposerBinEvidence)));
    }
  }
  for (std::string_view candidate : kFrontControllers) {
    std::error_code ec;
    if (fs::is_regular_file(root / candidate, ec)) {
      out.push_back(
          entry(kServer, std::string(candidate), std::nullopt,
                fmt::format("`{}`, a front controller: serve it with `php -S`", candidate)));
      return;
    }
  }
}

void csharp_projects(const fs::path& root, std::vector<EntryPoint>& out) {
  const Regex exe_output(kExeOutputType);
  paths::Walker walker(paths::walk_repo_files_for_whole_app(root));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error) continue;
    if (fs::path(item->entry.name()).extension() != ".csproj") continue;
    std::string relative = utf8_lossy(item->entry.relative);
    std::string text = syntax::strip_xml_comments(read_repo_text_or_empty(root, relative));
    std::size_t slash = relative.rfind('/');
    std::string folder = slash == std::string::npos ? "." : relative.substr(0, slash);
    std::string_view name = after_last_slash(relative);
    while (name.ends_with(".csproj"))
      name.remove_suffix(std::string_view(".csproj").size());
    if (text.find("Microsoft.NET.Sdk.Web") != std::string::npos) {
      out.push_back(entry(kServer, folder, std::string(name),
                          fmt::format("`{}` uses the web SDK", relative)));
    } else if (exe_output.is_match(text)) {
      out.push_back(entry(kCli, folder, std::string(name),
                          fmt::format("`{}` builds an executable", relative)));
    }
  }
}

}  // namespace

std::string read_repo_text_or_empty(const fs::path& root, const fs::path& relative) {
  return read_repo_text_or_empty(paths::resolve_repo_root(root), relative);
}

std::string read_repo_text_or_empty(const paths::ResolvedRoot& root, const fs::path& relative) {
  paths::RepoTextRead read = paths::read_repo_text_file(root, relative);
  if (read.kind != paths::RepoTextRead::Kind::Text) return {};
  if (read.text.starts_with("\xEF\xBB\xBF")) read.text.erase(0, 3);
  return std::move(read.text);
}

std::vector<EntryPoint> find_entry_points(const fs::path& root, Language language) {
  std::vector<EntryPoint> out;
  package_json_bins(root, out);
  pyproject_scripts(root, out);
  switch (language) {
    case Language::Go:
      go_commands(root, out);
      break;
    case Language::Ruby:
      gemspec_executables(root, out);
      break;
    case Language::Php:
      composer_bins_and_front_controller(root, out);
      break;
    case Language::CSharp:
      csharp_projects(root, out);
      break;
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Java:
    case Language::Kotlin:
    case Language::PowerShell:
    case Language::Swift:
      break;
  }
  return out;
}

}  // namespace zelvane::whole_app
