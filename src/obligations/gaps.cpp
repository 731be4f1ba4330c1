#include "obligations/gaps.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "json/read.h"
#include "obligations/sources.h"
#include "paths/canonical.h"
#include "paths/file_io.h"

namespace zelvane::obligations {
namespace fs = std::filesystem;
namespace {

const std::vector<Family> kAllFamilies(kFamilies.begin(), kFamilies.end());

std::string_view extension_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = segment.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : segment.substr(dot + 1);
}

std::string parent_text(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool has_language_extension(Language language, std::string_view ext) {
  if (ext.empty()) return false;
  std::span<const std::string_view> exts = extensions(language);
  return std::ranges::find(exts, ext) != exts.end();
}

std::string site_of(std::string_view path) {
  return fmt::format("{}:1", path);
}

bool under_folder(std::string_view path, std::string_view folder) {
  return folder.empty() || path == folder ||
         (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Section 2: package.json entry points that no listed source backs.
void entry_point_gaps(const fs::path& root, const model::ProjectSources& listing,
                      const PathSet& listed, std::vector<ScanGap>& gaps) {
  struct Key {
    std::string_view name;
    std::vector<Family> families;
  };
  const Key keys[] = {
      {"bin", {Family::Export, Family::Command, Family::Flag, Family::Env, Family::ErrorPath}},
      {"main", {Family::Export, Family::Route, Family::Env, Family::ErrorPath}},
      {"module", {Family::Export, Family::Route, Family::Env, Family::ErrorPath}},
      {"exports", {Family::Export, Family::Route, Family::Env, Family::ErrorPath}},
  };
  static constexpr std::string_view kCandidates[] = {"js",  "mjs", "cjs", "ts",
                                                     "mts", "cts", "jsx", "tsx"};
  static constexpr std::string_view kBuildFolders[] = {"lib", "out", "cjs", "dist", "build"};
  for (const model::SourcePackage& package : listing.packages) {
    std::string manifest = package.dir.empty() ? "package.json" : package.dir + "/package.json";
    if (!paths::stays_inside_repo(root, manifest)) {
      gaps.push_back({kAllFamilies, site_of(manifest),
                      "package.json is a link that leaves the repository, so its entry points "
                      "are unknown"});
      continue;
    }
    std::optional<std::string> text = paths::read_utf8_file(root / manifest);
    if (!text) continue;
    json::Value value;
    try {
      value = json::parse(*text);
    } catch (const std::exception&) {
      gaps.push_back({kAllFamilies, site_of(manifest),
                      "package.json is not valid JSON, so its entry points are unknown"});
      continue;
    }
    if (!value.is_object()) continue;
    for (const Key& key : keys) {
      const json::Value* member = value.as_object().find(key.name);
      if (!member) continue;
      std::vector<std::string> targets;
      auto collect = [&](auto& self, const json::Value& v) -> void {
        if (v.is_string()) {
          targets.push_back(v.as_string());
        } else if (v.is_array()) {
          for (const json::Value& e : v.as_array())
            self(self, e);
        } else if (v.is_object()) {
          for (const auto& [name, e] : v.as_object())
            if (name != "types") self(self, e);
        }
      };
      collect(collect, *member);
      for (const std::string& target : targets) {
        std::string_view t = target;
        while (t.starts_with("./"))
          t.remove_prefix(2);
        if (t.find('*') != std::string_view::npos) {
          gaps.push_back({key.families, site_of(manifest),
                          fmt::format("`{}` target `{}` is a pattern: the files it covers are not "
                                      "listed",
                                      key.name, target)});
          continue;
        }
        std::string_view ext = extension_of(t);
        bool candidate = std::ranges::find(kCandidates, ext) != std::end(kCandidates);
        if (!candidate && !(key.name == "bin" && ext.empty())) continue;
        if (t.ends_with(".d.ts")) continue;
        std::string r = package.dir.empty() ? std::string(t) : fmt::format("{}/{}", package.dir, t);
        if (listed.contains(r)) continue;
        auto without_ext = [](std::string_view p) {
          std::size_t dot = p.rfind('.');
          return std::string(dot == std::string_view::npos ? p : p.substr(0, dot));
        };
        std::vector<std::string> stems{without_ext(r)};
        std::size_t slash = r.find('/');
        if (slash != std::string::npos &&
            std::ranges::find(kBuildFolders, std::string_view(r).substr(0, slash)) !=
                std::end(kBuildFolders))
          stems.push_back(without_ext("src/" + r.substr(slash + 1)));
        bool backed = false;
        for (const std::string& stem : stems) {
          for (std::string_view e : kCandidates)
            backed = backed || listed.contains(std::string(stem).append(".").append(e));
          for (std::string_view e : kCandidates)
            backed = backed || listed.contains(std::string(stem).append("/index.").append(e));
        }
        if (!backed)
          gaps.push_back({key.families, site_of(manifest),
                          fmt::format("`{}` points at `{}`, which no inventoried source file "
                                      "backs",
                                      key.name, r)});
      }
    }
  }
}

}  // namespace

std::string examples_summary(std::span<const std::string> paths) {
  std::vector<std::string> first(paths.begin(),
                                 paths.begin() + std::min<std::size_t>(3, paths.size()));
  std::string joined = fmt::format("{}", fmt::join(first, ", "));
  if (paths.size() > 3) return fmt::format("{}, and {} more", joined, paths.size() - 3);
  return joined;
}

std::vector<ScanGap> list_gaps(const fs::path& root, Language language,
                               const model::ProjectSources& listing, const PathSet& listed_sources,
                               const PathSet& queued) {
  return list_gaps(root, language, listing, listed_sources, queued,
                   list_scan_sources(root, language));
}

std::vector<ScanGap> list_gaps(const fs::path& root, Language language,
                               const model::ProjectSources& listing, const PathSet& listed_sources,
                               const PathSet& queued, const ScanSources& sources) {
  std::vector<ScanGap> gaps;

  // 1. UI files.
  std::vector<std::string> ui;
  for (const model::SourceFile& file : listing.files)
    if (file.kind == model::FileKind::Ui) ui.push_back(file.path);
  if (!ui.empty())
    gaps.push_back({kAllFamilies, site_of(ui.front()),
                    fmt::format("{} UI file(s) are not read and may export, read the environment "
                                "or throw ({})",
                                ui.size(), examples_summary(ui))});

  // 2. Package entry points.
  if (language == Language::Ts) entry_point_gaps(root, listing, listed_sources, gaps);

  // The skipped ancestor of a file depends on its folder alone, which most files share.
  std::vector<std::optional<std::string>> skipped;
  skipped.reserve(sources.files.size());
  std::unordered_map<std::string_view, std::optional<std::string>> skipped_in_folder;
  for (const std::string& file : sources.files) {
    std::string_view path = file;
    std::size_t slash = path.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    auto [found, fresh] = skipped_in_folder.try_emplace(folder);
    if (fresh) found->second = skipped_ancestor_dir(root, language, file);
    skipped.push_back(found->second);
  }

  // 3. Files of other languages.
  std::map<std::string, std::vector<std::string>> others;
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    if (skipped[i]) continue;
    std::string_view ext = extension_of(sources.files[i]);
    for (Language other : kLanguages) {
      if (other == language || !has_language_extension(other, ext)) continue;
      others[std::string(display_name(other))].push_back(sources.files[i]);
      break;
    }
  }
  for (const auto& [name, files] : others)
    gaps.push_back({kAllFamilies, site_of(files.front()),
                    fmt::format("{} {} file(s) are not read by the {} scan ({})", files.size(),
                                name, display_name(language), examples_summary(files))});

  // 4. Skipped folders inside source folders.
  std::map<std::string, std::vector<std::string>> hidden;
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    const std::string& file = sources.files[i];
    if (!skipped[i] || file.ends_with(".d.ts") ||
        !has_language_extension(language, extension_of(file)))
      continue;
    hidden[*skipped[i]].push_back(file);
  }
  for (const auto& [folder, files] : hidden) {
    std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) continue;
    std::string parent = folder.substr(0, slash);
    std::string name = folder.substr(slash + 1);
    bool source_folder = std::ranges::any_of(
        listed_sources, [&](const std::string& s) { return parent_text(s) == parent; });
    if (!source_folder)
      source_folder = std::ranges::any_of(listing.packages, [&](const model::SourcePackage& p) {
        return !p.src_dir.empty() && under_folder(parent, p.src_dir);
      });
    if (source_folder)
      gaps.push_back({kAllFamilies, site_of(files.front()),
                      fmt::format("`{}` is skipped by name but sits inside the source directory "
                                  "`{}` and holds {} file(s) ({})",
                                  name, parent, files.size(), examples_summary(files))});
  }

