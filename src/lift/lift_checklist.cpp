/*
 * Builds entries for a lift checklist and gathers the facts behind them: what a trycmd run leaves
 * unchecked, which repository files still mention the units' crates, and whether ported sources
 * are unchanged. The gap phrases from `trycmd_gaps` have the form that `replay_in_ci_item` joins
 * into its sentence, where they also turn the mark into a warning. The configuration may be null
 * throughout, which means that none of its settings apply. Files and folders that cannot be read
 * are passed over rather than reported.
 */
#include "lift/lift_checklist.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/utf8.h"
#include "paths/file_io.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Shared by the two places in `trycmd_gaps` that can report effects, so that `add_once` sees the
// same text and lists it once.
constexpr std::string_view kEffects = "the effects (HTTP calls, mail, database)";

bool has_db_reset(const model::Config* config) {
  return config && config->effects && config->effects->db_reset;
}

bool key_order(const model::Config* config) {
  return config && std::ranges::find(config->normalize, "key-order") != config->normalize.end();
}

void add_once(std::vector<std::string>& list, std::string_view phrase) {
  if (std::ranges::find(list, phrase) == list.end()) list.emplace_back(phrase);
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& item : list)
    out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

Item gate_check_item(std::string_view label, const gate::Check& check) {
  return {std::string(label) + ": " + check.name, check.passed ? Mark::Pass : Mark::Fail,
          check.detail};
}

// Warnings are left out; an item counts here only when its mark is Fail.
std::vector<std::string> failing_items(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& item : items)
    if (item.mark == Mark::Fail) out.push_back(item.name + ": " + item.detail);
  return out;
}

