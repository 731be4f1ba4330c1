/*
 * Settles what stays on disk and in the configuration once a run's cases are written.
 * finish_recording first decides whether timed-out or oversized cases make the run fail, since
 * that choice steers the rest: a run without a failure text deletes earlier cases that were not
 * recorded again, while a failing one deletes nothing and carries earlier entries forward. The
 * failure comes back as text instead of being thrown, so the caller can save its results before
 * deferred_failure raises it. update_across_lines reads `config.recorded`, so it has to run after
 * finish_recording has filled that list.
 */
#include "app_record/finish_recording.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/cases_folder.h"
#include "patterns/pattern_syntax.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// The case file, its side files and its input and output folders.
constexpr std::array<std::string_view, 9> kCompanions = {
    "toml", "stdin", "stdout", "stderr", "removed", "effects", "body", "in", "out"};

// Unset, empty, "0" and text that is not valid UTF-8 all refuse; any other value accepts, so "1"
// and "yes" do the same.
bool dropping_allowed() {
  const char* value = std::getenv(kAllowDroppedVar);
  if (value == nullptr || !is_valid_utf8(value)) return false;
  const std::string_view text(value);
  return !text.empty() && text != "0";
}

// Compares whole path components, so "/c/x.in" is a prefix of "/c/x.in/sub" but "/c/x.i" is not.
// Equal paths count as a prefix too.
bool starts_with_path(const fs::path& path, const fs::path& prefix) {
  return std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first ==
         prefix.end();
}

bool unsafe_case_name(std::string_view name) {
  // The explicit length 3 keeps the NUL in the search set; a view built from the bare literal
  // would end before it.
  return name == "." || name == ".." ||
         name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<std::string> timed_out_failure(const model::RecordOutcome& outcome) {
  if (outcome.timed_out.empty() || dropping_allowed()) return std::nullopt;
  const std::string names = join(outcome.timed_out, ", ");
  if (outcome.cases == 0)
    return fmt::format(
        "recorded 0 cases ({} did not answer: {}); the cases recorded before were kept. Fix the "
        "app or the inputs and record again",
        outcome.timed_out.size(), names);
  return fmt::format(
      "{} of {} cases did not answer (timed out or no response) and were not recorded: {}. The "
      "{} that did are written, and the cases recorded before were kept. Fix the app or the "
      "inputs and record again, or set {}=1 to accept the smaller recording",
      outcome.timed_out.size(), outcome.timed_out.size() + outcome.cases, names, outcome.cases,
      kAllowDroppedVar);
}

std::optional<std::string> too_large_failure(const model::RecordOutcome& outcome) {
  if (outcome.too_large.empty() || dropping_allowed()) return std::nullopt;
  return fmt::format(
      "{} of {} cases gave more than 8 MiB of output, the most one case keeps, and were not "
      "recorded: {}. The other cases are written, and the cases recorded before were kept. Give "
      "those cases smaller inputs and record again, or set {}=1 to accept the smaller recording",
      outcome.too_large.size(), outcome.too_large.size() + outcome.cases,
      join(outcome.too_large, ", "), kAllowDroppedVar);
}

void remove_stale_case(const fs::path& folder, const std::string& name,
                       const std::set<fs::path>& protected_bases, model::RecordOutcome& outcome) {
  if (unsafe_case_name(name)) return;
  // A name is reported as stale only if its case file is still there; leftover side files are
  // removed either way.
  if (is_file(folder / (name + ".toml"))) outcome.stale.push_back(name);
  for (const std::string_view extension : kCompanions) {
    const fs::path path = folder / fmt::format("{}.{}", name, extension);
    // A folder is kept whole when a protected base equals it or lies inside it: a base at
    // gone.in/sub keeps all of gone.in.
    if (contains_path_under(protected_bases, path, canonical_or_none(path))) continue;
    std::error_code error;
    // symlink_status does not follow links, so a link is neither a folder nor a regular file here
    // and stays in place.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_directory(status))
      fs::remove_all(path, error);
    else if (fs::is_regular_file(status))
      fs::remove(path, error);
    else
      continue;
    // Only a failed removal gets here with an error: a failed status call yields neither file type
    // and takes the `continue`.
    if (error)
      throw Error::from_code(error).add_context(file_action_message(FileAction::Removing, path));
  }
}

}  // namespace

bool contains_path_under(const std::set<fs::path>& paths, const fs::path& path,
                         const std::optional<fs::path>& canonical) {
  return std::ranges::any_of(paths, [&](const fs::path& candidate) {
    return starts_with_path(candidate, path) ||
           (canonical && starts_with_path(candidate, *canonical));
  });
}

