/*
 * Checks the shared harness helpers through their public functions, mostly with tables of inputs
 * and expected results. The kept-answer test is the exception: it runs a sequence of calls against
 * one file in a scratch folder, where each expectation depends on what the earlier calls stored.
 * Its steps therefore cannot be reordered or removed singly.
 */
#include "harness/common/utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "paths/file_io.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

TEST(HarnessUtilities, ForceOriginalModeSetsTheUnitSwitch) {
  // The variable name is not just the crate name in capitals: "parser-rs" loses its ending,
  // "unit_unit_cache" loses both leading "unit_" parts, and the dash of "date-utils" becomes an
  // underscore.
  const struct {
    std::string_view crate_name;
    std::string_view want;
  } cases[] = {
      {"parser-rs", "ZELVANE_UNIT_PARSER"},
      {"2fa", "ZELVANE_UNIT_2FA"},
      {"unit_unit_cache", "ZELVANE_UNIT_CACHE"},
      {"date-utils", "ZELVANE_UNIT_DATE_UTILS"},
  };
  for (const auto& c : cases) {
    model::Manifest manifest;
    manifest.unit = "src/unit.py";
    manifest.crate_name = std::string(c.crate_name);
    process::Command command("driver");
    force_original_mode(command, manifest);
    // An assertion that stops the test, since the next lines index the first entry.
    ASSERT_EQ(command.env.size(), 1U) << c.crate_name;
    EXPECT_EQ(command.env[0].name, c.want);
    EXPECT_EQ(command.env[0].value, "original");
  }
}

TEST(HarnessUtilities, PythonModuleCandidates) {
  const fs::path base = "/repo";
  using Paths = std::vector<fs::path>;
  EXPECT_EQ(python_module_candidates(base, "a.b"),
            (Paths{"/repo/a/b.py", "/repo/a/b/__init__.py"}));
  // Leading, doubled and trailing dots each produce an empty segment, and none of them may reach
  // the path.
  EXPECT_EQ(python_module_candidates(base, ".pkg..mod."),
            (Paths{"/repo/pkg/mod.py", "/repo/pkg/mod/__init__.py"}));
  EXPECT_EQ(python_module_candidates(base, "m"), (Paths{"/repo/m.py", "/repo/m/__init__.py"}));
  EXPECT_TRUE(python_module_candidates(base, "...").empty());
  EXPECT_TRUE(python_module_candidates(base, "").empty());
}

// A kept answer is given again while its stamp holds, and asked again once the stamp moves;
// without a stamp or an answer nothing is kept.
TEST(HarnessUtilities, KeptAnswersFollowTheirStamp) {
  testing::ScratchDir scratch;
  const std::filesystem::path stored = scratch.path() / "answer";
  int asked = 0;
  // The counter in the text shows which call produced an answer, and the final newline shows that
  // stored text comes back unchanged.
  const auto ask = [&]() -> std::optional<std::string> {
    ++asked;
    return "answer " + std::to_string(asked) + "\n";
  };
  EXPECT_EQ(kept_answer(stored, "s1", ask), "answer 1\n");
  EXPECT_EQ(kept_answer(stored, "s1", ask), "answer 1\n");
  EXPECT_EQ(asked, 1);
  // Storing under "s2" replaces the "s1" answer, as the file holds one stamp and one answer.
  EXPECT_EQ(kept_answer(stored, "s2", ask), "answer 2\n");
  EXPECT_EQ(kept_answer(stored, "s2", ask), "answer 2\n");
  // Without a stamp the stored file is neither read nor written: `ask` runs a third time, yet the
  // next call still finds "answer 2" under "s2".
  EXPECT_EQ(kept_answer(stored, std::nullopt, ask), "answer 3\n");
  EXPECT_EQ(kept_answer(stored, "s2", ask), "answer 2\n");
  EXPECT_EQ(asked, 3);
  // The new stamp forces a question, but an empty answer must not overwrite the file, so "s2" is
  // still answered from it below.
  EXPECT_EQ(kept_answer(stored, "s3", [] { return std::optional<std::string>(); }), std::nullopt);
  EXPECT_EQ(kept_answer(stored, "s2", ask), "answer 2\n");

  // What a stamp is made of moves with the file.
  const std::filesystem::path file = scratch.path() / "tool";
  const auto stamp = [&] {
    Sha256 hash;
    paths::hash_file_stamp(hash, file);
    return hash.finish_hex();
  };
  // A missing file must still give a stamp, and one that differs once the file exists.
  const std::string absent = stamp();
  testing::write_file(file, "one");
  const std::string present = stamp();
  EXPECT_NE(present, absent);
  EXPECT_EQ(stamp(), present);
  // The new text differs from the old in length as well as in content, 5 bytes against 3.
  testing::write_file(file, "three");
  EXPECT_NE(stamp(), present);
}

