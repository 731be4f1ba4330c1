/*
 * Finds files in the source tree and compares a test's output with them, or rewrites them when the
 * environment asks for it. Both reading and writing are binary, so line endings count.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelvane::testing {

std::filesystem::path source_path(std::string_view relative) {
  return std::filesystem::path(ZELVANE_SOURCE_DIR) / relative;
}

std::string read_source_file(std::string_view relative) {
  std::ifstream in(source_path(relative), std::ios::binary);
  // EXPECT records the failure and carries on, so the caller of an unreadable file gets an empty
  // string.
  EXPECT_TRUE(in.good()) << "cannot read " << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_golden(std::string_view relative, std::string_view actual) {
  const char* update = std::getenv("ZELVANE_UPDATE_GOLDEN");
  // Just the exact value 1 rewrites, and nothing is compared in that run.
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::path path = source_path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_source_file(relative), actual)
      << "golden file " << relative << " differs; rerun with ZELVANE_UPDATE_GOLDEN=1 to refresh it";
}

}  // namespace zelvane::testing
