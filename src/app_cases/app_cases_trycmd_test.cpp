/*
 * Checks the Rust test text that runs recorded cases through trycmd, and how that text is read
 * back, compared and rewritten. The first tests compare generated strings and small helpers
 * directly; later ones go through `LiftedApp`, which lays out a minimal application in a scratch
 * directory. Its `update` runs the real update on those files, and the tests then look at the note
 * returned and the text left on disk. Rewritten files are compared by Rust tokens, so the result
 * does not depend on their layout.
 */
#include "app_cases/app_cases_trycmd.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "case_files/cases_folder.h"
#include "case_files/front_door_state.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

TEST(AppCasesTrycmd, SourceListsAutomaticSkipsAndMarksHandAddedOnes) {
  // The names are out of sorted order to show that the calls keep the caller's order. `a.1` is
  // hand-added, so it is absent from the header but still has its call, and the quotes in the
  // application name must come out escaped.
  const std::string source =
      app_cases_test_source("my \"tool\"", "tool-rs", {"b-2", "a.1", "c 3"}, {"a.1"}, false);
  EXPECT_EQ(source,
            "// Automatically skipped cases: [\"b-2\",\"c 3\"]\n"
            "#[test]\n"
            "fn recorded_cases() {\n"
            "    trycmd::TestCases::new()\n"
            "        .register_bin(\n"
            "            \"my \\\"tool\\\"\",\n"
            "            std::path::Path::new(env!(\"CARGO_BIN_EXE_tool-rs\")),\n"
            "        )\n"
            "        .case(\"../app-cases/*.toml\")\n"
            "        .skip(\"../app-cases/b-2.toml\")\n"
            "        // Hand-added skip.\n"
            "        .skip(\"../app-cases/a.1.toml\")\n"
            "        .skip(\"../app-cases/c 3.toml\");\n"
            "}\n");

  // Every form is Rust that rustfmt can lay out (the writer formats each file it writes).
  const std::optional<fs::path> rustfmt = testing::find_program("rustfmt");
  // GTEST_SKIP returns from the test, so it stands after the exact comparison, which therefore
  // runs without rustfmt too.
  if (!rustfmt) GTEST_SKIP() << "rustfmt is not installed";
  testing::ScratchDir dir;
  for (const std::string& text : {source, app_cases_test_source("tool", "tool-rs", {}, {}, false),
                                  app_cases_test_source("tool", "tool-rs", {}, {}, true),
                                  app_cases_test_source("tool", "tool-rs", {"x"}, {}, true)}) {
    testing::write_file(dir.path() / "app_cases.rs", text);
    const testing::BinaryRun check = testing::run_program(
        rustfmt->string(), {"--edition", "2024", (dir.path() / "app_cases.rs").string()});
    EXPECT_EQ(check.exit_code, 0) << text << check.out << check.err;
  }
}

TEST(AppCasesTrycmd, ADatabaseResetIgnoresTheTest) {
  const std::string ignore =
      "#[ignore = \"the recording runs a --db-reset command before each case, which trycmd "
      "cannot: run `zelvane app replay <repo> --build <the binary>`\"]\n";
  EXPECT_EQ(app_cases_test_source("tool", "tool-rs", {}, {}, true),
            "// Automatically skipped cases: []\n#[test]\n" + ignore + "fn recorded_cases() {}\n");
  // One skip is enough to give the ignored test a body again, so the skip stays written in the
  // file.
  const std::string with_skip = recorded_cases_test_fn("tool", "tool-rs", {"x"}, {}, true);
  EXPECT_TRUE(with_skip.starts_with("#[test]\n" + ignore + "fn recorded_cases() {\n")) << with_skip;
  EXPECT_NE(with_skip.find(".skip(\"../app-cases/x.toml\");"), std::string::npos) << with_skip;
}

