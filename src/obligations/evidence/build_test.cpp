/*
 * Runs case discovery, the bindings file and the whole evidence builder on small repositories
 * written to disk. Tests that need a full tree start from recorded_repo, and each test owns its
 * scratch folder, so nothing carries over between them. Within a test the steps do build on each
 * other: files are rewritten, moved or removed to set up the next check. Error texts are compared
 * as rendered, which pins the wording as well as the failure.
 */
#include "obligations/evidence/build.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::evidence {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// An empty result means nothing was thrown, so a comparison with an expected message fails when
// the error is absent. Exceptions of types not derived from Error pass through and fail the test.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& e) {
    return e.render();
  }
  return "";
}

Ledger ledger_of(std::vector<Obligation> obligations) {
  Ledger ledger;
  ledger.language = Language::Python;
  for (Family family : kFamilies) {
    // Every family is entered as fully enumerated, so no caveat about a missing or incomplete
    // family comes from the ledger itself.
    ledger.families.push_back({family, Completeness::Enumerated, 0, std::nullopt, {}});
  }
  ledger.obligations = std::move(obligations);
  return ledger;
}

// The id has to agree with the bindings texts below, the name is split into the words looked for
// in a case's arguments, and the site gives the declaring file.
const Obligation kServe{"command:cli.py#serve", Family::Command, "serve", "cli.py:4", {}, {}};
const Obligation kInit{"command:cli.py#init", Family::Command, "init", "cli.py:9", {}, {}};
const Obligation kUsers{"route:app.py#GET /users", Family::Route, "GET /users", "app.py:2", {}, {}};

// A repository with two CLI cases (one skipped), one HTTP case and one unit crate.
fs::path recorded_repo(const ScratchDir& scratch) {
  // The path is returned unresolved. Tests that call locate_recorded_cases on this tree resolve it
  // first; build_evidence does that itself.
  const fs::path root = scratch.path() / "repo";
  write_file(root / "rust/app-cases/serve.toml", "bin.name = \"app\"\nargs = [\"serve\"]\n");
  write_file(root / "rust/app-cases/later.toml",
             "bin.name = \"app\"\nargs = [\"init\"]\nstatus = \"skipped\"\n");
  // This file and the next are no cases: the discovery test expects neither a case, nor a refusal,
  // nor a configuration from them.
  write_file(root / "rust/app-cases/notes.txt", "");
  write_file(root / "rust/app-cases/zelvane.json", "not json");
  write_file(root / "rust/app-cases/http/users.toml",
             "[request]\nmethod = \"GET\"\npath = \"/users?page=2\"\n[response]\nstatus = 200\n");
  write_file(
      root / "rust/u/zelvane.json",
      R"({"schema": "zelvane/bridge@1", "root": "../..", "unit": "u.py", "language": "python",
                 "kind": "pyo3", "crate_name": "u", "exports": []})");
  // Four lines, the first blank and the third unreadable, so the two records must keep the line
  // numbers 2 and 4.
  write_file(root / "rust/u/cases.jsonl",
             "\n{\"fn\":\"f\",\"ok\":1}\nnot json\n{\"fn\":\"g\",\"ok\":2}\n");
  fs::create_symlink(root / "nowhere", root / "rust/app-cases/gone.toml");
  return root;
}

TEST(RecordedCases, ReadsEverySourceAndNamesWhatItRefuses) {
  const ScratchDir scratch;
  const fs::path root = fs::canonical(recorded_repo(scratch));
  const RecordedCaseSources sources = locate_recorded_cases(root);
  ASSERT_EQ(sources.cli_cases.size(), 2u);
  // `later` comes first although `serve` was written first: cases are ordered by name.
  EXPECT_EQ(sources.cli_cases[0].name, "later");
  EXPECT_EQ(sources.cli_cases[1].args, std::vector<std::string>{"serve"});
  ASSERT_EQ(sources.http_cases.size(), 1u);
  EXPECT_EQ(sources.http_cases[0].path, "/users");
  // The target keeps the query that the path loses.
  EXPECT_EQ(sources.http_cases[0].target, "/users?page=2");
  EXPECT_FALSE(sources.config.has_value());
  ASSERT_EQ(sources.units.size(), 1u);
  ASSERT_EQ(sources.units[0].cases.size(), 2u);
  EXPECT_EQ(sources.units[0].cases[0].line, 2u);
  EXPECT_EQ(sources.units[0].cases[1].line, 4u);
  EXPECT_EQ(sources.refused,
            std::vector<std::string>{"rust/app-cases/gone.toml: a link to nothing"});
}

