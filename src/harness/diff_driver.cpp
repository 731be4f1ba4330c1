#include "harness/diff_driver.h"

#include "base/error.h"

namespace zelvane::harness {

model::DiffOutcome diff_command_driver(const DiffRequest&,
                                       std::optional<std::chrono::milliseconds>) {
  bail("diff is not available in this build yet");
}

bool built_library_is_stale(const std::filesystem::path&, const std::filesystem::path&) {
  return false;
}

void crate_source_files(const std::filesystem::path&, std::set<std::filesystem::path>&,
                        std::vector<std::filesystem::path>&) {}

}  // namespace zelvane::harness
