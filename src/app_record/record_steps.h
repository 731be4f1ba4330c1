// Small exact operations the steps of a recording lean on: which documented examples no case
// records yet, which files a run changed, which case files are stale, the labels of a secret
// refusal, the escape of a literal "..." line and the text of a case file's argument.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_compare/noise.h"
#include "app_compare/original_run.h"
#include "model/app_cases.h"
#include "toml/value.h"

namespace zelvane::app_record {

/// The display lines ("{name} {args}", each argument quoted for a POSIX shell) of the
/// `examples` whose input key is not in `recorded_keys`, each input once, in order.
std::vector<std::string> keep_new_examples(std::span<const model::Input> examples,
                                           const std::set<std::string>& recorded_keys,
                                           const model::Config& config);

/// The channels among stdout, stderr and effects (in that order) whose runs were noisy, with
/// the kind of their noise.
std::vector<std::pair<std::string, NoiseKind>> noisy_channels(
    std::optional<NoiseKind> stdout_kind, std::optional<NoiseKind> stderr_kind,
    std::optional<NoiseKind> effects_kind);

/// The entries of `a` whose path `b` lacks or maps to other bytes, in path order.
WrittenFiles changed_entries(const WrittenFiles& a, const WrittenFiles& b);

/// The names (without ".toml") of the `.toml` files of `cases_folder` that are not in
/// `current`, sorted. An entry that cannot be read, and a folder that cannot be listed, give
/// nothing.
std::vector<std::string> stale_case_names(const std::filesystem::path& cases_folder,
                                          const std::set<std::string>& current);

/// One case name and the secret-named variables found in its recording.
struct SecretHits {
  std::string case_name;
  std::vector<std::string> variables;
};

/// One label "{case} (${variable})" per case and variable, in order.
std::vector<std::string> secret_hit_labels(std::span<const SecretHits> cases);

/// A recorded line that is exactly "..." as its escape U+E000 "2"; any other line unchanged.
std::string escaped_line(std::string_view line);

/// The text of one element of a case file's `args`: a string's value, else its TOML text.
std::string case_arg_text(const toml::Value& element);

}  // namespace zelvane::app_record