TEST(HarnessUtilities, StdoutLastWord) {
  // The last case ends in a byte that is not UTF-8, which comes back as the three bytes of U+FFFD.
  const struct {
    std::string_view out;
    std::string_view want;
  } cases[] = {
      {"wasm-bindgen 0.2.92\n", "0.2.92"},
      {"  0.2.92  ", "0.2.92"},
      {"", ""},
      {"a b \xff", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    process::CapturedOutput output;
    output.stdout = std::string(c.out);
    // Error output is filled in to show that it has no effect on the result.
    output.stderr = "noise";
    EXPECT_EQ(stdout_last_word(std::move(output)), c.want) << c.out;
  }
}

TEST(HarnessUtilities, ShortTexts) {
  EXPECT_EQ(found_version_suffix("0.2.90"), " (found 0.2.90)");
  EXPECT_EQ(path_line_label("src/a.py", 12), "src/a.py:12");
}

TEST(HarnessUtilities, TextLinesDropCarriageReturnsAndNoFinalEmptyLine) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> want;
  };
  // An empty text has no lines, while a lone "\n" has one empty line. The "\r" of "a\r" stays
  // because no "\n" follows it.
  const Case cases[] = {
      {"", {}},     {"a\r\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"a\r", {"a\r"}},
      {"\n", {""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_lines(c.text), c.want) << c.text;
}

TEST(HarnessUtilities, ReferencePatterns) {
  // The call stands on the second line and is indented, so the pattern must anchor at each line
  // and allow leading blanks.
  const std::optional<Captures> ruby =
      ruby_require_relative_pattern().captures("x = 1\n  require_relative('lib/util')\n");
  ASSERT_TRUE(ruby.has_value());
  EXPECT_EQ(ruby->text(1), "lib/util");

  const std::optional<Captures> cargo =
      cargo_path_dependency_pattern().captures(R"(core = { path = "../core" })");
  ASSERT_TRUE(cargo.has_value());
  EXPECT_EQ(cargo->text(1), "../core");
  // The word boundary before "path" keeps longer keys that end in it from matching.
  EXPECT_FALSE(cargo_path_dependency_pattern().is_match(R"(xpath = "a")"));

  // Covers a relative import whose parenthesis stays open at the line end, a plain import of two
  // modules, and an indented import with dots but no module name.
  const std::vector<Captures> imports = python_import_pattern().captures_all(
      "from ..pkg.mod import (a, b\nimport os, json\n    from . import sib\n");
  ASSERT_EQ(imports.size(), 3U);
  EXPECT_EQ(imports[0].text(1), "..");
  EXPECT_EQ(imports[0].text(2), "pkg.mod");
  EXPECT_EQ(imports[0].text(3), "a, b");
  EXPECT_EQ(imports[1].text(4), "os, json");
  EXPECT_EQ(imports[2].text(1), ".");
  EXPECT_EQ(imports[2].text(3), "sib");
  // Compiled once: every call gives the same pattern.
  EXPECT_EQ(&python_import_pattern(), &python_import_pattern());
}

}  // namespace
}  // namespace zelvane::harness
