// The packages and source files of a C# project: one package per .csproj with its assembly name
// and package references, and every .cs file with its package and whether it is test code.
// Project files are read as text.
#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"
#include "effects/patterns.h"
#include "front_end/common/source_paths.h"
#include "languages/csharp/front/front_end.h"
#include "paths/guarded_read.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::FileKind;
using model::ProjectSources;
using model::SourceFile;
using model::SourcePackage;

// Builds the listing in one pass over the project's files: each .csproj becomes a package at once,
// while .cs paths are only collected, because assigning them needs the finished, sorted package
// list. Project files are searched with small text helpers for elements and attributes, and XML
// comments are stripped before package references are read. Folders of test projects are
// remembered during the pass and later mark the files of those packages as tests. References
// matching the prefixes below are left out of a package's dependencies.
constexpr std::string_view kBuildOnlyPrefixes[] = {
    "Microsoft.SourceLink.",
    "Microsoft.NETFramework.ReferenceAssemblies",
    "Microsoft.CodeAnalysis.NetAnalyzers",
    "Microsoft.CodeAnalysis.PublicApiAnalyzers",
    "Microsoft.CodeAnalysis.BannedApiAnalyzers",
    "StyleCop.Analyzers",
    "Nerdbank.GitVersioning",
    "MinVer",
    "coverlet.",
    "Roslynator.",
    "SonarAnalyzer.",
};

bool is_space(char c) {
  // ASCII only: the range from tab to carriage return also covers line feed, vertical tab and form
  // feed.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_all(const std::optional<std::string>& value) {
  // The value must be the single word, in either case and with outer blanks ignored; a list such
  // as `all;build` does not pass, nor does a missing value.
  return value && ascii_iequals(trim(*value), "all");
}

bool is_build_only(std::string_view name, std::string_view tag, std::string_view rest) {
  for (std::string_view prefix : kBuildOnlyPrefixes) {
    if (ascii_istarts_with(name, prefix)) return true;
  }
  if (is_all(xml_attribute_value(tag, "PrivateAssets"))) return true;
  // A self-closing tag has no child elements, so the text after it belongs to something else and
  // must not be searched.
  if (trim_end(tag).ends_with('/')) return false;
  // Without a closing tag the find gives npos and substr keeps all of rest.
  std::size_t close = rest.find("</PackageReference>");
  return is_all(xml_element_text(rest.substr(0, close), "PrivateAssets"));
}

}  // namespace