bool paths_overlap(const std::set<fs::path>& paths, const fs::path& path,
                   const std::optional<fs::path>& canonical) {
  if (contains_path_under(paths, path, canonical)) return true;
  return std::ranges::any_of(paths, [&](const fs::path& candidate) {
    return starts_with_path(path, candidate) ||
           (canonical && starts_with_path(*canonical, candidate));
  });
}

std::optional<std::string> finish_recording(model::Config& config,
                                            const std::optional<model::Config>& previous_any,
                                            model::RecordOutcome& outcome) {
  std::optional<model::Config> previous;
  // Unless both configurations have `http` or both lack it, the earlier one is ignored: none of
  // its cases become stale and none are carried over.
  if (previous_any && previous_any->http.has_value() == config.http.has_value())
    previous = previous_any;

  std::optional<std::string> deferred = timed_out_failure(outcome);
  // At most one text is returned; when both problems occur, the timeouts are the ones reported.
  if (!deferred) deferred = too_large_failure(outcome);

  std::set<std::string> stale_names;
  if (!deferred && previous)
    for (const std::string& name : previous->recorded)
      if (std::ranges::find(outcome.recorded, name) == outcome.recorded.end())
        stale_names.insert(name);

  const fs::path& folder = outcome.dir;
  std::set<fs::path> protected_bases;
  if (!stale_names.empty()) {
    std::error_code error;
    if (fs::is_directory(folder, error)) protected_bases = other_case_bases(folder, stale_names);
  }
  for (const std::string& name : stale_names)
    remove_stale_case(folder, name, protected_bases, outcome);

  const std::set<std::string> recorded(outcome.recorded.begin(), outcome.recorded.end());
  std::vector<std::string> kept;
  // The listing has to follow the removals, or a case deleted above would still count as kept.
  with_file_context(FileAction::Reading, folder, [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = utf8_lossy(entry.path().filename().native());
      if (!name.ends_with(".toml")) continue;
      std::string stem = name.substr(0, name.size() - 5);
      if (!recorded.contains(stem)) kept.push_back(std::move(stem));
    }
  });
  // directory_iterator promises no order, so sorting makes the result repeatable.
  std::ranges::sort(kept);
  outcome.kept = std::move(kept);

  config.recorded = outcome.recorded;
  config.unordered.clear();
  for (const model::Noise& noise : outcome.noise)
    if (noise.kind == model::NoiseKind::Order) config.unordered[noise.case_].push_back(noise.field);

  // With a, b, c and d recorded now, and "old" and "slow" listed earlier of which only old.toml is
  // on disk, the list becomes a, b, c, d, old. `kept` leaves out the cases of this run, so none of
  // them is listed a second time here.
  if (deferred && previous) {
    for (const std::string& name : previous->recorded) {
      if (std::ranges::find(outcome.kept, name) == outcome.kept.end()) continue;
      if (!is_file(folder / (name + ".toml"))) continue;
      config.recorded.push_back(name);
      if (const auto it = previous->unordered.find(name); it != previous->unordered.end())
        config.unordered[name] = it->second;
    }
  }
  return deferred;
}

void deferred_failure(const std::optional<std::string>& text,
                      const std::optional<std::string>& note) {
  if (!text) return;
  if (note) bail("{}\n{}", *text, *note);
  throw Error(*text);
}

void update_across_lines(model::Config& config, const std::optional<model::Config>& previous,
                         const std::vector<std::string>& recorded_now,
                         const std::map<std::string, std::vector<std::string>>& across) {
  config.across_lines.reset();
  const bool breaks = std::ranges::any_of(config.normalizers, [](const auto& entry) {
    return pattern_matches_line_break(entry.second);
  });
  if (!breaks) return;
  std::map<std::string, std::vector<std::string>> lines = across;
  if (previous && previous->across_lines)
    for (const std::string& name : config.recorded) {
      // A case recorded now has had its entry replaced by this run, so only the others take theirs
      // from `previous`.
      if (std::ranges::find(recorded_now, name) != recorded_now.end()) continue;
      if (const auto it = previous->across_lines->find(name); it != previous->across_lines->end())
        lines[name] = it->second;
    }
  // Set even when the map is empty, which differs from the reset state left when no pattern can
  // match a line break.
  config.across_lines = std::move(lines);
}

}  // namespace zelvane::app_record