TEST(AppCasesTrycmd, UnionKeepsFirstOccurrencesAndRequiredSkipsStartWithUnorderedCases) {
  // `b` and `a` come from the first list, `c` from the second and `d` from the third; the later
  // `a`, `b` and `c` are dropped.
  EXPECT_EQ(union_names({"b", "a"}, {"a", "c", "b"}, {"d", "c"}),
            (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_TRUE(union_names({}, {}, {}).empty());

  testing::ScratchDir dir;
  model::Config config = model::Config::new_app("tool");
  // The scratch directory has no cases folder, so both names can only come from the configuration;
  // neither needs a case file to be required.
  config.unordered = {{"zeta", {"stdout"}}, {"alpha", {"stdout"}}};
  EXPECT_EQ(required_trycmd_skips(dir.path(), config), (std::set<std::string>{"alpha", "zeta"}));
}

// A lifted command-line front door whose test of the recorded cases holds `test`, with a case
// file for each of `cases`.
struct LiftedApp {
  // Must be declared before `test`, whose initializer calls `dir.path()`: members are initialized
  // in declaration order.
  testing::ScratchDir dir;
  fs::path test = dir.path() / "rust/app/tests/app_cases.rs";

  // The package is `tool-rs` while the application is `tool`, so a mix-up of the two in the
  // generated text would show. The state must say `lifted`, or the update returns nothing.
  LiftedApp(const std::string& test_text, const std::vector<std::string>& cases) {
    State state;
    state.name = "tool";
    state.lifted = true;
    testing::write_file(dir.path() / "rust/app/Cargo.toml", "[package]\nname = \"tool-rs\"\n");
    write_front_door_state(state, dir.path());
    testing::write_file(test, test_text);
    for (const std::string& name : cases)
      testing::write_file(dir.path() / "rust/app-cases" / (name + ".toml"),
                          "bin.name = \"tool\"\n");
  }

  std::optional<std::pair<std::size_t, std::string>> update(
      const model::Config& config, const std::optional<model::Config>& previous = std::nullopt,
      const std::set<std::string>& automatic_before = {}) const {
    return update_app_cases_test(dir.path(), config, previous, automatic_before);
  }
};

// Comparing a case's stdout in any order is the simplest way to make it a required skip, so
// `unordered` is in effect the list of skips the update must produce.
model::Config unordered_config(std::string name, const std::vector<std::string>& unordered) {
  model::Config config = model::Config::new_app(std::move(name));
  for (const std::string& case_name : unordered)
    config.unordered[case_name] = {"stdout"};
  return config;
}

TEST(AppCasesTrycmd, HeaderAndTokensDecideWhatCountsAsTheGeneratedFile) {
  const auto header =
      read_automatic_skips_header("// Automatically skipped cases: [\"a\",\"b c\"]\nrest");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->first, (std::set<std::string>{"a", "b c"}));
  EXPECT_EQ(header->second, "rest");
  // In turn: a repeated name, a value that is not a string, a header without its line end, a
  // misspelt label, and an array that is never closed.
  for (const std::string_view text :
       {"// Automatically skipped cases: [\"a\",\"a\"]\n", "// Automatically skipped cases: [1]\n",
        "// Automatically skipped cases: [\"a\"]", "// Automatically skipped case: []\n",
        "// Automatically skipped cases: [\"a\"\n"})
    EXPECT_FALSE(read_automatic_skips_header(text)) << text;

  // Layout and a comma before a closing parenthesis make no difference; anything else does.
  EXPECT_TRUE(same_rust_tokens("f(a,\n    b,\n)  ;", "f(a, b);"));
  // The comma and space inside the literal belong to one string token; only the space outside it
  // differs.
  EXPECT_TRUE(same_rust_tokens("x(\"a ,)\")", "x( \"a ,)\" )"));
  EXPECT_FALSE(same_rust_tokens("f(a, b);", "f(a, b) ;// note"));
  EXPECT_FALSE(same_rust_tokens("f(\"a b\")", "f(\"a  b\")"));
  // The comma is forgiven before a closing parenthesis only, not before a bracket.
  EXPECT_FALSE(same_rust_tokens("[a,]", "[a]"));

  EXPECT_EQ(case_file_list({}), "none");
  EXPECT_EQ(case_file_list({"b", "a"}), "a.toml, b.toml");
}

TEST(AppCasesTrycmd, UpdateAddsRequiredSkipsKeepsHandAddedOnesAndDropsTheRest) {
  // `plain` was added by hand without the marker, so the header does not list it.
  const std::string generated =
      "// Automatically skipped cases: [\"auto\"]\n" +
      recorded_cases_test_fn("tool", "tool-rs", {"auto", "gone", "mine", "plain"}, {"gone", "mine"},
                             false);
  // Laid out otherwise than written, as a formatter might.
  std::string reformatted = generated;
  // Seven characters are replaced: the quoted name and its comma. Only line breaks are added, so
  // the tokens still match the generated text.
  reformatted.replace(reformatted.find("\"tool\","), 7, "\n\"tool\",\n");
  // There is no case file for `gone`, which is why even its hand-added mark does not keep it.
  LiftedApp app(reformatted, {"auto", "mine", "plain", "new"});
  // `auto` is no longer required and `gone` lost its case file; `plain` stays and gains the
  // marker.
  const auto updated = app.update(unordered_config("tool", {"new"}));
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->second,
            "rust/app/tests/app_cases.rs: added trycmd skips: new.toml; kept skips: mine.toml, "
            "plain.toml");
  // The three are `new`, `mine` and `plain`. The header may name only `new`, since the other two
  // now count as hand-added.
  EXPECT_EQ(updated->first, 3u);
  const std::string now = testing::read_file(app.test);
  EXPECT_TRUE(now.starts_with("// Automatically skipped cases: [\"new\"]\n")) << now;
  EXPECT_TRUE(same_rust_tokens(
      now,
      app_cases_test_source("tool", "tool-rs", {"mine", "new", "plain"}, {"mine", "plain"}, false)))
      << now;

  // Nothing to add: the message says so and the file, with the same tokens, is not touched.
  testing::write_file(app.test, now + "\n\n");
  const auto again = app.update(unordered_config("tool", {"new"}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->second,
            "rust/app/tests/app_cases.rs: added trycmd skips: none; kept skips: mine.toml, "
            "new.toml, plain.toml");
  EXPECT_EQ(testing::read_file(app.test), now + "\n\n");
}

TEST(AppCasesTrycmd, UpdateLeavesAnEditedTestAlone) {
  const std::string generated = app_cases_test_source("tool", "tool-rs", {"a"}, {}, false);
  const std::string edits[] = {
      // Another assertion.
      generated + "#[test]\nfn more() {}\n",
      // Another glob.
      [&] {
        std::string text = generated;
        text.replace(text.find("*.toml"), 6, "*.trycmd");
        return text;
      }(),
      // The same skip twice.
      app_cases_test_source("tool", "tool-rs", {"a", "a"}, {}, false),
      // No header: compared as a whole, the header line is an edit.
      "// My cases.\n" + recorded_cases_test_fn("tool", "tool-rs", {"a"}, {}, false),
  };
  for (const std::string& text : edits) {
    // The text skips `a` while the configuration requires `b`, so the update has a reason to
    // write. The note must name `b` instead, and the file must stay the same byte for byte.
    LiftedApp app(text, {"a", "b"});
    const auto updated = app.update(unordered_config("tool", {"b"}));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->second,
              "rust/app/tests/app_cases.rs was edited and left unchanged; required trycmd skips: "
              "b.toml")
        << text;
    EXPECT_EQ(testing::read_file(app.test), text);
  }
}

