// Pieces of the lift's checklist on the staged copy: gate checks as rows, the row that says what
// the lifted application's own `cargo test` leaves to `app replay` in CI, and the check that the
// staging left every port as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "case_files/front_door_state.h"
#include "gate/report.h"
#include "lift/lift.h"
#include "model/app_cases.h"

namespace zelvane::front_door {

/// The row of a gate check: "{label}: {check}", pass or fail, the check's detail.
Item gate_check_item(std::string_view label, const gate::Check& check);

/// "{name}: {detail}" of every failing row, in order.
std::vector<std::string> failing_items(const std::vector<Item>& items);

/// What the recorded-cases test cannot check, each phrase once: effects, float tolerance,
/// normalizers (from `config`, when there is one), files a case removes and effects files
/// (from the cases folder `cases_dir`).
std::vector<std::string> trycmd_gaps(const std::filesystem::path& cases_dir,
                                     const model::Config* config);

/// What decides the "replay in CI" row.
struct ReplayInCiFacts {
  app_record::FrontDoorKind kind = app_record::FrontDoorKind::Cli;
  const model::Config* config = nullptr;
  /// The cases the lifted test skips.
  size_t skipped = 0;
  std::vector<std::string> gaps;
  /// The cases a normalizer spanning lines rewrote.
  size_t across_lines = 0;
  /// The cases the current normalizers would change.
  size_t rechecked = 0;
};

/// The "replay in CI" row: pass only for a command-line application whose recorded cases
/// trycmd checks as they are; else a warning naming what to run in CI.
Item replay_in_ci_item(const ReplayInCiFacts& facts);

/// The files of the repository at `root` (the lift's walk, so neither `rust/` nor unit crates;
/// text files of at most 1 MiB) that name a wired unit's crate, as written or with `_` for `-`:
/// relative to `root`, sorted.
std::vector<std::string> find_binding_users(const std::filesystem::path& root,
                                            const std::vector<app_record::WiredUnit>& units);

/// True when `src/port.rs` is the same in each pair of a repository crate and its staged copy
/// (two unreadable files count as the same).
bool ports_unchanged(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& crates);

}  // namespace zelvane::front_door
