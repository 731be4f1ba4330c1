/*
 * Gathers helpers that filter, compare or format pieces of a recording and keep no state between
 * calls. Only `stale_case_names` reads the file system; the others work purely on their arguments.
 * The lists they return have a fixed order, so equal data gives equal output.
 */
#include "app_record/record_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app_cases/case_inputs.h"
#include "app_compare/compare.h"
#include "base/utf8.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

std::vector<std::string> keep_new_examples(std::span<const model::Input> examples,
                                           const std::set<std::string>& recorded_keys,
                                           const model::Config& config) {
  std::vector<std::string> lines;
  std::set<std::string> shown;
  for (const model::Input& example : examples) {
    std::string key = input_key(example);
    // `insert` runs only for a key that is not recorded, and its `second` is false when the key
    // was shown before. An example is therefore skipped when a case covers it or when an earlier
    // example had the same key.
    if (recorded_keys.contains(key) || !shown.insert(key).second) continue;
    std::string line = config.name;
    for (const std::string& arg : example.args)
      line += " " + process::posix_single_quote(arg);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::pair<std::string, NoiseKind>> noisy_channels(
    std::optional<NoiseKind> stdout_kind, std::optional<NoiseKind> stderr_kind,
    std::optional<NoiseKind> effects_kind) {
  std::vector<std::pair<std::string, NoiseKind>> noisy;
  for (auto [channel, kind] :
       {std::pair{"stdout", stdout_kind}, {"stderr", stderr_kind}, {"effects", effects_kind}})
    if (kind) noisy.emplace_back(channel, *kind);
  return noisy;
}

// The comparison is one-sided: a path that only `b` holds is not reported. A caller that compares
// the state after a run with the one before sees new and altered files, but not deleted ones.
WrittenFiles changed_entries(const WrittenFiles& a, const WrittenFiles& b) {
  WrittenFiles changed;
  for (const auto& [path, text] : a) {
    auto found = b.find(path);
    if (found == b.end() || found->second != text) changed.emplace(path, text);
  }
  return changed;
}

std::vector<std::string> stale_case_names(const fs::path& cases_folder,
                                          const std::set<std::string>& current) {
  std::vector<std::string> stale;
  std::error_code error;
  // The `error_code` forms keep a missing or unreadable folder from throwing. A failure partway
  // ends the walk, and the names found up to then are still sorted and returned.
  fs::directory_iterator it(cases_folder, error);
  if (error) return stale;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string name = utf8_lossy(it->path().filename().string());
    if (!name.ends_with(".toml")) continue;
    // Cuts the five characters of ".toml", so "old.toml" becomes "old", the form in which
    // `current` holds names. The suffix test is case-sensitive, so "case.TOML" does not get this
    // far.
    name.resize(name.size() - 5);
    if (!current.contains(name)) stale.push_back(std::move(name));
  }
  // Directory iteration has no defined order, so sorting is what makes the result repeatable.
  std::ranges::sort(stale);
  return stale;
}

std::vector<std::string> secret_hit_labels(std::span<const SecretHits> cases) {
  std::vector<std::string> labels;
  for (const SecretHits& hits : cases)
    for (const std::string& variable : hits.variables)
      labels.push_back(fmt::format("{} (${})", hits.case_name, variable));
  return labels;
}

std::string escaped_line(std::string_view line) {
  // In expected output a line "..." is a wildcard for any lines. A program that really printed
  // "..." needs the escape, or its line would match anything on replay.
  if (line == "...") return std::string(kProtectMark) + "2";
  return std::string(line);
}

std::string case_arg_text(const toml::Value& element) {
  // The string 5 and the integer 5 both come out as `5`, so the result does not tell the type of
  // the element.
  if (const std::string* text = element.as_string()) return *text;
  return element.to_toml();
}

}  // namespace zelvane::app_record