  // 5. Links to folders beside read sources.
  std::vector<std::string> linked_dirs;
  for (const std::string& link : sources.linked_dirs)
    if (parent_folder_holds_any(link, listed_sources)) linked_dirs.push_back(link);
  if (!linked_dirs.empty())
    gaps.push_back({kAllFamilies, site_of(linked_dirs.front()),
                    fmt::format("{} symlinked director(y/ies) are not followed ({})",
                                linked_dirs.size(), examples_summary(linked_dirs))});

  // 6. Links to source files that were not read.
  std::vector<std::string> linked_files;
  for (const std::string& link : sources.linked_files) {
    if (queued.contains(link) || skipped_ancestor_dir(root, language, link)) continue;
    std::string_view ext = extension_of(link);
    if (std::ranges::any_of(kLanguages, [&](Language l) { return has_language_extension(l, ext); }))
      linked_files.push_back(link);
  }
  if (!linked_files.empty())
    gaps.push_back({kAllFamilies, site_of(linked_files.front()),
                    fmt::format("{} symlinked file(s) are not read ({})", linked_files.size(),
                                examples_summary(linked_files))});

  // 7. Cython files.
  std::vector<std::string> cython;
  for (std::size_t i = 0; i < sources.files.size(); ++i)
    if (!skipped[i] && is_pyx_file(sources.files[i], root, language))
      cython.push_back(sources.files[i]);
  if (!cython.empty())
    gaps.push_back({kAllFamilies, site_of(cython.front()),
                    fmt::format("{} .pyx file(s) are not read ({})", cython.size(),
                                examples_summary(cython))});

