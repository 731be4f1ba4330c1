#include "analyze/imports.h"

#include <fmt/format.h>

#include "base/names.h"
#include "lang/lang.h"
#include "languages/ts/front/scan.h"

namespace zelvane::analyze {
namespace {

constexpr std::string_view kTsExtensions[] = {"ts",  "tsx", "mts", "cts",    "js",   "jsx",
                                              "mjs", "cjs", "vue", "svelte", "astro"};

ImportTarget resolve_ts_import(ResolutionContext& context, std::string_view importer,
                               std::string_view specifier) {
  std::size_t slash = importer.rfind('/');
  std::string folder(slash == std::string_view::npos ? std::string_view()
                                                     : importer.substr(0, slash));
  if (specifier == "." || specifier == ".." || specifier.starts_with("./") ||
      specifier.starts_with("../")) {
    std::string joined =
        folder.empty() ? std::string(specifier) : fmt::format("{}/{}", folder, specifier);
    std::optional<std::string> normalised = ts::normalize_relative_path(joined);
    if (!normalised) return model::ImportUnknown{};
    if (auto file = ts_import_candidates(*normalised, *context.files))
      return model::ImportInternal{*file};
    return model::ImportUnknown{};
  }
  if (ts::runtime_of_import(specifier)) return model::ImportStandard{};
  auto cached = context.ts_aliases.find(folder);
  if (cached == context.ts_aliases.end())
    cached = context.ts_aliases.emplace(folder, ts::tsconfig_paths_for(context.root, folder)).first;
  for (const std::string& target : ts::match_tsconfig_alias(cached->second, specifier)) {
    std::optional<std::string> normalised = ts::normalize_relative_path(target);
    if (!normalised) continue;
    if (auto file = ts_import_candidates(*normalised, *context.files))
      return model::ImportInternal{*file};
  }
  if (specifier.starts_with('#') || specifier.starts_with('~') || specifier.starts_with("@/") ||
      specifier.find(':') != std::string_view::npos) {
    return model::ImportUnknown{};
  }
  std::string name(npm_package_of_specifier(specifier));
  for (const model::SourcePackage& package : context.sources->packages) {
    if (package.name == name) return TargetWorkspace{name};
  }
  return model::ImportExternal{name};
}

}  // namespace

std::optional<std::size_t> ts_import_candidates(std::string_view path,
                                                const model::FileTable& files) {
  // Every candidate is spelled in one buffer, which keeps its room from one to the next.
  std::string candidate;
  candidate.reserve(path.size() + 16);
  auto listed = [&]() -> std::optional<std::size_t> {
    auto it = files.find(candidate);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  candidate.assign(path);
  if (auto file = listed()) return file;
  constexpr std::pair<std::string_view, std::string_view> kSwaps[] = {
      {".js", ".ts"}, {".js", ".tsx"}, {".jsx", ".tsx"}, {".mjs", ".mts"}, {".cjs", ".cts"}};
  for (auto [from, to] : kSwaps) {
    if (!path.ends_with(from)) continue;
    candidate.assign(path.substr(0, path.size() - from.size())).append(to);
    if (auto file = listed()) return file;
  }
  for (std::string_view extension : kTsExtensions) {
    candidate.assign(path).append(".").append(extension);
    if (auto file = listed()) return file;
  }
  for (std::string_view extension : kTsExtensions) {
    candidate.assign(path).append("/index.").append(extension);
    if (auto file = listed()) return file;
  }
  return std::nullopt;
}

ImportTarget resolve_unit_imports(ResolutionContext& context, std::string_view importer,
                                  std::string_view specifier) {
  if (context.language == Language::Ts) return resolve_ts_import(context, importer, specifier);
  model::ImportKind kind =
      lang::classify_import(context.language, importer, specifier, *context.files, *context.sources,
                            context.python_context);
  return std::visit([](auto&& k) -> ImportTarget { return k; }, std::move(kind));
}

}  // namespace zelvane::analyze
