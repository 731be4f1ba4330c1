// TEMPORARY: the source checks and the tests baseline the gate calls, declared as they are named
// until their own files arrive; removed once they do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "gate/report.h"
#include "model/manifest.h"

namespace zelvane::gate {

struct TestCounts {
  std::uint64_t tests = 0;
  std::uint64_t asserts = 0;
  std::uint64_t ignored = 0;
  std::uint64_t should_panic = 0;
  std::optional<std::uint64_t> known_diffs;
  std::optional<std::uint64_t> recorded_cases;
  std::optional<std::uint64_t> known_diffs_accepted;
  std::optional<std::uint64_t> dropped_accepted;
};

std::optional<TestCounts> read_tests_baseline(const std::filesystem::path& crate_dir);
void save_tests_baseline(const std::filesystem::path& crate_dir,
                         std::optional<std::uint64_t> accepted_known_diffs,
                         std::optional<std::uint64_t> accepted_dropped);
std::uint64_t count_known_diffs(const std::filesystem::path& crate_dir);
Check compare_tests_baseline(const std::filesystem::path& crate_dir);
std::optional<Check> check_literals(const std::filesystem::path& crate_dir,
                                    const model::Manifest& manifest);
Check check_runtime(const std::filesystem::path& crate_dir, const model::Manifest& manifest);
Check check_spawns(const std::filesystem::path& crate_dir, const model::Manifest& manifest);
Check check_ported(const std::filesystem::path& crate_dir);
std::vector<std::filesystem::path> original_unit_files(const model::Manifest& manifest);
std::pair<std::uint64_t, std::uint64_t> count_marker_comments(const std::filesystem::path& crate_dir);

}  // namespace zelvane::gate
