// The packages and .swift files of a Swift project, from its Package.swift manifests and a walk
// of its folders, and the classification of its imports.
#include <algorithm>

#include "base/text.h"
#include "front_end/common/source_paths.h"
#include "languages/swift/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::FileKind;
using model::SourcePackage;

// Compared exactly and before the project's packages, so a source folder that shares one of these
// names does not make the import internal.
constexpr std::string_view kPlatformModules[] = {"Swift",
                                                 "Foundation",
                                                 "FoundationEssentials",
                                                 "FoundationNetworking",
                                                 "CoreFoundation",
                                                 "Dispatch",
                                                 "Darwin",
                                                 "Glibc",
                                                 "Musl",
                                                 "WinSDK",
                                                 "os",
                                                 "Combine",
                                                 "Observation",
                                                 "Synchronization",
                                                 "RegexBuilder",
                                                 "_Concurrency",
                                                 "CryptoKit",
                                                 "CoreData",
                                                 "CoreGraphics",
                                                 "UIKit",
                                                 "AppKit",
                                                 "SwiftUI",
                                                 "XCTest",
                                                 "Testing"};

// Checks the file name first, then the folders one by one from the left.
// `Kit/Tests/KitTests/Util.swift` passes at its second folder, while `KitTests` alone would not,
// since a folder must be named exactly `Tests`.
bool is_test_file(std::string_view path, std::string_view name) {
  if (name.ends_with("Tests.swift") || name.ends_with("Test.swift")) return true;
  std::string_view folders = folder_of(path);
  while (!folders.empty()) {
    std::size_t slash = folders.find('/');
    // For the last folder `slash` is npos, and `substr` then takes all that remains.
    if (folders.substr(0, slash) == "Tests") return true;
    if (slash == std::string_view::npos) break;
    folders.remove_prefix(slash + 1);
  }
  return false;
}

// Reads the text line by line without parsing it. The trimmed rest of an import line must equal a
// module name in full.
bool imports_user_interface(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    if (line.size() >= 7) {
      std::optional<std::string_view> module;
      // The offsets 7 and 17 are the lengths of the two prefixes and must change along with them.
      if (line.starts_with("import ")) module = trim(line.substr(7));
      if (line.starts_with("@testable import ")) module = trim(line.substr(17));
      if (module && (*module == "UIKit" || *module == "AppKit" || *module == "SwiftUI" ||
                     *module == "WatchKit"))
        return true;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

// Prefers the conventional `Sources` folder and otherwise falls back to the package folder, which
// is empty for the root. The error code keeps a failed lookup from throwing: it counts as no such
// folder.
std::string source_root(const std::filesystem::path& root, const std::string& dir) {
  std::string sources = dir.empty() ? "Sources" : dir + "/Sources";
  std::error_code ec;
  return std::filesystem::is_directory(root / sources, ec) ? sources : dir;
}

}  // namespace

// Takes the first occurrence of the label and expects a colon and a quoted string after it, with
// spaces allowed between: `name: "Kit"` gives `Kit`. If that occurrence does not fit, the result
// is empty and later ones are not tried. The value ends at the next quote, with no handling of
// escapes.
std::optional<std::string> labelled_string_argument(std::string_view arguments,
                                                    std::string_view label) {
  std::size_t at = arguments.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_start(arguments.substr(at + label.size()));
  if (!rest.starts_with(':')) return std::nullopt;
  rest = trim_start(rest.substr(1));
  if (!rest.starts_with('"')) return std::nullopt;
  rest.remove_prefix(1);
  std::size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, close));
}

