#include "app_compare/case_filters.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

TEST(CaseFilters, KeepMatchingFileComparesTheNormalizedPath) {
  const std::vector<Regex> normalizers = {Regex("\\d{4}-\\d{2}-\\d{2}")};
  const std::set<fs::path> excluded = {"logs/2024-01-02.txt"};
  EXPECT_TRUE(keep_matching_file("out/2031-12-24.txt", {}, normalizers, "out/[..].txt"));
  EXPECT_FALSE(keep_matching_file("out/2031-12-24.csv", {}, normalizers, "out/[..].txt"));
  EXPECT_FALSE(keep_matching_file("logs/2024-01-02.txt", excluded, normalizers, "logs/[..].txt"));
  EXPECT_TRUE(keep_matching_file("plain.txt", excluded, {}, "plain.txt"));
}

TEST(CaseFilters, FieldHasWildcardsByField) {
  OriginalRun first;
  first.stdout_bytes = "took [..] ms\n";
  first.files[fs::path("out.txt")] = "...\n";
  OriginalRun second;
  second.stderr_bytes = "plain\n";
  second.effects = "GET /x [..]\n";
  const struct {
    const char* field;
    bool want;
  } cases[] = {
      {"stdout", true},       {"stderr", false},         {"effects", true},
      {"file out.txt", true}, {"file other.txt", false}, {"files", false},
      {"file", false},        {"file ", false},          {"status", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(field_has_wildcards(c.field, first, second), c.want);
  }
}

TEST(CaseFilters, SnapshotEntryLeavesOutWhatItCannotSee) {
  testing::ScratchDir dir;
  const fs::path base = dir.path() / "base";
  testing::write_file(base / "sub/a.txt", "abc");
  testing::write_file(dir.path() / "outside.txt", "x");
  const std::optional<SnapshotEntry> entry = snapshot_entry(base / "sub/a.txt", base);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->relative, "sub/a.txt");
  EXPECT_EQ(entry->size, 3u);
  EXPECT_FALSE(snapshot_entry(base / "gone.txt", base));
  EXPECT_FALSE(snapshot_entry(dir.path() / "outside.txt", base));
  EXPECT_FALSE(snapshot_entry(base / "../outside.txt", base));
}

}  // namespace
}  // namespace zelvane::app_record