// The case files a recording just wrote are taken as written while no link leads to their
// folder; behind a link they are read, as every other case file is.
TEST(RecordedCases, TakesTheCaseFilesJustWrittenAsTheyWere) {
  const ScratchDir scratch;
  const fs::path root = fs::canonical(recorded_repo(scratch));
  // The given arguments differ from those on disk, so the result shows which of the two texts was
  // used.
  const std::map<std::string, std::string> written = {
      {"serve", "bin.name = \"app\"\nargs = [\"given\"]\n"}};
  const auto args_of = [](const RecordedCaseSources& sources) {
    std::vector<std::vector<std::string>> args;
    for (const CliCase& recorded : sources.cli_cases)
      args.push_back(recorded.args);
    return args;
  };
  const RecordedCaseSources taken = locate_recorded_cases(root, written);
  // `later` is not among the written texts, so it still comes from disk as `init`; `serve` comes
  // from the map as `given`.
  EXPECT_EQ(args_of(taken), (std::vector<std::vector<std::string>>{{"init"}, {"given"}}));
  EXPECT_EQ(taken.refused, locate_recorded_cases(root).refused);

  // After the move `rust` is a link to the real folder, and the same map must no longer replace
  // what is on disk.
  fs::rename(root / "rust", root / "moved");
  fs::create_symlink("moved", root / "rust");
  EXPECT_EQ(args_of(locate_recorded_cases(root, written)),
            (std::vector<std::vector<std::string>>{{"init"}, {"serve"}}));
}

TEST(RecordedCases, Errors) {
  const ScratchDir scratch;
  const fs::path root = scratch.path() / "repo";
  // The repository folder has not been created yet: that gives no cases rather than an error.
  EXPECT_TRUE(locate_recorded_cases(root).cli_cases.empty());

  write_file(root / "spec/cases/zelvane.json", "{}");
  EXPECT_EQ(error_of([&] { locate_recorded_cases(root); }),
            "the recorded cases of this repository are in spec/cases (an app started with "
            "`zelvane new`), which the obligation registry does not read: it reads rust/app-cases "
            "only");
  // The tree is cleared between steps so that each result has a single cause.
  fs::remove_all(root / "spec");
  write_file(root / "rust/app-cases", "");
  const RecordedCaseSources file_in_place = locate_recorded_cases(root);
  EXPECT_TRUE(file_in_place.cli_cases.empty());
  // The count serves as a truth value: one such line or more is enough, and other refusals would
  // not fail the check.
  EXPECT_TRUE(std::count(file_in_place.refused.begin(), file_in_place.refused.end(),
                         "rust/app-cases: not a folder"));

  fs::remove(root / "rust/app-cases");
  // Unlike the link to nothing, a case file that does not parse stops the reading with an error.
  write_file(root / "rust/app-cases/x.toml", "args = [");
  EXPECT_TRUE(error_of([&] {
                locate_recorded_cases(root);
              }).starts_with("reading rust/app-cases/x.toml: parsing x"));
}

TEST(BindingsFile, ChecksEveryTable) {
  const ScratchDir scratch;
  const fs::path root = scratch.path() / "repo";
  const std::set<std::string> ids = {"command:cli.py#serve", "command:cli.py#init"};
  const std::set<std::string> existing = {"cli:a", "cli:s"};
  const std::set<std::string> skipped = {"cli:s"};
  // Each call overwrites the same file, so the check of a missing file has to come before the
  // first call.
  const auto read = [&](std::string_view text) {
    write_file(root / "rust/obligations-bindings.toml", text);
    return read_bindings_file(root, ids, existing, skipped);
  };
  EXPECT_TRUE(read_bindings_file(root, ids, existing, skipped).empty());
  EXPECT_TRUE(read("").empty());
  const Bindings bound = read(
      "[[bind]]\nobligation = \"command:cli.py#serve\"\ncases = [\"cli:a\", \"cli:a\"]\n"
      "reason = \"it serves\"\n");
  // The case was listed twice and is kept once.
  EXPECT_EQ(bound.at("command:cli.py#serve"), std::set<std::string>{"cli:a"});

  struct Case {
    std::string_view text;
    std::string error;
  };
  // Problems are gathered into one message rather than stopping at the first. In the second text,
  // table 2 is valid and yields no line, yet table 3 is reported because it binds the same
  // obligation again. The blank `obligation` of table 1 counts as empty.
  const Case cases[] = {
      {"binds = 1\n[bind]\nx = 1\n",
       "invalid rust/obligations-bindings.toml:\n"
       "  - unknown key `binds` (the only table is `[[bind]]`)\n"
       "  - `bind` must be written as `[[bind]]` tables"},
      {"[[bind]]\nobligation = \"  \"\ncases = [\"cli:a\", 3, \"cli:nope\", \"cli:s\"]\n"
       "reason = \"r\"\nextra = 1\n"
       "[[bind]]\nobligation = \"command:cli.py#init\"\ncases = [\"cli:a\"]\nreason = \"r\"\n"
       "[[bind]]\nobligation = \"command:cli.py#init\"\ncases = []\n"
       "[[bind]]\nobligation = \"command:x#y\"\ncases = \"cli:a\"\nreason = \"r\"\n",
       "invalid rust/obligations-bindings.toml:\n"
       "  - [[bind]] #1: unknown key `extra`\n"
       "  - [[bind]] #1: `obligation` is missing or empty\n"
       "  - [[bind]] #1: `cases` holds something that is not a string\n"
       "  - [[bind]] #1: case `cli:nope` does not exist\n"
       "  - [[bind]] #1: case `cli:s` is skipped: it exercises nothing, so it cannot be bound\n"
       "  - [[bind]] #3: `reason` is missing or empty: say why the cases exercise the obligation\n"
       "  - [[bind]] #3: `cases` is empty\n"
       "  - [[bind]] #3: obligation `command:cli.py#init` is bound twice\n"
       "  - [[bind]] #4: obligation `command:x#y` is not in the ledger\n"
       "  - [[bind]] #4: `cases` must be a non-empty array of case references"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { read(c.text); }), c.error) << c.text;
  }
  EXPECT_TRUE(
      error_of([&] { read("[[bind"); }).starts_with("invalid rust/obligations-bindings.toml: "));
}

