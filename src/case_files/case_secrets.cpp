/*
 * Finds which environment variables with secret-sounding names have a value that occurs in the
 * texts of a case, and returns their names, not their values. `secret_values_in_case` gathers the
 * texts and calls `secret_env_names_in` for the given environment and again for the variables the
 * case sets itself. Both return sorted names without repeats.
 */
#include "case_files/case_secrets.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/text.h"

extern char** environ;

namespace zelvane::app_record {
namespace {

// Entries must be upper case, since `secret_name` upper-cases the name before looking for a word
// anywhere in it: `my_token_2` matches TOKEN.
constexpr std::array<std::string_view, 8> kSecretWords = {
    "SECRET", "TOKEN", "PASSWORD", "PASSWD", "PASSPHRASE", "CREDENTIAL", "API_KEY", "PRIVATE_KEY"};

// The minimum also rules out empty values, which `find` would report in every text.
constexpr std::size_t kMinSecretChars = 8;

bool secret_name(std::string_view name) {
  const std::string upper = to_upper(name);
  return std::ranges::any_of(
      kSecretWords, [&](std::string_view word) { return upper.find(word) != std::string::npos; });
}

}  // namespace

std::vector<EnvVar> process_environment() {
  std::vector<EnvVar> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The first equals sign splits the entry, so `A=b=c` gives A and `b=c`.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    vars.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return vars;
}

std::vector<std::string> secret_env_names_in(std::span<const std::string_view> texts) {
  return secret_env_names_in(texts, process_environment());
}

std::vector<std::string> secret_env_names_in(std::span<const std::string_view> texts,
                                             std::span<const EnvVar> environment) {
  std::vector<std::string> found;
  for (const auto& [name, value] : environment) {
    if (char_count(value) < kMinSecretChars || !secret_name(name)) continue;
    if (std::ranges::any_of(texts, [&](std::string_view text) {
          return text.find(value) != std::string_view::npos;
        }))
      found.push_back(name);
  }
  // `unique` drops adjacent repeats, which is why the sort comes first.
  std::ranges::sort(found);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<std::string> secret_values_in_case(const model::Input& input,
                                               const MergedRuns& merged) {
  return secret_values_in_case(input, merged, process_environment());
}

std::vector<std::string> secret_values_in_case(const model::Input& input, const MergedRuns& merged,
                                               const std::vector<EnvVar>& environment) {
  std::vector<std::string_view> texts = {merged.stdout_text, merged.stderr_text};
  if (merged.effects) texts.push_back(*merged.effects);
  for (const auto& file : merged.files)
    texts.push_back(file.second);
  if (input.stdin) texts.push_back(*input.stdin);
  // `texts` holds views, so the joined arguments need a named string that outlives the searches.
  const std::string args = join(input.args, " ");
  texts.push_back(args);

  std::vector<std::string> found = secret_env_names_in(texts, environment);
  if (input.env.empty()) return found;
  const std::vector<EnvVar> added(input.env.begin(), input.env.end());
  std::vector<std::string> more = secret_env_names_in(texts, added);
  found.insert(found.end(), more.begin(), more.end());
  // A name can be found in both lists, so the merged result is sorted and made unique again.
  std::ranges::sort(found);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<EnvVar> secret_candidates(std::vector<EnvVar> environment) {
  // The same test as in `secret_env_names_in`, so filtering beforehand changes no result there.
  std::erase_if(environment, [](const EnvVar& variable) {
    return char_count(variable.second) < kMinSecretChars || !secret_name(variable.first);
  });
  return environment;
}

}  // namespace zelvane::app_record
