/*
 * Finds out which interpreter and which npm package stand behind a command line.
 * `original_versions` asks two independent helpers: one runs the first word with a version flag,
 * the other reads a `package.json` below `node_modules`. Either returns nothing when it cannot
 * tell, and its key is then left out of the map.
 */
#include "app_record/versions.h"

#include <algorithm>
#include <optional>

#include "app_compare/command_names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/value.h"
#include "paths/guarded_read.h"
#include "process/command.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// The trailing slash belongs to the prefix, so a sibling folder such as `node_modules_old/` does
// not match.
constexpr std::string_view kNodeModules = "node_modules/";

std::optional<std::string> runtime_version(const fs::path& root, const std::string& program,
                                           process::Timeout timeout) {
  // The filters come before the run: a word with a path separator, or one whose stem is not in
  // `kProbedInterpreters`, is not started at all. Running an arbitrary command just to learn its
  // version could have side effects.
  if (program.find_first_of("/\\") != std::string::npos) return std::nullopt;
  std::string stem = program_stem(program);
  if (std::ranges::find(kProbedInterpreters, stem) == kProbedInterpreters.end())
    return std::nullopt;
  process::Command command(program);
  // Java takes the single-dash form, which all its releases accept; `--version` came later.
  command.arg(stem == "java" ? "-version" : "--version").current_dir(root);
  process::CapturedOutput output;
  try {
    output = process::run_with_capture(command, timeout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Both streams are searched because `java -version` writes to standard error; standard output
  // comes first. The exit status is not consulted, so a line printed by a failing probe still
  // counts.
  std::string text = utf8_lossy(output.stdout + output.stderr);
  for (std::string_view line : split_on(text, '\n')) {
    std::string_view trimmed = trim(line);
    // The JVM prints "Picked up JAVA_TOOL_OPTIONS: ..." ahead of its version when that variable is
    // set. Taking that line would record the options instead of the version.
    if (trimmed.empty() || trimmed.starts_with("Picked up")) continue;
    return program + " " + std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> package_version(const fs::path& root,
                                           std::span<const std::string> words) {
  // Only the first word under `node_modules/` counts. If it yields no version, later words are not
  // tried.
  auto word = std::ranges::find_if(
      words, [](const std::string& w) { return w.size() > 12 && w.starts_with(kNodeModules); });
  if (word == words.end()) return std::nullopt;
  std::string_view rest = std::string_view(*word).substr(kNodeModules.size());
  std::vector<std::string_view> parts = split_on(rest, '/');
  // A scoped package name takes two path parts. For "@acme/tool/bin/cli.js" the package is
  // "@acme/tool"; for "plain/cli.js" it is "plain".
  std::size_t name_parts = rest.starts_with('@') ? 2 : 1;
  // Something must follow the package name: `node_modules/@acme/tool` has just the two name parts
  // and gives nothing.
  if (parts.size() <= name_parts) return std::nullopt;
  std::string package(parts[0]);
  if (name_parts == 2) package += "/" + std::string(parts[1]);
  paths::RepoTextRead read =
      paths::read_repo_text_file(root, fs::path("node_modules") / package / "package.json");
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;
  try {
    json::Value manifest = json::parse(read.text);
    const json::Value* version = manifest.find("version");
    // A `version` that is present but not a string, such as the number 1, is treated like a
    // missing one.
    if (version == nullptr || !version->is_string()) return std::nullopt;
    return package + "@" + version->as_string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::map<std::string, std::string> original_versions(const fs::path& root,
                                                     std::span<const std::string> words,
                                                     process::Timeout probe_timeout) {
  std::map<std::string, std::string> versions;
  // `words.front()` below needs at least one word.
  if (words.empty()) return versions;
  if (std::optional<std::string> runtime = runtime_version(root, words.front(), probe_timeout))
    versions.emplace("runtime", std::move(*runtime));
  if (std::optional<std::string> package = package_version(root, words))
    versions.emplace("package", std::move(*package));
  return versions;
}

}  // namespace zelvane::app_record