std::vector<std::string> swift_package_dependencies(std::string_view manifest) {
  constexpr std::string_view kOpen = ".package(";
  std::vector<std::string> deps;
  for (std::size_t at = manifest.find(kOpen); at != std::string_view::npos;
       at = manifest.find(kOpen, at + kOpen.size())) {
    std::string_view arguments = manifest.substr(at + kOpen.size());
    // Cutting at the first closing parenthesis keeps labels of a later `.package(` out of this
    // one. Without a parenthesis the rest of the manifest is kept.
    arguments = arguments.substr(0, arguments.find(')'));
    std::string name;
    // An explicit name wins over the URL. A dependency with neither, such as one given by path
    // alone, leaves the name empty and is skipped below.
    if (auto named = labelled_string_argument(arguments, "name")) {
      name = *named;
    } else if (auto url = labelled_string_argument(arguments, "url")) {
      std::string_view u = *url;
      // Trailing slashes must go first, or they would hide the last segment and its suffix:
      // `org/Kit.git/` becomes `org/Kit.git`, then `Kit.git`, then `Kit`.
      while (u.ends_with('/'))
        u.remove_suffix(1);
      u = file_name_of(u);
      while (u.ends_with(".git"))
        u.remove_suffix(4);
      name = std::string(u);
    }
    // Repeats are dropped and the manifest's order is kept.
    if (!name.empty() && std::find(deps.begin(), deps.end(), name) == deps.end())
      deps.push_back(std::move(name));
  }
  return deps;
}

// One walk gathers both packages and files. A manifest becomes a package and is not listed as a
// source file itself.
model::ProjectSources swift_list_sources(const std::filesystem::path& root) {
  model::ProjectSources sources;
  std::vector<std::pair<std::string, FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_swift(root), sources.unreadable_folders)) {
    const std::string& path = entry.relative;
    std::string_view name = entry.name();
    if (name == "Package.swift") {
      std::string dir(folder_of(path));
      std::optional<std::string> text = read_project_text(root, path);
      // A nested package is named after its folder path, and only the root one takes the project's
      // name. A manifest that cannot be read still makes a package, with no dependencies.
      sources.packages.push_back(SourcePackage{
          .name = dir.empty() ? project_package_name(root) : dir,
          .dir = dir,
          .src_dir = source_root(root, dir),
          .dependencies = text ? swift_package_dependencies(*text) : std::vector<std::string>{},
      });
    } else if (name.ends_with(".swift")) {
      FileKind kind = FileKind::Source;
      // The test check comes first, so a test that imports `UIKit` stays a test and its text is
      // not read. A file whose text cannot be read stays a plain source.
      if (is_test_file(path, name)) {
        kind = FileKind::Test;
      } else if (auto text = read_project_text(root, path); text && imports_user_interface(*text)) {
        kind = FileKind::Ui;
      }
      files.emplace_back(path, kind);
    }
  }
  // Without a manifest the whole root is treated as a single package.
  if (sources.packages.empty()) {
    sources.packages.push_back(
        SourcePackage{.name = project_package_name(root), .src_dir = source_root(root, "")});
  }
  finish_project_sources(sources, std::move(files));
  return sources;
}

// The part before the first dot decides: `Kit.Parser` looks for `Kit`. With the source folder
// `Sources` that means files under `Sources/Kit/`, and the first package that has one wins.
model::ImportKind swift_import_kind(std::string_view import, const model::FileTable& files,
                                    const std::vector<model::SourcePackage>& packages) {
  std::string_view module = trim(import.substr(0, import.find('.')));
  for (std::string_view platform : kPlatformModules) {
    if (module == platform) return model::ImportStandard{};
  }
  for (const SourcePackage& package : packages) {
    std::string folder =
        package.src_dir.empty() ? std::string(module) : package.src_dir + "/" + std::string(module);
    // The closing slash keeps `Sources/Kit` from matching files in `Sources/KitExtras`.
    folder += "/";
    // Choosing the smallest path makes the answer independent of the order in which the table is
    // iterated.
    const std::pair<const std::string, std::size_t>* first = nullptr;
    for (const auto& entry : files) {
      if (entry.first.starts_with(folder) && (!first || entry.first < first->first)) first = &entry;
    }
    if (first) return model::ImportInternal{first->second};
  }
  return model::ImportExternal{std::string(module)};
}

}  // namespace zelvane::front_end
