// Secret values in recorded cases: the environment variables with secret-looking names whose
// values a recorded case would carry into the repository.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_compare/noise.h"
#include "model/app_cases.h"

namespace zelvane::app_record {

/// One environment variable: its name and value.
using EnvVar = std::pair<std::string, std::string>;

/// The variables of this process's environment, in the order it holds them.
std::vector<EnvVar> process_environment();

/// The names of the variables of this process's environment whose upper-cased name holds a
/// secret word (below) and whose value, of at least 8 characters, occurs in one of `texts`.
/// Sorted byte-wise, without repeats; names keep their case.
std::vector<std::string> secret_env_names_in(std::span<const std::string_view> texts);

/// The same with `environment` in place of this process's environment.
std::vector<std::string> secret_env_names_in(std::span<const std::string_view> texts,
                                             std::span<const EnvVar> environment);

/// The names of the variables of this process's environment, then of `input`'s additions,
/// whose upper-cased name holds a secret word ("SECRET", "TOKEN", "PASSWORD", "PASSWD",
/// "PASSPHRASE", "CREDENTIAL", "API_KEY", "PRIVATE_KEY") and whose value, of at least 8
/// characters, occurs in the case's merged outputs, effects, written files, standard input or
/// arguments joined by spaces. Sorted byte-wise, without repeats.
std::vector<std::string> secret_values_in_case(const model::Input& input, const MergedRuns& merged);

/// The same with `environment` in place of this process's environment.
std::vector<std::string> secret_values_in_case(const model::Input& input, const MergedRuns& merged,
                                               const std::vector<EnvVar>& environment);

/// The variables of `environment` that the checks above can name: those with a secret word in
/// the name and a value of at least 8 characters, in their order. The checks give the same
/// names with these in place of the whole environment, looked through once for many cases.
std::vector<EnvVar> secret_candidates(std::vector<EnvVar> environment);

}  // namespace zelvane::app_record
