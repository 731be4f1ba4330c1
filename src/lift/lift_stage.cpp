/*
 * Builds the copy of the front door and its crates that a lift works on. Crates are copied to the
 * same place below the stage's `rust` folder that they have in the repository, so relative path
 * dependencies between them still resolve. Each copied crate is then stripped, and the skeleton is
 * written last, over the copied front door.
 */
#include "lift/lift_stage.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "case_files/cases_folder.h"
#include "lift/lift_commit.h"
#include "lift/lift_dependencies.h"
#include "lift/lift_unit_crate.h"
#include "lift/lifted_skeleton.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

fs::path canonical_or_plain(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

fs::path new_stage_folder() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const long long nanos = std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return fs::temp_directory_path() /
         ("zelvane-lift-" + std::to_string(::getpid()) + "-" + std::to_string(nanos));
}

Stage stage_lift(const fs::path& root, const fs::path& folder, app_record::State& state,
                 const std::vector<fs::path>& crates, const StageInputs& inputs) {
  Stage stage;
  stage.folder = folder;
  const fs::path rust = canonical_or_plain(root / "rust");
  copy_crate_tree(root / "rust/app", folder / "rust/app", true);
  const fs::path cases = app_record::app_cases_dir(root);
  std::error_code ec;
  if (fs::is_directory(cases, ec)) copy_crate_tree(cases, folder / "rust/app-cases", true);

  auto stage_crate = [&](const fs::path& crate) {
    // Both paths must be canonical for this to work: `/repo/rust/tool` relative to `/repo/rust` is
    // `tool`, which lands in `<folder>/rust/tool`.
    const fs::path staged = folder / "rust" / crate.lexically_relative(rust);
    copy_crate_tree(crate, staged, true);
    lift_unit_crate(staged);
    return staged;
  };
  for (const fs::path& crate : crates)
    stage.units.emplace_back(stage_crate(crate), crate);

  const fs::path app = canonical_or_plain(root / "rust/app");
  std::vector<fs::path> starts = crates;
  starts.push_back(app);
  for (const fs::path& dependency : local_path_dependencies(starts, rust)) {
    // A crate may depend back on the front door, which is already copied and must not be stripped
    // like a unit crate.
    if (dependency == app) continue;
    stage.dependencies.emplace_back(stage_crate(dependency), dependency);
  }

  write_lifted_skeleton(folder / "rust/app", state, inputs.app_name, inputs.skips, inputs.db_reset);
  return stage;
}

}  // namespace zelvane::front_door
