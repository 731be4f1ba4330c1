// Keeping environment secrets out of a recording meant to be committed: the secret-looking
// variables of the process, the search for their values in cases.jsonl, and the scrub that takes
// a recording holding one out of the way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::recording {

/// One environment variable whose name and value are both valid UTF-8.
struct EnvPair {
  std::string name;
  std::string value;
};

/// The variables of the process environment whose name and value are valid UTF-8, in the
/// environment's order.
std::vector<EnvPair> environment_pairs();

/// Whether a variable looks like a secret: its name in upper case holds "SECRET", "TOKEN",
/// "PASSWORD", "PASSWD", "PASSPHRASE", "CREDENTIAL", "API_KEY" or "PRIVATE_KEY", and its value
/// has at least 8 characters.
bool is_secret_candidate(const EnvPair& pair);

/// A secret variable found in a recording: its name and the labels (`fn`, else `class`, else
/// "?") of the lines holding its value, each once, in the order of its first line.
struct SecretFinding {
  std::string name;
  std::vector<std::string> labels;

  bool operator==(const SecretFinding&) const = default;
};

/// The secret candidates among `pairs` whose values occur in `text`, sorted by name and then by
/// labels. A line that parses as JSON holds a value when it occurs in a key or a string of it (at
/// any depth); any other line when its raw text contains it.
std::vector<SecretFinding> find_secret_values(std::string_view text,
                                              const std::vector<EnvPair>& pairs);

/// Looks for secret values in the new recording at `cases_file` (read lossily when it is not
/// UTF-8). When one is found, puts the clean `previous` recording back, or else removes or empties
/// the file, and throws "the recording held the value of {}, and cases.jsonl is meant to be
/// committed: it was {}. ..." naming the variables and functions, never the values. Throws "the
/// recording holds an environment secret and {} could be neither removed nor emptied: delete it
/// by hand" when nothing could take the recording away. A file that cannot be read is left alone.
/// `written`, when given, is what was written to `cases_file`, searched without reading it back.
/// Returning, it leaves the file as it was.
void scrub_environment_secrets(const std::filesystem::path& cases_file,
                               const std::optional<std::string>& previous,
                               const std::vector<EnvPair>& pairs,
                               const std::string* written = nullptr);

/// `scrub_environment_secrets` reading the recording a block at a time, never whole: the previous
/// recording is the file at `previous_file` (none: there is none), read only when a secret is
/// found, and put back by copying it.
void scrub_environment_secrets_in_file(const std::filesystem::path& cases_file,
                                       const std::optional<std::filesystem::path>& previous_file,
                                       const std::vector<EnvPair>& pairs);

}  // namespace zelvane::recording