TEST(BuildEvidence, RulesBindingsAndTotals) {
  const ScratchDir scratch;
  const fs::path root = recorded_repo(scratch);
  const Ledger ledger = ledger_of({kServe, kInit, kUsers});
  const Evidence plain = build_evidence(root, ledger);
  ASSERT_EQ(plain.entries.size(), 3u);
  EXPECT_EQ(plain.entries[0].state, EntryState::Matched);
  EXPECT_EQ(plain.entries[0].rule, "cli-command");
  // A case for `init` does exist but is skipped, so it reaches no rule and the note says that no
  // case runs it.
  EXPECT_EQ(plain.entries[1].state, EntryState::Uncovered);
  EXPECT_EQ(plain.entries[1].note, "no recorded case runs `init`");
  EXPECT_EQ(plain.entries[2].cases, std::vector<std::string>{"http:users"});
  // Sources count the skipped case too, which is why this is 2 while one command is uncovered.
  EXPECT_EQ(plain.sources.cli_cases, 2u);
  EXPECT_EQ(plain.sources.units.size(), 1u);
  EXPECT_EQ(plain.sources.units[0].cases, 2u);
  ASSERT_EQ(plain.families.size(), 6u);
  // Positions follow kFamilies: 1 is the command family, 3 the route family.
  EXPECT_EQ(plain.families[1].total, 2u);
  EXPECT_EQ(plain.families[1].matched, 1u);
  EXPECT_EQ(plain.families[3].matched, 1u);

  // `unit:rust/u:4` names the record by its line. The second table binds an obligation its rule
  // already matches.
  write_file(
      root / "rust/obligations-bindings.toml",
      "[[bind]]\nobligation = \"command:cli.py#init\"\ncases = [\"unit:rust/u:4\"]\n"
      "reason = \"r\"\n"
      "[[bind]]\nobligation = \"command:cli.py#serve\"\ncases = [\"http:users\", \"cli:serve\"]\n"
      "reason = \"r\"\n");
  const Evidence bound = build_evidence(root, ledger);
  EXPECT_EQ(bound.entries[0].state, EntryState::Matched);
  // `cli:serve` comes from both the rule and the binding, `http:users` from the binding alone,
  // which makes two.
  EXPECT_EQ(bound.entries[0].case_count, 2u);
  EXPECT_EQ(bound.entries[0].cases, (std::vector<std::string>{"cli:serve", "http:users"}));
  EXPECT_EQ(bound.entries[1].state, EntryState::Declared);
  EXPECT_EQ(bound.entries[1].rule, "binding");
  EXPECT_FALSE(bound.entries[1].note.has_value());
  EXPECT_EQ(bound.families[1].declared, 1u);

  // `cli:later` exists, so the refusal must come from its being skipped.
  write_file(
      root / "rust/obligations-bindings.toml",
      "[[bind]]\nobligation = \"command:cli.py#init\"\ncases = [\"cli:later\"]\nreason = \"r\"\n");
  EXPECT_EQ(error_of([&] { build_evidence(root, ledger); }),
            "invalid rust/obligations-bindings.toml:\n  - [[bind]] #1: case `cli:later` is "
            "skipped: it exercises nothing, so it cannot be bound");
  EXPECT_TRUE(error_of([&] {
                build_evidence(scratch.path() / "missing", ledger);
              }).starts_with("finding the cases of "));
}

}  // namespace
}  // namespace zelvane::obligations::evidence
