#include "gate/coverage_row.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

// The note of a language whose runs measure no coverage, as the row adds it to its detail.
constexpr std::string_view kCSharpNote =
    "; line coverage of the original is not measured for C# units, so nothing shows how much "
    "of it the recorded cases ran";

model::Manifest manifest_with(const fs::path& root, int functions,
                              Language language = Language::CSharp) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.language = language;
  for (int i = 0; i < functions; ++i) {
    model::ExportedFn fn;
    fn.name = fmt::format("f{}", i);
    fn.file = "src\\m.ts";
    manifest.exports.push_back(fn);
  }
  return manifest;
}

TEST(CoverageRow, ListsUncoveredExportsInOrderWithClassesAndMethods) {
  ScratchDir repo("coverage-row");
  const fs::path crate = repo.path() / "rust/unit";
  // A call counts with its outcome; a class with its constructor's result, and a method when the
  // results line up with the calls.
  write_file(crate / "cases.jsonl",
             "{\"fn\":\"f0\",\"args\":[],\"ok\":1}\r\n\nnot json\n{\"fn\":\"f1\",\"args\":[]}\n"
             "{\"class\":\"Shape\",\"calls\":[{\"method\":\"grow\",\"args\":[]}],"
             "\"results\":[{\"ok\":null},{\"ok\":2}]}\n"
             "{\"class\":\"Shape\",\"calls\":[{\"method\":\"area\",\"args\":[]}],"
             "\"results\":[{\"ok\":null}]}\n");
  model::Manifest manifest = manifest_with(repo.path(), 2);
  model::ExportedClass shape;
  shape.name = "Shape";
  shape.file = "src\\geo.ts";
  shape.methods.resize(2);
  shape.methods[0].name = "area";
  shape.methods[1].name = "grow";
  manifest.classes.push_back(shape);
  model::ExportedClass other;
  other.name = "Other";
  other.file = "src/o.ts";
  manifest.classes.push_back(other);
  const Check row = check_coverage(crate, manifest);
  EXPECT_FALSE(row.passed);
  EXPECT_EQ(row.detail,
            fmt::format("3 of the unit's exports have no recorded case: export:src/m.ts#f1, "
                        "export:src/geo.ts#Shape.area, export:src/o.ts#Other{}",
                        kCSharpNote));
  EXPECT_FALSE(row.fix);
}

TEST(CoverageRow, CutsTheListAfterTwentyAndWaiversExcuse) {
  ScratchDir repo("coverage-many");
  const fs::path crate = repo.path() / "rust/unit";
  fs::create_directories(crate);
  Check row = check_coverage(crate, manifest_with(repo.path(), 23));
  EXPECT_NE(row.detail.find("23 of the unit's exports have no recorded case: export:src/m.ts#f0, "),
            std::string::npos);
  EXPECT_TRUE(row.detail.ends_with(fmt::format("export:src/m.ts#f19, and 3 more{}", kCSharpNote)))
      << row.detail;

  write_file(repo.path() / "rust/DECISIONS.md",
             "## ADR-001: Waive\nContext: `export:src/m.ts#f0`\n");
  write_file(repo.path() / "rust/obligations-decisions.toml",
             "[[waive]]\nadr = \"ADR-001\"\ndate = \"2026-01-01\"\nreason = \"r\"\n"
             "items = [\"export:src/m.ts#f0\"]\n");
  row = check_coverage(crate, manifest_with(repo.path(), 1));
  EXPECT_TRUE(row.passed);
  EXPECT_EQ(row.detail, fmt::format("every export has a recorded case{}", kCSharpNote));

  // A waiver holds only with its decision record.
  fs::remove(repo.path() / "rust/DECISIONS.md");
  row = check_coverage(crate, manifest_with(repo.path(), 1));
  EXPECT_FALSE(row.passed);
  EXPECT_EQ(
      row.detail,
      fmt::format(
          "the waived obligations could not be read: invalid rust/obligations-decisions.toml:\n"
          "  - [[waive]] #1: ADR-001 is not in rust/DECISIONS.md: a waiver only holds with "
          "its decision record{}",
          kCSharpNote));
}