TEST(AppCasesTrycmd, UpdateFollowsARenameAndADatabaseReset) {
  // Generated under the previous name: still recognised, rewritten under the new one.
  LiftedApp app(app_cases_test_source("old", "tool-rs", {}, {}, false), {"a"});
  // The saved state says `tool`, which matches neither name, so the text can only be recognised
  // through the previous configuration's `old` and is written with the current `new`.
  const auto renamed = app.update(unordered_config("new", {"a"}), unordered_config("old", {}), {});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->second,
            "rust/app/tests/app_cases.rs: added trycmd skips: a.toml; kept skips: none");
  EXPECT_TRUE(same_rust_tokens(testing::read_file(app.test),
                               app_cases_test_source("new", "tool-rs", {"a"}, {}, false)));

  // A database reset: the test becomes the ignored, empty one.
  model::Config reset = unordered_config("new", {"a"});
  // `effects` is empty in a new configuration and must be filled before `db_reset` can be set
  // through it.
  reset.effects.emplace();
  reset.effects->db_reset = "make reset";
  // `a` is still unordered and was an automatic skip, yet the ignored form is expected without
  // skips.
  const auto ignored = app.update(reset, unordered_config("new", {"a"}), {"a"});
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->second,
            "rust/app/tests/app_cases.rs is ignored: trycmd cannot run --db-reset; run `app "
            "replay` for these cases");
  EXPECT_TRUE(same_rust_tokens(testing::read_file(app.test),
                               app_cases_test_source("new", "tool-rs", {}, {}, true)));
  // ... and stays so on the next recording.
  const auto still = app.update(reset, reset, {});
  ASSERT_TRUE(still);
  EXPECT_EQ(still->second, ignored->second);
}

