// The outside dependencies that Maven and Gradle build files declare, read shallowly from their
// text, and the small text helpers the JVM project listings share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/sources.h"

namespace zelvane::front_end {

/// The "group:artifact" dependencies of a pom.xml, build.gradle or build.gradle.kts text:
/// Maven `<dependency>` blocks first, then Gradle declarations, each in the order found.
struct BuildFileDeps {
  std::vector<std::string> deps;
  std::vector<std::string> test_deps;
};

/// Reads both the Maven and the Gradle declarations of `text`, whatever the file's name.
BuildFileDeps read_maven_deps(std::string_view text);

/// The text after the first "<tag>" up to the next "</tag>" (or a second "<tag>", or the end),
/// trimmed; empty when the text holds no "<tag>".
std::string_view xml_tag_text(std::string_view text, std::string_view tag);

/// `text` without "//" line comments and "/* */" block comments; quoted strings are kept whole.
std::string strip_c_comments(std::string_view text);

/// When `later` has the same folder as `earlier`, moves its dependencies onto `earlier` and
/// answers true (the caller drops `later`); otherwise changes nothing and answers false.
bool merge_same_dir_package(model::SourcePackage& later, model::SourcePackage& earlier);

/// Sorts `packages` by folder (stable) and merges each run of packages sharing a folder into
/// its first one.
void sort_and_merge_packages(std::vector<model::SourcePackage>& packages);

}  // namespace zelvane::front_end