TEST(CoverageRow, UnreadableDecisionsFailWithTheCoverageNote) {
  ScratchDir repo("coverage-bad");
  const fs::path crate = repo.path() / "rust/unit";
  write_file(crate / "recorded-from.json", R"({"coverage":{"lines":10,"reached":10,"files":[]}})");
  write_file(repo.path() / "rust/obligations-decisions.toml", "[[waive]\n");
  const Check row = check_coverage(crate, manifest_with(repo.path(), 0));
  EXPECT_FALSE(row.passed);
  EXPECT_TRUE(row.detail.starts_with(
      "the waived obligations could not be read: invalid rust/obligations-decisions.toml: "))
      << row.detail;
  EXPECT_NE(row.detail.find("; the recorded cases ran 10 of the original's 10"), std::string::npos)
      << row.detail;

  // Bindings are checked against the repository's obligations; one that names none fails the row.
  fs::remove(repo.path() / "rust/obligations-decisions.toml");
  write_file(
      repo.path() / "rust/obligations-bindings.toml",
      "[[bind]]\nobligation = \"export:src/m.ts#f0\"\ncases = [\"cli:a\"]\nreason = \"r\"\n");
  const Check bound = check_coverage(crate, manifest_with(repo.path(), 0));
  EXPECT_FALSE(bound.passed);
  EXPECT_TRUE(
      bound.detail.starts_with("the obligations bound by hand could not be read: invalid "
                               "rust/obligations-bindings.toml:\n"))
      << bound.detail;

  fs::remove(repo.path() / "rust/obligations-bindings.toml");
  const Check passing = check_coverage(crate, manifest_with(repo.path(), 0));
  EXPECT_TRUE(passing.passed);
  EXPECT_TRUE(passing.detail.starts_with("the recorded cases ran 10 of")) << passing.detail;
}

// A recording without coverage, in a language whose runs measure it, does not show that its cases
// ran the original: the row says so and fails; languages without coverage pass on their cases
// alone and say that nothing was measured.
TEST(CoverageRow, UnmeasuredCoverageFailsWhereTheLanguageMeasuresIt) {
  ScratchDir repo("coverage-unmeasured");
  const fs::path crate = repo.path() / "rust/unit";
  write_file(crate / "cases.jsonl", "{\"fn\":\"f0\",\"args\":[],\"error\":\"boom\"}\n");
  write_file(crate / "recorded-from.json", R"({"unit":"m.ts"})");
  const std::string unmeasured =
      "line coverage of the original was not measured, so nothing shows how much of it the "
      "recorded cases ran";
  for (const Language language : {Language::Ts, Language::Python, Language::Go, Language::Ruby}) {
    const Check row = check_coverage(crate, manifest_with(repo.path(), 1, language));
    EXPECT_FALSE(row.passed) << display_name(language);
    EXPECT_TRUE(row.detail.starts_with(unmeasured)) << row.detail;
  }
  // Exports without cases are listed first, with the same sentence as the note.
  const Check both = check_coverage(crate, manifest_with(repo.path(), 2, Language::Python));
  EXPECT_EQ(both.detail,
            "1 of the unit's exports have no recorded case: export:src/m.ts#f1; " + unmeasured);

  const Check csharp = check_coverage(crate, manifest_with(repo.path(), 1, Language::CSharp));
  EXPECT_TRUE(csharp.passed);
  EXPECT_EQ(csharp.detail, fmt::format("every export has a recorded case{}", kCSharpNote));

  // Measured coverage passes whatever share it shows.
  write_file(crate / "recorded-from.json", R"({"coverage":{"lines":10,"reached":1,"files":[]}})");
  const Check measured = check_coverage(crate, manifest_with(repo.path(), 1, Language::Ts));
  EXPECT_TRUE(measured.passed);
  EXPECT_EQ(measured.detail, "the recorded cases ran 1 of the original's 10 lines (10%)");
  EXPECT_FALSE(measured.skipped);

  // Lines no case ran do not hold the gate back, but its pass does not check them: the row
  // reads "skip" and names them, with the way to reach them the unit's language has.
  write_file(crate / "recorded-from.json",
             R"({"coverage":{"lines":10,"reached":8,"files":[)"
             R"({"file":"grade.rb","lines":10,"reached":8,"missed":"6-7"}]}})");
  const Check never_ran = check_coverage(crate, manifest_with(repo.path(), 1, Language::Ruby));
  EXPECT_TRUE(never_ran.passed);
  EXPECT_TRUE(never_ran.skipped);
  EXPECT_EQ(never_ran.detail,
            "the recorded cases ran 8 of the original's 10 lines (80%); never ran: grade.rb: 6-7 "
            "(add inputs that reach them, e.g. `record --inputs`)");
}

}  // namespace
}  // namespace zelvane::gate