// Finds the first opening tag written without attributes. The value runs to the closing tag, to a
// second opening tag of that name or to the end of the text, whichever comes first. A blank value
// counts as missing, so a caller's fallback applies.
std::optional<std::string> xml_element_text(std::string_view text, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">";
  std::size_t at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view after = text.substr(at + open.size());
  after = after.substr(0, after.find(open));
  after = after.substr(0, after.find(close));
  std::string_view value = trim(after);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> xml_attribute_value(std::string_view tag, std::string_view name) {
  std::size_t from = 0;
  // Tries each occurrence of the name until one is an attribute with a quoted value; every
  // `continue` resumes after the last hit. An empty name must not enter the loop, since it would
  // match without moving forward.
  while (!name.empty()) {
    std::size_t at = tag.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + name.size();
    // The name must start the tag text or follow a blank: looking for Include in `NotInclude="A"
    // Include="B"` rejects the first hit and returns B.
    if (at > 0 && !is_space(tag[at - 1])) continue;
    std::size_t k = from;
    while (k < tag.size() && is_space(tag[k]))
      ++k;
    if (k >= tag.size() || tag[k] != '=') continue;
    ++k;
    while (k < tag.size() && is_space(tag[k]))
      ++k;
    if (k >= tag.size() || (tag[k] != '"' && tag[k] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside.
    std::size_t end = tag.find(tag[k], k + 1);
    if (end == std::string_view::npos) continue;
    return std::string(tag.substr(k + 1, end - k - 1));
  }
  return std::nullopt;
}

std::vector<PackageRef> csproj_package_references(std::string_view text) {
  std::string stripped = syntax::strip_xml_comments(text);
  std::string_view rest = stripped;
  constexpr std::string_view kOpen = "<PackageReference";
  std::vector<PackageRef> refs;
  std::size_t at = rest.find(kOpen);
  while (at != std::string_view::npos) {
    std::size_t start = at + kOpen.size();
    // Each piece reaches from one opening tag to the next, or to the end, so child elements stay
    // with their own reference.
    std::size_t next = rest.find(kOpen, start);
    std::string_view piece =
        rest.substr(start, next == std::string_view::npos ? next : next - start);
    // Move on before the checks, or a `continue` below would meet the same reference forever.
    at = next;
    // The tag name must end here; otherwise it is a longer name that merely starts the same way.
    if (piece.empty() || !(is_space(piece.front()) || piece.front() == '/' || piece.front() == '>'))
      continue;
    std::size_t gt = piece.find('>');
    if (gt == std::string_view::npos) continue;
    std::string_view tag = piece.substr(0, gt);
    std::optional<std::string> name = xml_attribute_value(tag, "Include");
    // A reference without Include, such as one that only has Update, is not listed.
    if (!name) continue;
    bool build_only = is_build_only(*name, tag, piece.substr(gt + 1));
    refs.push_back(PackageRef{std::move(*name), build_only});
  }
  return refs;
}

// One reference whose name starts with a listed framework is enough, even a build-only one.
// Otherwise the IsTestProject element must read exactly `true`; a missing element compares as
// false.
bool is_csharp_test_project(std::string_view text) {
  std::string stripped = syntax::strip_xml_comments(text);
  for (const PackageRef& ref : csproj_package_references(stripped)) {
    for (std::string_view framework :
         {"xunit", "NUnit", "MSTest.TestFramework", "Microsoft.NET.Test.Sdk"}) {
      if (ref.name.starts_with(framework)) return true;
    }
  }
  return xml_element_text(stripped, "IsTestProject") == "true";
}

// std::unique drops only neighbours, so the packages must already be sorted by folder. The first
// of each run survives: folders a, a, b leave the first a and b.
void dedup_packages_by_dir(std::vector<SourcePackage>& packages) {
  auto last =
      std::unique(packages.begin(), packages.end(),
                  [](const SourcePackage& a, const SourcePackage& b) { return a.dir == b.dir; });
  packages.erase(last, packages.end());
}

std::vector<SourceFile> csharp_file_records(std::vector<std::string> paths,
                                            const std::vector<SourcePackage>& packages,
                                            const std::vector<std::string>& test_dirs) {
  std::vector<SourceFile> files;
  for (std::string& path : paths) {
    std::size_t package = model::assign_package_by_folder(path, packages);
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    bool test = name.ends_with("Tests.cs") || name.ends_with("Test.cs");
    // An index past the end has no package behind it, so then the file name alone decides.
    if (package < packages.size() &&
        std::find(test_dirs.begin(), test_dirs.end(), packages[package].dir) != test_dirs.end()) {
      test = true;
    }
    // The name is a view into the path, so the path may be moved only after the last use of the
    // name.
    files.push_back(SourceFile{std::move(path), package, test ? FileKind::Test : FileKind::Source});
  }
  return files;
}

ProjectSources csharp_list_sources(const std::filesystem::path& root) {
  ProjectSources sources;
  std::vector<std::string> paths;
  std::vector<std::string> test_dirs;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_csharp(root), sources.unreadable_folders)) {
    std::string path = entry.relative;
    // Folders are split at forward slashes from here on; the untouched relative path is still used
    // to read the file.
    std::replace(path.begin(), path.end(), '\\', '/');
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (name.size() >= 7 && name.ends_with(".csproj")) {
      // A project file that cannot be read counts as empty text. Its package is still listed,
      // without dependencies and named after the file: Core.csproj gives Core.
      std::string text = read_project_text(root, entry.relative).value_or("");
      std::vector<std::string> dependencies;
      for (PackageRef& ref : csproj_package_references(text)) {
        if (!ref.build_only) dependencies.push_back(std::move(ref.name));
      }
      bool test = is_csharp_test_project(text);
      // The folder is kept so that files of this package become tests whatever their names are.
      if (test) test_dirs.push_back(dir);
      SourcePackage package;
      package.name =
          xml_element_text(text, "AssemblyName").value_or(name.substr(0, name.size() - 7));
      package.dir = dir;
      package.src_dir = dir;
      (test ? package.dev_dependencies : package.dependencies) = std::move(dependencies);
      sources.packages.push_back(std::move(package));
    } else if (name.size() >= 3 && name.ends_with(".cs")) {
      paths.push_back(std::move(path));
    }
  }
  // Without any project file, one package with an empty folder stands for the root, so the package
  // list is never empty.
  if (sources.packages.empty()) {
    SourcePackage package;
    package.name = project_package_name(root);
    sources.packages.push_back(std::move(package));
  }
  // The sort is stable, so of two project files in one folder the one met first in the walk stays
  // first and survives the removal of duplicates that follows.
  std::stable_sort(sources.packages.begin(), sources.packages.end(),
                   [](const SourcePackage& a, const SourcePackage& b) { return a.dir < b.dir; });
  dedup_packages_by_dir(sources.packages);
  std::sort(paths.begin(), paths.end());
  sources.files = csharp_file_records(std::move(paths), sources.packages, test_dirs);
  return sources;
}

}  // namespace zelvane::front_end
