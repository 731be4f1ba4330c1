/*
 * Runs the case views over files written to scratch folders and compares what they return. Three
 * of the tests build a fresh Recorded repository and then change its config or add files between
 * calls, so each expectation depends on the statements above it. The last test passes
 * list_spec_cases a bare folder, because that view takes the cases folder itself and not a
 * repository root.
 */
#include "app_cases/case_views.h"

#include <gtest/gtest.h>

#include "case_files/trycmd_case.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A repository with recorded cases of `mytool` and a README of examples.
struct Recorded {
  testing::ScratchDir dir;
  // Members initialise in declaration order, so dir has to stay ahead of root, and root ahead of
  // cases.
  fs::path root = dir.path();
  fs::path cases = root / "rust/app-cases";
  model::Config config = model::Config::new_app("mytool");

  Recorded() {
    config.run = {"mytool"};
    const auto record = [&](const char* name, std::vector<std::string> args,
                            std::optional<std::string> stdin, RecordedResult result) {
      model::Input input;
      input.args = std::move(args);
      input.stdin = std::move(stdin);
      write_trycmd_case(cases, "mytool", name, input, result);
    };
    record("greet", {"greet", "Bob"}, std::nullopt, {.stdout = "Hello Bob\n"});
    // The exit code 3 is what makes front_door_case_args report success as false for this case.
    record("piped", {}, "hi\n", {.stdout = "HI\n", .exit_code = 3});
    record("wild", {"w"}, std::nullopt, {.stdout = "took [..] ms\n"});
    record("dated", {"d"}, std::nullopt, {.files = {{"log.txt", "started 2024-01-02T10:00:00\n"}}});
    write_file(cases / "hand.toml", "args = [\"h\"]\nstatus = \"failed\"\n");
    write_file(cases / "hand.stderr", "at [..]\n");
    write_file(root / "README.md",
               "```sh\nmytool greet Bob\necho hi | mytool\necho ho | mytool\n"
               "mytool new 'two words'\nmytool new 'two words'\n```\n");
  }
};

TEST(CaseViews, FrontDoorArgsAndNewExamples) {
  Recorded repo;
  EXPECT_EQ(
      front_door_case_args(repo.root),
      (std::vector<RecordedCall>{
          {{"d"}, true}, {{"greet", "Bob"}, true}, {{"h"}, false}, {{}, false}, {{"w"}, true}}));
  // Piping "hi" matches the piped case but "ho" does not, so a bare mytool still counts as new;
  // the repeated last example appears once.
  EXPECT_EQ(new_doc_examples(repo.root, repo.config),
            (std::vector<std::string>{"mytool", "mytool new 'two words'"}));
}

TEST(CaseViews, ListingFollowsLineSpanningNormalizers) {
  Recorded repo;
  EXPECT_TRUE(app_cases_listing(repo.root, repo.config).empty());
  repo.config.normalize = {"timestamps", "uuids"};
  EXPECT_TRUE(app_cases_listing(repo.root, repo.config).empty());
  repo.config.normalizers = {{"multi", "begin\\n.*end"}};
  EXPECT_EQ(app_cases_listing(repo.root, repo.config), (std::vector<std::string>{"hand", "wild"}));
  // A recorded case is now judged by across_lines: greet is named there and listed without any
  // "[..]", wild is not named and drops out, and hand, absent from recorded, is still found by its
  // "[..]".
  repo.config.recorded = {"greet", "wild"};
  repo.config.across_lines = std::map<std::string, std::vector<std::string>>{{"greet", {"stdout"}}};
  EXPECT_EQ(app_cases_listing(repo.root, repo.config), (std::vector<std::string>{"greet", "hand"}));
}

TEST(CaseViews, RecheckFindsFilesANormalizerWouldChange) {
  Recorded repo;
  write_file(repo.cases / "a-first.out/plain.txt", "nothing to replace\n");
  EXPECT_TRUE(recheck_app_cases(repo.root, repo.config).empty());
  repo.config.normalize = {"timestamps"};
  // There is no b.toml, so the name b comes from the b.out folder alone, and the file is found
  // below a subfolder.
  write_file(repo.cases / "b.out/x/when.txt", "at 10:11:12\n");
  EXPECT_EQ(recheck_app_cases(repo.root, repo.config), (std::vector<std::string>{"b", "dated"}));
  repo.config.normalize = {"nonsense"};
  EXPECT_NE(testing::error_of([&] { recheck_app_cases(repo.root, repo.config); }), "no error");
}

TEST(CaseViews, SpecCasesListOnlyTomlFiles) {
  testing::ScratchDir dir;
  const fs::path folder = dir.path();
  // The upper-case extension and the directory named b.toml are both left out of the expected
  // list.
  write_file(folder / "a.TOML", "args = [\"x\"]");
  fs::create_directory(folder / "b.toml");
  write_file(folder / "c.toml", "args = \"one two\"");
  write_file(folder / "c.stdout", "out\n");
  write_file(folder / "d.toml", "");
  EXPECT_EQ(list_spec_cases(folder),
            (std::vector<SpecCase>{{"c", {"one", "two"}, "out\n"}, {"d", {}, std::nullopt}}));
  write_file(folder / "c.toml", "args = [");
  EXPECT_TRUE(testing::error_of([&] { list_spec_cases(folder); }).starts_with("parsing "));
  EXPECT_TRUE(testing::error_of([&] {
                list_spec_cases(folder / "none");
              }).starts_with("reading " + (folder / "none").string() + ": "));
}

}  // namespace
}  // namespace zelvane::app_record
