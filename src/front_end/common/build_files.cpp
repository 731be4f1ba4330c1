/*
 * Finds dependencies in Maven and Gradle build files by scanning text rather than parsing it, and
 * merges package records. Both readers run over the same input and append `group:artifact` strings
 * to one result, split into test and other dependencies. The package merge works on its own:
 * sorting brings records of one folder together, and the first of them takes over the dependencies
 * of the rest.
 */
#include "front_end/common/build_files.h"

#include <algorithm>

#include "base/regex.h"
#include "base/text.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {
namespace {

// The second group ends before a second colon, which drops the version: `implementation
// 'a.b:c:1.0'` gives `a.b:c`.
const Regex& gradle_dependency_pattern() {
  static const Regex pattern(
      R"(\b(implementation|api|compile|compileOnly|runtimeOnly|testImplementation|testCompile|)"
      R"(testRuntimeOnly|androidTestImplementation)\s*\(?\s*['"]([^:'"\s]+:[^:'"\s]+))");
  return pattern;
}

void read_maven_blocks(std::string_view text, BuildFileDeps& out) {
  constexpr std::string_view kOpen = "<dependency>";
  std::size_t at = text.find(kOpen);
  while (at != std::string_view::npos) {
    std::string_view piece = text.substr(at + kOpen.size());
    std::size_t next = piece.find(kOpen);
    // A block also ends at the next opening tag, so one without a closing tag cannot take its
    // neighbour's values.
    if (next != std::string_view::npos) piece = piece.substr(0, next);
    std::string_view block = piece.substr(0, piece.find("</dependency>"));
    std::string_view group = xml_tag_text(block, "groupId");
    std::string_view artifact = xml_tag_text(block, "artifactId");
    if (!group.empty() && !artifact.empty()) {
      std::string coordinate = std::string(group) + ":" + std::string(artifact);
      (xml_tag_text(block, "scope") == "test" ? out.test_deps : out.deps)
          .push_back(std::move(coordinate));
    }
    // `next` counts from just after the current tag, hence the tag's length is added back.
    at = next == std::string_view::npos ? next : at + kOpen.size() + next;
  }
}

void read_gradle_declarations(std::string_view text, BuildFileDeps& out) {
  std::string code = strip_c_comments(text);
  for (const Captures& match : gradle_dependency_pattern().captures_all(code)) {
    std::string_view configuration = match.text(1);
    bool test = configuration.starts_with("test") || configuration.starts_with("androidTest");
    (test ? out.test_deps : out.deps).emplace_back(match.text(2));
  }
}

}  // namespace

BuildFileDeps read_maven_deps(std::string_view text) {
  BuildFileDeps out;
  read_maven_blocks(syntax::strip_xml_comments(text), out);
  read_gradle_declarations(text, out);
  return out;
}

std::string_view xml_tag_text(std::string_view text, std::string_view tag) {
  std::string open = "<" + std::string(tag) + ">";
  std::size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  std::string_view rest = text.substr(start + open.size());
  std::size_t close = rest.find("</" + std::string(tag) + ">");
  std::size_t reopen = rest.find(open);
  // The result points into `text`. `npos` is the largest value, so `min` picks whichever tag comes
  // first and takes the rest of the text when neither is found.
  return trim(rest.substr(0, std::min(close, reopen)));
}

std::string strip_c_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Quoted text is copied as it stands, so the slashes in `"a//b"` are not taken for a comment.
    if (c == '"' || c == '\'') {
      out.push_back(c);
      ++i;
      while (i < text.size()) {
        char s = text[i];
        if (s == '\\' && i + 1 < text.size()) {
          out.append(text.substr(i, 2));
          i += 2;
          continue;
        }
        out.push_back(s);
        ++i;
        // A line end also closes the quote, so a stray apostrophe does not turn the rest of the
        // file into a string.
        if (s == c || s == '\n') break;
      }
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

bool merge_same_dir_package(model::SourcePackage& later, model::SourcePackage& earlier) {
  if (later.dir != earlier.dir) return false;
  auto move_all = [](std::vector<std::string>& from, std::vector<std::string>& to) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
  };
  move_all(later.dependencies, earlier.dependencies);
  move_all(later.dev_dependencies, earlier.dev_dependencies);
  return true;
}

void sort_and_merge_packages(std::vector<model::SourcePackage>& packages) {
  // Merging looks only at the last kept record, so equal folders must be adjacent. The stable sort
  // keeps their input order, so the first one given survives.
  std::stable_sort(packages.begin(), packages.end(),
                   [](const auto& a, const auto& b) { return a.dir < b.dir; });
  std::vector<model::SourcePackage> kept;
  for (model::SourcePackage& package : packages) {
    if (!kept.empty() && merge_same_dir_package(package, kept.back())) continue;
    kept.push_back(std::move(package));
  }
  packages = std::move(kept);
}

}  // namespace zelvane::front_end
