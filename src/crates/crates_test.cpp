/*
 * Tests the built-in crate table by its size and by sample lookups, and the parser by malformed
 * rows. The expected counts and indexes mirror the embedded table, so adding, removing or
 * reordering its entries can require changes here.
 */
#include "crates/crates.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace zelvane::crates {
namespace {

TEST(Crates, TableHasEverySection) {
  const CratesTable& table = crates_table();
  std::size_t total = 0;
  for (const auto& [section, entries] : table)
    total += entries.size();
  EXPECT_EQ(total, 258u);
  EXPECT_EQ(table.at("ts").size(), 62u);
  EXPECT_EQ(table.at("python").size(), 40u);
  EXPECT_FALSE(table.contains("powershell"));
}

TEST(Crates, Lookups) {
  auto yaml = lookup_crate_entry("ts", "js-yaml");
  ASSERT_TRUE(yaml);
  EXPECT_EQ(yaml->fit, CrateFit::Partial);
  EXPECT_EQ(yaml->index, 0u);
  // Without a matching prefix, a name has to equal an entry's name in full.
  EXPECT_FALSE(lookup_crate_entry("ts", "yaml-x"));
  EXPECT_TRUE(lookup_crate_entry("c", "<openssl/ssl.h>"));
  EXPECT_FALSE(lookup_crate_entry("c", "<openssl>"));
  auto compose = lookup_crate_entry("kotlin", "androidx.compose.ui");
  ASSERT_TRUE(compose);
  EXPECT_EQ(compose->index, 11u);
  EXPECT_EQ(lookup_crate_entry("java", "com.google.common.collect")->index, 0u);
  EXPECT_FALSE(lookup_crate_entry("powershell", "Pester"));
  auto pytest = lookup_crate_entry("python", "pytest");
  ASSERT_TRUE(pytest);
  EXPECT_TRUE(pytest->tooling);
  EXPECT_EQ(pytest->fit, CrateFit::None);
  // The crates field is returned as written, so a "-" in the table reaches the caller unchanged.
  EXPECT_EQ(pytest->crates, "-");
  EXPECT_EQ(pytest->note, "Tooling, not runtime.");
  EXPECT_EQ(lookup_crate_entry("python", "pyyaml")->crates, "serde_yaml_ng, saphyr");
  // Matching is case-sensitive: `pyyaml` is found above, `PyYAML` is not.
  EXPECT_FALSE(lookup_crate_entry("python", "PyYAML"));
  EXPECT_EQ(longest_known_prefix("kotlin", "kotlinx.coroutines.flow.Flow"), "kotlinx.coroutines");
  EXPECT_FALSE(longest_known_prefix("kotlin", "androidx.core.Foo"));
}

TEST(Crates, MalformedTablesAreRefused) {
  // The row has all seven fields and fails on `Good`, since fit words are lower case.
  EXPECT_THROW(read_crates_table("ts\ta\t\tx\tGood\t\t\n"), Error);
  EXPECT_THROW(read_crates_table("ts\ta\n"), Error);
  try {
    read_crates_table("# c\nts\ta\t\tx\tGood\t\t\n");
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "crates.tsv line 2: [[ts]] fit `Good`");
  }
}

}  // namespace
}  // namespace zelvane::crates