TEST(AppCasesTrycmd, NothingHappensWithoutALiftedTest) {
  LiftedApp app(app_cases_test_source("tool", "tool-rs", {}, {}, false), {"a"});
  State state;
  state.name = "tool";
  // Overwrites the state with one where `lifted` keeps its default. The test file is still there,
  // so it is the state alone that stops the first update.
  write_front_door_state(state, app.dir.path());
  EXPECT_FALSE(app.update(unordered_config("tool", {"a"})));
  fs::remove(app.test);
  EXPECT_FALSE(app.update(unordered_config("tool", {"a"})));
  // The previous configuration has an unordered case, but without a test file there are no
  // automatic skips to report, and no error either.
  EXPECT_TRUE(ensure_app_cases_test(app.dir.path(), unordered_config("tool", {"a"})).empty());

  // A lifted test whose crate has lost its package name is an error.
  LiftedApp unnamed(app_cases_test_source("tool", "tool-rs", {}, {}, false), {});
  testing::write_file(unnamed.dir.path() / "rust/app/Cargo.toml", "[package]\nversion = \"1\"\n");
  EXPECT_THROW(
      {
        try {
          unnamed.update(unordered_config("tool", {}));
        } catch (const Error& e) {
          EXPECT_EQ(e.render(), "rust/app/Cargo.toml has no package name");
          // Thrown again so that EXPECT_THROW sees the exception after its message has been
          // checked.
          throw;
        }
      },
      Error);
}

TEST(AppCasesTrycmd, EnsureReadsTheHeaderOrTheRequiredSkipsOfUnchangedCases) {
  // `y` is hand-added, so the header lists `x` alone, and no previous configuration is needed to
  // read it.
  LiftedApp app(app_cases_test_source("tool", "tool-rs", {"x", "y"}, {"y"}, false), {"x"});
  EXPECT_EQ(ensure_app_cases_test(app.dir.path(), std::nullopt), (std::set<std::string>{"x"}));

  // Without a header: the previous configuration's unordered cases, and cases still as the index
  // recorded them.
  testing::write_file(app.test, recorded_cases_test_fn("tool", "tool-rs", {}, {}, false));
  EXPECT_TRUE(ensure_app_cases_test(app.dir.path(), std::nullopt).empty());
  model::Config previous = unordered_config("tool", {"u"});
  // The doubled backslash leaves the pattern `x\n`, which can match across a line end. With it,
  // expected output holding `[..]` makes a case a required skip.
  previous.normalizers["span"] = "x\\n";
  const fs::path cases = app.dir.path() / "rust/app-cases";
  for (const std::string name : {"kept", "edited"}) {
    testing::write_file(cases / (name + ".toml"), "bin.name = \"tool\"\n");
    testing::write_file(cases / (name + ".stdout"), "[..]\n");
  }
  model::CaseMeta index;
  // The digests must be taken before `edited.stdout` is changed below, so that the index describes
  // the files as recorded.
  index.cases["kept"].digest = case_digest(cases, "kept");
  index.cases["edited"].digest = case_digest(cases, "edited");
  write_cases_index(index, cases);
  // The new text still holds `[..]`, so only the digest sets `edited` apart from `kept`. `u` needs
  // no index entry because it is compared in any order.
  testing::write_file(cases / "edited.stdout", "[..] by hand\n");
  EXPECT_EQ(ensure_app_cases_test(app.dir.path(), previous), (std::set<std::string>{"kept", "u"}));
}

}  // namespace
}  // namespace zelvane::app_record
