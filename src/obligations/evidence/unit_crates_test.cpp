/*
 * Builds a scratch repository with one crate folder for each situation and checks what the reader
 * returns, how it numbers the cases and when it warns. One warnings list is shared by the calls,
 * so their order matters.
 */
#include "obligations/evidence/unit_crates.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::evidence {
namespace {

using testing::ScratchDir;
using testing::write_file;

constexpr std::string_view kManifest =
    R"({"schema": "zelvane/bridge@1", "root": "{ROOT}", "unit": "u.py", "language": "python",
        "kind": "pyo3", "crate_name": "u", "exports": []})";

std::string manifest_with_root(std::string_view root) {
  std::string text(kManifest);
  // 6 is the length of `{ROOT}`, so exactly the placeholder is replaced.
  text.replace(text.find("{ROOT}"), 6, root);
  return text;
}

TEST(UnitCrates, ReadsCratesOfThisRepositoryWithNumberedCases) {
  const ScratchDir scratch;
  const std::filesystem::path root = scratch.path() / "repo";
  write_file(root / "rust/u/zelvane.json", manifest_with_root("../.."));
  write_file(root / "rust/u/cases.jsonl", "{\"fn\":\"f\"}\n\n{\"fn\":\"g\"}\nnot json\n[1]\n{}\n");
  write_file(root / "rust/bare/zelvane.json", manifest_with_root("../.."));
  write_file(root / "rust/app/zelvane.json", R"({"schema": "zelvane/front-door@1"})");
  // This root is the parent of the repository, so the crate counts as belonging elsewhere.
  write_file(root / "rust/other/zelvane.json", manifest_with_root(scratch.path().string()));
  write_file(root / "rust/notes.txt", "");
  std::filesystem::create_directories(scratch.path() / "outside");
  std::filesystem::create_directory_symlink(scratch.path() / "outside", root / "rust/link");

  std::vector<std::string> warnings;
  const std::optional<BridgeCrate> crate = read_bridge_manifest(root, "u", warnings);
  ASSERT_TRUE(crate.has_value());
  EXPECT_EQ(crate->folder, "rust/u");
  ASSERT_EQ(crate->cases.size(), 3u);
  EXPECT_EQ(crate->cases[0].line, 1u);
  EXPECT_EQ(crate->cases[1].line, 3u);
  EXPECT_EQ(crate->cases[2].line, 6u);

  const std::optional<BridgeCrate> bare = read_bridge_manifest(root, "bare", warnings);
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->cases.empty());
  for (const char* name : {"app", "other", "notes.txt", "missing"}) {
    EXPECT_FALSE(read_bridge_manifest(root, name, warnings).has_value()) << name;
  }
  // Checked before the link is read, to show that the earlier rejections were silent.
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(read_bridge_manifest(root, "link", warnings).has_value());
  EXPECT_EQ(warnings, std::vector<std::string>{"rust/link: a link that leaves the repository"});
}

}  // namespace
}  // namespace zelvane::obligations::evidence