  // 8. Python test folders that other code can import.
  if (language == Language::Python) {
    std::set<std::string> all_sources;
    for (const model::SourceFile& file : listing.files)
      all_sources.insert(file.path);
    std::map<std::string, std::vector<std::string>> test_groups;
    for (const model::SourceFile& file : listing.files) {
      if (file.kind != model::FileKind::Test) continue;
      std::size_t start = 0;
      for (std::size_t slash = file.path.find('/'); slash != std::string::npos;
           start = slash + 1, slash = file.path.find('/', start)) {
        std::string_view segment = std::string_view(file.path).substr(start, slash - start);
        if (segment == "test" || segment == "testing") {
          test_groups[file.path.substr(0, slash)].push_back(file.path);
          break;
        }
      }
    }
    for (const auto& [folder, files] : test_groups) {
      std::string init = folder + "/__init__.py";
      std::string parent = parent_text(folder);
      if (!all_sources.contains(init)) continue;
      bool in_source_dir =
          std::ranges::any_of(listing.packages, [&](const model::SourcePackage& p) {
            return !p.src_dir.empty() && under_folder(parent, p.src_dir);
          });
      if (!in_source_dir && !all_sources.contains(fmt::format("{}/__init__.py", parent))) continue;
      bool suite = std::ranges::any_of(sources.files, [&](const std::string& f) {
        if (!f.starts_with(folder + "/")) return false;
        std::string_view name = std::string_view(f).substr(f.rfind('/') + 1);
        return (name.starts_with("test_") && name.ends_with(".py")) || name.ends_with("_test.py") ||
               name == "conftest.py";
      });
      std::size_t unread =
          std::ranges::count_if(files, [&](const std::string& f) { return !queued.contains(f); });
      if (unread > 0 && !suite)
        gaps.push_back({{Family::Export, Family::Env, Family::ErrorPath},
                        init + ":1",
                        fmt::format("{} is importable but classified as tests; {} files are not "
                                    "read",
                                    folder, unread)});
    }
  }
  return gaps;
}

}  // namespace zelvane::obligations
