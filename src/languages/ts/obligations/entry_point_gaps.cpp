#include "languages/ts/obligations/entry_point_gaps.h"

#include <fmt/format.h>

#include <algorithm>

#include "json/read.h"
#include "paths/canonical.h"
#include "paths/file_io.h"

namespace zelvane::obligations::ts {
namespace fs = std::filesystem;
namespace {

const std::vector<Family> kAllFamilies = all_families();

}  // namespace

void package_entry_gaps(const GapInputs& in, std::vector<ScanGap>& gaps) {
  const fs::path& root = in.root;
  const model::ProjectSources& listing = in.listing;
  const PathSet& listed = in.listed_sources;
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

}  // namespace zelvane::obligations::ts
