/*
 * Checks the rules parser, the appender and both reports by comparing whole files and whole
 * strings. The tests that touch the disk work in a ScratchDir of their own and go through
 * `update_rules`, the call that both shows and appends. Steps within a test build on the file the
 * step before them left, so their order matters.
 */
#include "rules/port_rules.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/scratch.h"
#include "json/write.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::rules {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using Texts = std::vector<std::string>;

TEST(PortRules, OnlyDashLinesWithTextAreRules) {
  // Leading spaces before the dash are allowed and the text is trimmed. The other lines fail for
  // lack of a space after the dash, a blank text or a different marker.
  EXPECT_EQ(parse_rules("# Port rules\n\n  - spaced rule  \n-no space\n- \n-\n* star\n- last"),
            (Texts{"spaced rule", "last"}));
}

TEST(PortRules, AddingNormalizesSkipsDuplicatesAndStartsWithTheHeader) {
  ScratchDir scratch("rules-add");
  const fs::path file = scratch.path() / "rust/RULES.md";
  // The second "a" repeats a rule given in the same call, so the duplicate check has to cover the
  // rules being added as well as those in the file.
  const RulesOutcome first = update_rules(scratch.path(), {"  keep   trailing  zeros ", "a", "a"});
  EXPECT_EQ(first.file, file);
  EXPECT_EQ(first.added, (Texts{"keep trailing zeros", "a"}));
  EXPECT_EQ(first.skipped, (Texts{"a"}));
  EXPECT_EQ(read_file(file), std::string(kRulesHeader) + "- keep trailing zeros\n- a\n");
  EXPECT_EQ(print_rules_outcome(first, scratch.path(), true),
            fmt::format("Added: keep trailing zeros\nAdded: a\nAlready a rule: a\n{} has 2 "
                        "rules.\n",
                        file.string()));

  // Comparison is exact after normalizing; a last line without a newline gets one.
  write_file(file, "Mine.\n- keep order");
  // "keep  order" becomes "keep order" and matches the file, while "Keep order" differs in case
  // and counts as new. The file already has text, so no header is put in front.
  const RulesOutcome second = update_rules(scratch.path(), {"keep  order", "Keep order"});
  EXPECT_EQ(second.skipped, (Texts{"keep order"}));
  EXPECT_EQ(second.added, (Texts{"Keep order"}));
  EXPECT_EQ(read_file(file), "Mine.\n- keep order\n- Keep order\n");
  EXPECT_EQ(json::to_string(rules_outcome_json(second)),
            fmt::format(R"({{"file":"{}","rules":["keep order","Keep order"],"added":["Keep )"
                        R"(order"],"skipped":["keep order"]}})",
                        file.string()));
}

TEST(PortRules, RefusalsTouchNoFile) {
  ScratchDir scratch("rules-refuse");
  EXPECT_EQ(testing::error_of([&] {
              // The valid "ok" comes before the blank rule, so the whole list has to be checked
              // before the folder is made; otherwise `rust` would exist afterwards.
              update_rules(scratch.path(), {"ok", "   "});
            }),
            "a rule needs text");
  EXPECT_FALSE(fs::exists(scratch.path() / "rust"));
  EXPECT_EQ(testing::error_of([&] { update_rules(scratch.path() / "nope", {}); }),
            fmt::format("no folder {}", (scratch.path() / "nope").string()));
}

TEST(PortRules, ShowingAndThePromptBlock) {
  ScratchDir scratch("rules-show");
  const fs::path root = scratch.path() / "my app";
  fs::create_directories(root);
  const RulesOutcome none = update_rules(root, {});
  EXPECT_EQ(
      json::to_string(rules_outcome_json(none)),
      fmt::format(R"({{"file":"{}","rules":[],"added":[]}})", (root / "rust/RULES.md").string()));
  // For the root "." the hint names no folder; for another root it must, in quotes here because
  // "my app" holds a space.
  EXPECT_EQ(print_rules_outcome(none, ".", false),
            fmt::format("No port rules yet in {}. Add one with `zelvane rules --add \"...\"`.\n",
                        (root / "rust/RULES.md").string()));
  EXPECT_EQ(print_rules_outcome(none, root, false),
            fmt::format("No port rules yet in {0}. Add one with `zelvane rules '{1}' --add "
                        "\"...\"`.\n",
                        (root / "rust/RULES.md").string(), root.string()));
  EXPECT_EQ(project_rules_prompt(root), "");

  // An application made by `new` keeps its rules in spec/RULES.md, whose text stays.
  write_file(root / "spec/cases/zelvane.json", "{}");
  write_file(root / "spec/RULES.md", "# Port rules\n\nWritten by new.\n");
  update_rules(root, {"sort by name"});
  EXPECT_EQ(read_file(root / "spec/RULES.md"), "# Port rules\n\nWritten by new.\n- sort by name\n");
  EXPECT_EQ(print_rules_outcome(update_rules(root, {}), ".", false),
            fmt::format("{}:\n- sort by name\n", (root / "spec/RULES.md").string()));
  // The prompt names the file relative to the repository, unlike the report, which prints the full
  // path.
  EXPECT_EQ(project_rules_prompt(root),
            "## Project rules\n\nFrom `spec/RULES.md`: behavior the port must keep exactly, "
            "learned from corrections. Follow every one.\n\n- sort by name\n");
}

TEST(PortRules, ConcurrentAppendsLoseNoRule) {
  ScratchDir scratch("rules-race");
  std::vector<std::thread> writers;
  // Six writers with eight distinct rules each make 48. An append reads the old text and replaces
  // the file, so without the lock two writers could start from the same text and one rule would
  // vanish.
  for (int w = 0; w < 6; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 8; ++i)
        update_rules(scratch.path(), {fmt::format("rule {} of writer {}", i, w)});
    });
  }
  for (std::thread& t : writers)
    t.join();
  const std::string text = read_file(scratch.path() / "rust/RULES.md");
  EXPECT_TRUE(text.starts_with(kRulesHeader));
  // The header has no line that starts with a dash, so it adds nothing to the count.
  EXPECT_EQ(parse_rules(text).size(), 48u);
}

}  // namespace
}  // namespace zelvane::rules
