#include "recording/secret_scrub.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <system_error>

#include "base/error.h"
#include "base/line_splitter.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "paths/atomic_write.h"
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

// The bytes of a recording read at a time.
constexpr std::size_t kSearchBlock = std::size_t{256} << 10;

// The label of a line: its `fn`, else its `class`, else "?" (also for a line that is not JSON).
std::string line_label(const std::optional<json::Value>& value) {
  if (!value) return "?";
  if (const json::Value* fn = value->find("fn"); fn != nullptr && fn->is_string())
    return fn->as_string();
  if (const json::Value* cls = value->find("class"); cls != nullptr && cls->is_string())
    return cls->as_string();
  return "?";
}

// The search of `find_secret_values`, a line at a time: each line is read once for all the
// candidates, so a recording is searched without holding it whole.
class SecretSearch {
 public:
  explicit SecretSearch(const std::vector<EnvPair>& pairs) {
    for (const EnvPair& pair : pairs)
      if (is_secret_candidate(pair)) candidates_.push_back({&pair, {pair.name, {}}});
  }

  bool searching() const { return !candidates_.empty(); }

  // Takes one line of text (its newline left out).
  void take(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<json::Value> value;
    try {
      value = json::parse(line);
    } catch (const Error&) {
      // Not JSON: the raw text is searched instead.
    }
    for (Candidate& candidate : candidates_) {
      const std::string& secret = candidate.pair->value;
      const bool holds = value ? harness::value_mentions_text(*value, secret)
                               : line.find(secret) != std::string_view::npos;
      if (!holds) continue;
      std::vector<std::string>& labels = candidate.finding.labels;
      std::string label = line_label(value);
      if (std::find(labels.begin(), labels.end(), label) == labels.end())
        labels.push_back(std::move(label));
    }
  }

  // Takes one line of bytes, read lossily when it is not UTF-8.
  void take_bytes(std::string_view line) {
    if (is_valid_utf8(line))
      take(line);
    else
      take(utf8_lossy(line));
  }

  std::vector<SecretFinding> finish() {
    std::vector<SecretFinding> findings;
    for (Candidate& candidate : candidates_)
      if (!candidate.finding.labels.empty()) findings.push_back(std::move(candidate.finding));
    std::sort(findings.begin(), findings.end(), [](const SecretFinding& a, const SecretFinding& b) {
      if (a.name != b.name) return a.name < b.name;
      return a.labels < b.labels;
    });
    return findings;
  }

 private:
  struct Candidate {
    const EnvPair* pair;
    SecretFinding finding;
  };
  std::vector<Candidate> candidates_;
};

// Calls `take` with the blocks of the file at `path`, opened as `try_read_file` opens it; false
// when it cannot be opened or read.
bool read_blocks(const fs::path& path, const std::function<void(std::string_view)>& take) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return false;
  const UniqueFd fd(raw);
  std::vector<char> block(kSearchBlock);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    take(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
}

// The findings in the file at `path`, read a block at a time; none when it cannot be read.
std::optional<std::vector<SecretFinding>> find_secrets_in_file(const fs::path& path,
                                                               const std::vector<EnvPair>& pairs) {
  SecretSearch search(pairs);
  LineSplitter lines([&](std::string_view line) { search.take_bytes(line); });
  if (!read_blocks(path, [&](std::string_view block) { lines.feed(block); })) return std::nullopt;
  lines.finish();
  return search.finish();
}

// Replaces the file at `to` with the bytes of the one at `from`, read a block at a time, through
// a temporary file renamed over it: a link of the old file elsewhere keeps its bytes, and a
// failure leaves `to` as it was. Throws the operating system's error.
void copy_file_bytes(const fs::path& from, const fs::path& to) {
  paths::AtomicFileWriter out(to);
  const bool read = read_blocks(from, [&](std::string_view block) { out.append(block); });
  if (!read) throw Error::last_os_error();
  out.commit();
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
  SecretSearch search(pairs);
  if (!search.searching()) return {};
  for (const std::string_view line : split_on(text, '\n'))
    search.take(line);
  return search.finish();
}

namespace {

// Takes the recording out of the way for holding `findings`: puts back the previous one that
// `put_back` writes, when it is clean and can be written, else removes or empties the file; then
// throws the message naming them.
[[noreturn]] void refuse_secrets(const fs::path& cases_file,
                                 const std::vector<SecretFinding>& findings,
                                 const std::function<bool()>& put_back) {
  std::string_view outcome;
  if (put_back()) outcome = "removed, and the previous recording put back";
  if (outcome.empty()) {
    std::error_code code;
    if (fs::remove(cases_file, code)) {
      outcome = "removed";
    } else {
      try {
        paths::write_file_atomically(cases_file, "");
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

}  // namespace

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
  refuse_secrets(cases_file, findings, [&] {
    if (!previous || !find_secret_values(utf8_lossy(*previous), pairs).empty()) return false;
    try {
      paths::write_file_atomically(cases_file, *previous);
      return true;
    } catch (const Error&) {
      // Could not put it back: remove or empty the file instead.
    }
    return false;
  });
}

void scrub_environment_secrets_in_file(const fs::path& cases_file,
                                       const std::optional<fs::path>& previous_file,
                                       const std::vector<EnvPair>& pairs) {
  if (std::none_of(pairs.begin(), pairs.end(), is_secret_candidate)) return;
  const std::optional<std::vector<SecretFinding>> findings =
      find_secrets_in_file(cases_file, pairs);
  if (!findings || findings->empty()) return;
  refuse_secrets(cases_file, *findings, [&] {
    if (!previous_file) return false;
    const std::optional<std::vector<SecretFinding>> earlier =
        find_secrets_in_file(*previous_file, pairs);
    if (!earlier || !earlier->empty()) return false;
    try {
      copy_file_bytes(*previous_file, cases_file);
      return true;
    } catch (const Error&) {
      // Could not put it back: remove or empty the file instead.
    }
    return false;
  });
}

}  // namespace zelvane::recording