// Gaps come from two sources, the settings and the files next to the recorded cases. Settings go
// first, so the order of phrases does not depend on the order of the directory.
std::vector<std::string> trycmd_gaps(const fs::path& cases_dir, const model::Config* config) {
  std::vector<std::string> gaps;
  if (config) {
    if (config->effects) add_once(gaps, kEffects);
    if (config->float_tolerance || !config->float_files.empty())
      add_once(gaps, "the float tolerance");
    // `key-order` is left out because `replay_in_ci_item` has its own text for it.
    const bool other_normalize = std::ranges::any_of(
        config->normalize, [](const std::string& name) { return name != "key-order"; });
    if (!config->normalizers.empty() || other_normalize)
      add_once(gaps, "the normalizers (timestamps, ids, patterns)");
  }
  bool removed = false;
  bool effects = false;
  std::error_code ec;
  // A folder that cannot be opened sets `ec`, and the loop ends at once with no gaps from files.
  for (fs::directory_iterator it(cases_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path extension = it->path().extension();
    removed = removed || extension == ".removed";
    effects = effects || extension == ".effects";
  }
  if (removed) add_once(gaps, "the files a case removes");
  if (effects) add_once(gaps, kEffects);
  return gaps;
}

Item replay_in_ci_item(const ReplayInCiFacts& facts) {
  using app_record::FrontDoorKind;
  const model::Config* config = facts.config;
  const bool cli = facts.kind == FrontDoorKind::Cli;
  // The mark is worked out apart from the text below, so a change to one of the branches does not
  // change it.
  const bool warn = !cli || key_order(config) || has_db_reset(config) || facts.skipped != 0 ||
                    !facts.gaps.empty();
  const std::string replay_in_ci = "run `zelvane app replay <repo> --build <the binary>` in CI";
  std::string detail;
  // The first branch that fits supplies the whole text, so the order is a ranking. Gaps of a
  // command-line app come first, since they list everything that trycmd leaves out.
  if (cli && !facts.gaps.empty()) {
    std::string listing;
    if (facts.across_lines > 0) {
      listing = ", and skips the " + std::to_string(facts.across_lines) +
                " cases a normalizer that spans lines rewrote";
      if (config && !config->across_lines) {
        listing +=
            " (this recording did not keep which cases those are, so it skips every case with a "
            "`[..]`: record again to skip only them)";
      }
    }
    detail =
        "rust/app/tests/app_cases.rs runs the cases with trycmd on `cargo test`, which does "
        "not check " +
        joined(facts.gaps) + listing + ": " + replay_in_ci + " for those";
  } else if (facts.kind == FrontDoorKind::Library) {
    detail =
        "the recorded cases ran through the units' bindings, which the lift removes: `cargo test` "
        "on the crates is what CI keeps; turn the cases that matter into Rust tests";
  } else if (facts.kind == FrontDoorKind::Http) {
    // Library and HTTP front doors are settled before the settings are looked at, because the
    // later texts speak of cases run by trycmd.
    detail = "trycmd runs command lines only: " + replay_in_ci + " for the HTTP cases";
  } else if (has_db_reset(config)) {
    // Comes before the texts about skipped cases: with a reset command the whole test file is
    // ignored, so naming single skipped cases would mislead.
    detail =
        "the recording resets state with a --db-reset command before each case, which trycmd "
        "cannot run: rust/app/tests/app_cases.rs is ignored on `cargo test`, so " +
        replay_in_ci;
  } else if (config && !config->unordered.empty()) {
    detail =
        "rust/app/tests/app_cases.rs runs the cases with trycmd on `cargo test`, which compares "
        "line order exactly, so it skips the cases whose order the original's own runs disagreed "
        "on: also run `zelvane app replay` in CI for them";
  } else if (facts.rechecked > 0) {
    detail =
        "rust/app/tests/app_cases.rs runs the cases with trycmd on `cargo test`, which compares "
        "written files by their exact names, so it skips the cases that wrote a file named by a "
        "normalized value (a time, an id): also run `zelvane app replay` in CI for them";
  } else if (key_order(config)) {
    detail =
        "rust/app/tests/app_cases.rs runs the cases with trycmd on `cargo test`, which compares "
        "JSON as text: also run `zelvane app replay` in CI for the key-order normalizer";
  } else {
    detail = "rust/app/tests/app_cases.rs runs the recorded cases with trycmd on `cargo test`";
  }
  return {"replay in CI", warn ? Mark::Warn : Mark::Pass, std::move(detail)};
}

std::vector<std::string> find_binding_users(const fs::path& root,
                                            const std::vector<app_record::WiredUnit>& units) {
  std::vector<std::string> needles;
  for (const app_record::WiredUnit& unit : units) {
    needles.push_back(unit.crate);
    // Rust code writes the crate `my-unit` as `my_unit`, while manifests may use the hyphen, so
    // both spellings are searched. A name without a hyphen is entered twice, which does not repeat
    // a result.
    std::string underscored = unit.crate;
    std::ranges::replace(underscored, '-', '_');
    needles.push_back(std::move(underscored));
  }
  // This is 1,048,576 bytes; a file of exactly that size is still read.
  constexpr std::uintmax_t kLargest = 1024 * 1024;
  std::vector<std::string> users;
  for (const fs::path& file : paths::walk_files(paths::walk_repo_files_for_lift(root))) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // If the size cannot be found, the file is tried anyway, and the read below decides.
    if (!ec && size > kLargest) continue;
    const std::optional<std::string> text = paths::try_read_file(file);
    // Text that is not valid UTF-8, such as most binary data, is not searched.
    if (!text || !is_valid_utf8(*text)) continue;
    if (std::ranges::any_of(needles, [&](const std::string& needle) {
          // An empty needle would be found in every file. The test is a plain substring search, so
          // a mention in a comment or inside a longer name counts too.
          return !needle.empty() && text->find(needle) != std::string::npos;
        }))
      users.push_back(utf8_lossy(file.lexically_relative(root).string()));
  }
  std::ranges::sort(users);
  return users;
}

// Compares the `src/port.rs` of both folders in each pair byte for byte. Two files that are both
// unreadable compare equal, one alone does not, and an empty list gives true.
bool ports_unchanged(const std::vector<std::pair<fs::path, fs::path>>& crates) {
  return std::ranges::all_of(crates, [](const std::pair<fs::path, fs::path>& pair) {
    return paths::try_read_file(pair.first / "src/port.rs") ==
           paths::try_read_file(pair.second / "src/port.rs");
  });
}

}  // namespace zelvane::front_door
