#include "switching/marker_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::switching {
namespace {

// A block of `crate` as `enable` writes it, with an optional newline mark on its begin line.
std::string block(const std::string& crate, bool mark = false) {
  auto [begin, end] = block_marker_lines("#", crate, "/repo/rust/" + crate, "/repo/src");
  return begin + (mark ? std::string(kNewlineMark) : "") + "\nbody()\n" + end + "\n";
}

TEST(MarkerBlocks, LinesNameTheCrateAndTheWayToRemoveIt) {
  auto [begin, end] = block_marker_lines("//", "slugify-rs", "/repo/rust/slugify-rs", "/repo/src");
  EXPECT_EQ(begin,
            "// >>> zelvane: slugify-rs is on. `zelvane disable ../rust/slugify-rs` removes this "
            "block.");
  EXPECT_EQ(end, "// <<< zelvane: slugify-rs");
}

TEST(MarkerBlocks, FindsTheBlockWithLooseEndLines) {
  const std::string text = "a\n# >>> zelvane: u is on. x\nbody\n  # <<< zelvane: u \r\nb\n";
  const auto span = locate_unit_block(text, "u");
  ASSERT_TRUE(span);
  EXPECT_EQ(text.substr(span->start, span->end - span->start),
            "# >>> zelvane: u is on. x\nbody\n  # <<< zelvane: u \r\n");
  EXPECT_EQ(*remove_unit_block(text, "u"), "a\nb\n");
}

TEST(MarkerBlocks, CrateNamesSharingAPrefixNeverMatch) {
  const std::string text = "x\n" + block("util-rs");
  EXPECT_FALSE(locate_unit_block(text, "util"));
  EXPECT_TRUE(locate_unit_block(text, "util-rs"));
  const std::string other = "x\n" + block("util");
  EXPECT_FALSE(locate_unit_block(other, "util-rs"));
  // An end line of a longer name does not close the block of the shorter one.
  EXPECT_FALSE(locate_unit_block("# >>> zelvane: util is on.\n# <<< zelvane: util-rs\n", "util"));
}

TEST(MarkerBlocks, ABeginLineWithoutAnEndIsNoBlock) {
  const std::string text = "a\n# >>> zelvane: u is on.\nb\n";
  EXPECT_FALSE(locate_unit_block(text, "u"));
  EXPECT_FALSE(remove_unit_block(text, "u"));
}

TEST(MarkerBlocks, TwoBlocksOfOneUnitLoseOnlyTheFirst) {
  const std::string text = "a\n" + block("u") + "b\n" + block("u");
  EXPECT_EQ(*remove_unit_block(text, "u"), "a\nb\n" + block("u"));
}

TEST(MarkerBlocks, RemovingGivesBackTheNewlineThatEnableAdded) {
  // "a\nb" without a final newline, switched on.
  const std::string on = "a\nb\n" + block("u", true);
  EXPECT_EQ(*remove_unit_block(on, "u"), "a\nb");
  // A one-byte file.
  EXPECT_EQ(*remove_unit_block("x\n" + block("u", true), "u"), "x");
  // A second unit appended after the first: the mark moves on, and removing the second unit
  // then restores the file.
  const std::string both = on + block("v");
  const std::string without_u = *remove_unit_block(both, "u");
  EXPECT_EQ(without_u, "a\nb\n" + block("v", true));
  EXPECT_EQ(*remove_unit_block(without_u, "v"), "a\nb");
  // A marked block at offset 0 keeps the text after it.
  EXPECT_EQ(*remove_unit_block(block("u", true), "u"), "");
}

TEST(MarkerBlocks, ScanNamesTheLinesOfADamagedOrRepeatedBlock) {
  const std::string whole = block("u");
  const std::string begin = whole.substr(0, whole.find('\n') + 1);
  const std::string end = whole.substr(whole.rfind('#'));
  struct Case {
    std::string text;
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {"a\n" + whole + "b\n", {}},
      {"a\n" + block("u-rs") + "b\n", {}},
      {"a\nbody()\n" + end + "b\n", {"3: end line without its begin line"}},
      {"a\n" + begin + "body()\nb\n", {"2: begin line without its end line"}},
      {begin + "x\n" + whole, {"1: begin line without its end line"}},
      {whole + "b\n" + whole, {"5: a second block (the first begins on line 1)"}},
  };
  for (const Case& c : cases) {
    const BlockScan scan = scan_unit_blocks(c.text, "u");
    EXPECT_EQ(scan.faults, c.faults) << c.text;
    EXPECT_EQ(scan.block.has_value(),
              c.faults.empty() && c.text.find(">>> zelvane: u is") != std::string::npos)
        << c.text;
  }
}

TEST(MarkerBlocks, RemovingACrlfBlockGivesBackTheLineEndItAdded) {
  // "a\r\nb" had no final line end: enable added "\r\n" and marked it.
  auto [begin, end] = block_marker_lines("#", "u", "/repo/rust/u", "/repo/src");
  const std::string text =
      "a\r\nb\r\n" + begin + std::string(kNewlineMark) + "\r\nbody()\r\n" + end + "\r\n";
  EXPECT_EQ(*remove_unit_block(text, "u"), "a\r\nb");
  // After a byte order mark, the block starts past it.
  const std::string bom = "\xEF\xBB\xBF" + block("u") + "rest\n";
  EXPECT_EQ(*remove_unit_block(bom, "u"), "\xEF\xBB\xBFrest\n");
}

}  // namespace
}  // namespace zelvane::switching
