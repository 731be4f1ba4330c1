#include "recording/secret_scrub.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

extern char** environ;

namespace zelvane::recording {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kSecretNameParts = {
    "SECRET", "TOKEN", "PASSWORD", "PASSWD", "PASSPHRASE", "CREDENTIAL", "API_KEY", "PRIVATE_KEY",
};
constexpr size_t kMinSecretChars = 8;

struct ScannedLine {
  std::string_view raw;
  std::optional<json::Value> value;
};

std::vector<ScannedLine> scan_lines(std::string_view text) {
  std::vector<ScannedLine> lines;
  for (std::string_view line : split_on(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    ScannedLine scanned{line, std::nullopt};
    try {
      scanned.value = json::parse(line);
    } catch (const Error&) {
      // Not JSON: the raw text is searched instead.
    }
    lines.push_back(std::move(scanned));
  }
  return lines;
}

std::string line_label(const ScannedLine& line) {
  if (!line.value) return "?";
  if (const json::Value* fn = line.value->find("fn"); fn != nullptr && fn->is_string())
    return fn->as_string();
  if (const json::Value* cls = line.value->find("class"); cls != nullptr && cls->is_string())
    return cls->as_string();
  return "?";
}

std::string describe_findings(const std::vector<SecretFinding>& findings) {
  std::vector<std::string> parts;
  for (const SecretFinding& finding : findings)
    parts.push_back(fmt::format("{} (in {})", finding.name, join(finding.labels, ", ")));
  return join(parts, "; ");
}

}  // namespace

std::vector<EnvPair> environment_pairs() {
  std::vector<EnvPair> pairs;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = text.substr(equals + 1);
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
    pairs.push_back(EnvPair{std::string(name), std::string(value)});
  }
  return pairs;
}

bool is_secret_candidate(const EnvPair& pair) {
  if (char_count(pair.value) < kMinSecretChars) return false;
  const std::string upper = to_upper(pair.name);
  return std::any_of(kSecretNameParts.begin(), kSecretNameParts.end(),
                     [&](std::string_view part) { return upper.find(part) != std::string::npos; });
}

std::vector<SecretFinding> find_secret_values(std::string_view text,
                                              const std::vector<EnvPair>& pairs) {
  std::vector<SecretFinding> findings;
  std::vector<ScannedLine> lines;
  bool scanned = false;
  for (const EnvPair& pair : pairs) {
    if (!is_secret_candidate(pair)) continue;
    if (!scanned) {
      lines = scan_lines(text);
      scanned = true;
    }
    SecretFinding finding{pair.name, {}};
    for (const ScannedLine& line : lines) {
      const bool holds = line.value ? harness::value_mentions_text(*line.value, pair.value)
                                    : line.raw.find(pair.value) != std::string_view::npos;
      if (!holds) continue;
      std::string label = line_label(line);
      if (std::find(finding.labels.begin(), finding.labels.end(), label) == finding.labels.end())
        finding.labels.push_back(std::move(label));
    }
    if (!finding.labels.empty()) findings.push_back(std::move(finding));
  }
  std::sort(findings.begin(), findings.end(), [](const SecretFinding& a, const SecretFinding& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.labels < b.labels;
  });
  return findings;
}

void scrub_environment_secrets(const fs::path& cases_file,
                               const std::optional<std::string>& previous,
                               const std::vector<EnvPair>& pairs, const std::string* written) {
  if (std::none_of(pairs.begin(), pairs.end(), is_secret_candidate)) return;
  std::optional<std::string> read;
  if (!written) {
    read = paths::try_read_file(cases_file);
    if (!read) return;
  }
  const std::string& bytes = written ? *written : *read;
  // A recording that is not valid UTF-8 is searched all the same, so that no secret stays in a
  // file that the harness would otherwise skip.
  const std::vector<SecretFinding> findings = is_valid_utf8(bytes)
                                                  ? find_secret_values(bytes, pairs)
                                                  : find_secret_values(utf8_lossy(bytes), pairs);
  if (findings.empty()) return;

  std::string_view outcome;
  if (previous && find_secret_values(utf8_lossy(*previous), pairs).empty()) {
    try {
      paths::write_file_bytes(cases_file, *previous);
      outcome = "removed, and the previous recording put back";
    } catch (const Error&) {
      // Could not put it back: remove or empty the file below.
    }
  }
  if (outcome.empty()) {
    std::error_code code;
    if (fs::remove(cases_file, code)) {
      outcome = "removed";
    } else {
      try {
        paths::write_file_bytes(cases_file, "");
        outcome = "emptied";
      } catch (Error& e) {
        e.add_context(fmt::format(
            "the recording holds an environment secret and {} could be neither removed nor "
            "emptied: delete it by hand",
            display_path(cases_file)));
        throw;
      }
    }
  }
  bail(
      "the recording held the value of {}, and {} is meant to be committed: it was {}. Record "
      "without those variables (`env -u NAME zelvane record ...`), or change the functions or "
      "inputs that return them",
      describe_findings(findings), paths::CrateLayout::kCasesFile, outcome);
}

}  // namespace zelvane::recording
