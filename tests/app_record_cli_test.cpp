// `zelvane app record` through the binary, on command-line programs no one here wrote (python's
// slugify, semver's CLI, jq) and on a small wrapper script of the test's own whose runs differ.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/json_keys.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;

// Every file below `folder` (relative path to bytes).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
  return files;
}

std::vector<std::string> strings_of(const json::Value& value) {
  std::vector<std::string> items;
  for (const json::Value& item : value.as_array())
    items.push_back(item.as_string());
  return items;
}

BinaryRun record(const fs::path& repo, std::vector<std::string> args, BinaryOptions options = {}) {
  args.insert(args.begin(), {"app", "record", "."});
  options.cwd = repo;
  return run_zelvane(args, options);
}

// Replays the recording against the original itself: every case passes.
void expect_replay_passes(const fs::path& repo, std::size_t cases, BinaryOptions options = {}) {
  options.cwd = repo;
  const BinaryRun replay = run_zelvane({"app", "replay", "."}, options);
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_TRUE(replay.out.starts_with(fmt::format("{0}/{0} cases passed\n", cases))) << replay.out;
}

TEST(AppRecordCli, SlugifyRecordsTheSameCasesTwiceAndKeepsSecretsOut) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "slugify";
  fs::create_directories(repo);
  fs::copy(kSource / "src/app_record/testdata/slugify", repo, fs::copy_options::recursive);
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"stdin\", \"args\": [\"--stdin\"], \"stdin\": \"Caf\\u00e9 au lait\"}\n"
             "{\"args\": [\"--max-length\", \"8\", \"a long title here\"]}\n");
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  const std::string program = (kSource / "deps/python-packages/bin/slugify").string();

  const BinaryRun first =
      record(repo, {"--inputs", "inputs.jsonl", "--no-traps", "--json", "--", "python3", program},
             options);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const json::Value outcome = json::parse(first.out);
  // Keys in their order; the empty optional ones are left out.
  EXPECT_EQ(keys_of(outcome), (std::vector<std::string>{"dir", "run", "cases", "examples", "inputs",
                                                        "traps", "noisy", "noise", "unstable",
                                                        "timed_out", "recorded", "stale", "kept"}));
  EXPECT_EQ(outcome.find("examples")->as_u64(), 2u);
  EXPECT_EQ(outcome.find("inputs")->as_u64(), 2u);
  EXPECT_EQ(outcome.find("traps")->as_u64(), 0u);
  const std::vector<std::string> recorded = strings_of(*outcome.find("recorded"));
  EXPECT_EQ(outcome.find("cases")->as_u64(), recorded.size());
  const fs::path cases = repo / "rust/app-cases";
  EXPECT_EQ(read_file(cases / "example-001-hello-world.stdout"), "hello-world\n");
  EXPECT_EQ(read_file(cases / "stdin.stdout"), "cafe-au-lait\n");

  // The saved command and inputs are recorded again into the very same files.
  const std::map<std::string, std::string> before = tree_of(cases);
  const BinaryRun second = record(repo, {"--inputs", "inputs.jsonl", "--no-traps"}, options);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(
      second.out.substr(0, second.out.find('\n')),
      fmt::format("Recorded {} cases in {} (2 from examples, 2 from inputs, {} traps)",
                  recorded.size(), fs::canonical(cases).string(), outcome.find("traps")->as_u64()));
  EXPECT_EQ(tree_of(cases), before);

  // A secret of the environment that a case would carry is refused, and nothing is written.
  write_file(repo / "secret.jsonl", "{\"args\": [\"tok-4f9a8b7c6d\"]}\n");
  options.env["SLUG_API_TOKEN"] = "tok-4f9a8b7c6d";
  const BinaryRun secret = record(repo, {"--inputs", "secret.jsonl", "--no-traps"}, options);
  EXPECT_EQ(secret.exit_code, 2);
  EXPECT_NE(secret.err.find("the recording holds the value of an environment variable whose name "
                            "says it is a secret, in input-001-tok-4f9a8b7c6d ($SLUG_API_TOKEN)"),
            std::string::npos)
      << secret.err;
  EXPECT_EQ(tree_of(cases), before);
  options.env.erase("SLUG_API_TOKEN");
  expect_replay_passes(repo, recorded.size(), options);

  // A case recorded again without its standard input loses the input file the earlier
  // recording left, and its other files are rewritten.
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"stdin\", \"args\": [\"plain words\"]}\n"
             "{\"args\": [\"--max-length\", \"8\", \"a long title here\"]}\n");
  ASSERT_TRUE(fs::exists(cases / "stdin.stdin"));
  const BinaryRun third = record(repo, {"--inputs", "inputs.jsonl", "--no-traps"}, options);
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_FALSE(fs::exists(cases / "stdin.stdin"));
  EXPECT_EQ(read_file(cases / "stdin.stdout"), "plain-words\n");
  EXPECT_EQ(read_file(cases / "example-001-hello-world.stdout"), "hello-world\n");
  expect_replay_passes(repo, recorded.size(), options);
}

TEST(AppRecordCli, SemverRecordsItsExamplesAndInputs) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "semver";
  fs::create_directories(repo);
  fs::copy(kSource / "src/app_record/testdata/semver", repo, fs::copy_options::recursive);
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"range\", \"args\": [\"1.2.3\", \"2.0.0\", \"-r\", \"^1.0.0\"]}\n"
             "{\"name\": \"invalid\", \"args\": [\"not-a-version\"]}\n");
  const std::string program =
      (kSource / "deps/npm-samples/node_modules/semver/bin/semver.js").string();
  const BinaryRun run =
      record(repo, {"--inputs", "inputs.jsonl", "--no-traps", "--", "node", program});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            fmt::format("Recorded 7 cases in {} (5 from examples, 2 from inputs, 0 traps)",
                        fs::canonical(repo / "rust/app-cases").string()));
  const fs::path cases = repo / "rust/app-cases";
  EXPECT_EQ(read_file(cases / "example-002-1-2-3.stdout"), "1.2.4-beta.0\n");
  EXPECT_EQ(read_file(cases / "range.stdout"), "1.2.3\n");
  // An invalid version makes semver fail: the case keeps that.
  EXPECT_NE(read_file(cases / "invalid.toml").find("status.code = 1"), std::string::npos);
  expect_replay_passes(repo, 7);
}

TEST(AppRecordCli, JqKeepsTheTrapsItFailsOn) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "jq";
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures/jq-docs", repo, fs::copy_options::recursive);
  write_file(repo / "inputs.jsonl", "{\"args\": [\"-c\", \".[1:]\"], \"stdin\": \"[1,2,3]\"}\n");
  const BinaryRun run = record(repo, {"--inputs", "inputs.jsonl", "--json", "--", "jq"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value outcome = json::parse(run.out);
  EXPECT_EQ(outcome.find("examples")->as_u64(), 5u);
  const fs::path cases = repo / "rust/app-cases";
  EXPECT_EQ(read_file(cases / "example-001-foo.stdout"), "42\n");
  EXPECT_EQ(read_file(cases / "example-005-r.stdout"), "Ada\nGrace\n");
  EXPECT_EQ(read_file(cases / "input-001-c.stdout"), "[2,3]\n");
  std::size_t failing_traps = 0;
  for (const std::string& name : strings_of(*outcome.find("recorded"))) {
    if (!name.starts_with("trap-")) continue;
    const std::string toml = read_file(cases / (name + ".toml"));
    if (toml.find("status.code = 0") == std::string::npos) ++failing_traps;
  }
  EXPECT_GT(failing_traps, 0u);
  expect_replay_passes(repo, outcome.find("cases")->as_u64());
}

TEST(AppRecordCli, FindsAndNormalisesTheNoiseOfAWrapper) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "wrapper";
  fs::create_directories(repo);
  // A timestamp and a temporary path on stdout, a listing in no fixed order on stderr, and a
  // crash on an empty argument.
  write_script(repo / "wrapper.sh",
               "[ -z \"$1\" ] && kill -SEGV $$\n"
               "echo \"hello $1 at $(date +%s%N) in $(mktemp -u /tmp/tmp.XXXXXXXX)\"\n"
               "for f in a b c d e f g h i j k l; do echo \"$(od -An -N4 -tu4 /dev/urandom) "
               "$f\"; done | sort -n | sed 's/^ *[0-9]* //' >&2\n");
  write_file(repo / "README.md", "```sh\nwrapper \"Hello, world\"\n```\n");
  const BinaryRun run = record(repo, {"--json", "--", "sh", "wrapper.sh"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value outcome = json::parse(run.out);
  std::map<std::string, std::string> kinds;
  for (const json::Value& noise : outcome.find("noise")->as_array())
    if (noise.find("case")->as_string() == "example-001-hello-world")
      kinds[noise.find("field")->as_string()] = noise.find("kind")->as_string();
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"stdout", "values"}, {"stderr", "order"}}));
  const fs::path cases = repo / "rust/app-cases";
  EXPECT_EQ(read_file(cases / "example-001-hello-world.stdout"),
            "hello Hello, world at [..] in /tmp/tmp.[..]\n");
  EXPECT_NE(
      read_file(cases / "zelvane.json").find("\"example-001-hello-world\": [\n      \"stderr\""),
      std::string::npos);
  // The empty-argument trap crashes the wrapper; the case is kept with that ending.
  bool crash_kept = false;
  for (const std::string& name : strings_of(*outcome.find("recorded")))
    if (read_file(cases / (name + ".toml")).find("status = \"interrupted\"") != std::string::npos)
      crash_kept = true;
  EXPECT_TRUE(crash_kept);
  // The wildcards and the any-order comparison hold the noise on replay.
  expect_replay_passes(repo, outcome.find("cases")->as_u64());
}

// A recording killed while it writes its cases leaves the cases of the one before exactly as
// they were, with no file of the new one among them; the next recording takes the place of the
// half-made copy.
TEST(AppRecordCli, AKilledRecordingLeavesTheEarlierCasesAsTheyWere) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "slugify";
  const fs::path temp = scratch.path() / "tmp";
  const fs::path started = scratch.path() / "held";
  fs::create_directories(repo);
  fs::create_directories(temp);
  fs::copy(kSource / "src/app_record/testdata/slugify", repo, fs::copy_options::recursive);
  // slugify's launcher, which holds on `--hold` until it is killed.
  write_script(
      repo / "slugify.sh",
      fmt::format("if [ \"$1\" = --hold ]; then : > '{}'; exec sleep 300; fi\n"
                  "exec python3 '{}' \"$@\"\n",
                  started.string(), (kSource / "deps/python-packages/bin/slugify").string()));
  write_file(repo / "first.jsonl",
             "{\"name\": \"old-1\", \"args\": [\"Caf\\u00e9 au lait\"]}\n"
             "{\"name\": \"old-2\", \"args\": [\"a long title here\"]}\n");
  // old-1 is recorded anew too: its files in the copy are the earlier ones' until replaced.
  write_file(repo / "second.jsonl",
             "{\"name\": \"old-1\", \"args\": [\"Changed title\"]}\n"
             "{\"name\": \"new-1\", \"args\": [\"Another title\"]}\n"
             "{\"name\": \"new-2\", \"args\": [\"And one more\"]}\n"
             "{\"name\": \"zz-hold\", \"args\": [\"--hold\"]}\n");
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  options.env["TMPDIR"] = temp.string();
  const BinaryRun first =
      record(repo, {"--inputs", "first.jsonl", "--no-traps", "--", "sh", "slugify.sh"}, options);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const fs::path cases = repo / "rust/app-cases";
  const std::map<std::string, std::string> before = tree_of(cases);

  // Killed once the held case runs and another new case is written into the copy.
  const std::string script = fmt::format(
      "'{}' app record . --inputs second.jsonl --no-traps >/dev/null 2>&1 &\n"
      "z=$!\n"
      "for i in $(seq 600); do\n"
      "  if [ -e '{}' ] && ls rust/app-cases.recording/new-*.toml >/dev/null 2>&1; then "
      "break; fi\n"
      "  sleep 0.1\n"
      "done\n"
      "kill -9 $z\n"
      "wait $z\n",
      ZELVANE_BINARY, started.string());
  options.cwd = repo;
  const BinaryRun killed = run_shell(script, options);
  ASSERT_TRUE(fs::exists(started)) << killed.err;
  EXPECT_EQ(killed.exit_code, 128 + 9) << killed.err;
  EXPECT_EQ(tree_of(cases), before);

  const BinaryRun again = record(repo, {"--inputs", "first.jsonl", "--no-traps"}, options);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(fs::exists(repo / "rust/app-cases.recording"));
  EXPECT_EQ(tree_of(cases), before);
  // The slugify fixture's two documented examples and the two inputs.
  expect_replay_passes(repo, 4, options);
}

// A lifted slugify app whose test of the recorded cases later recordings keep in step: a case
// that a line-spanning normalizer widens gets its skip, an edited test is left alone, and a
// failing update leaves the earlier recording in place.
TEST(AppRecordCli, KeepsTheLiftedTestOfTheCasesInStep) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "slugify";
  fs::create_directories(repo);
  fs::copy(kSource / "src/app_record/testdata/slugify", repo, fs::copy_options::recursive);
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"short\", \"args\": [\"--max-length\", \"8\", \"a long title here\"]}\n");
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  const std::string program = (kSource / "deps/python-packages/bin/slugify").string();
  const BinaryRun first =
      record(repo, {"--inputs", "inputs.jsonl", "--no-traps", "--", "python3", program}, options);
  ASSERT_EQ(first.exit_code, 0) << first.err;

  // The front door as the lift leaves it, its test skipping nothing.
  const fs::path app = repo / "rust/app";
  write_file(app / "Cargo.toml", "[package]\nname = \"slugify-rs\"\nversion = \"0.1.0\"\n");
  write_file(app / "zelvane.json",
             "{\"schema\": \"zelvane/front-door@1\", \"name\": \"slugify\", \"commands\": [], "
             "\"lifted\": true}\n");
  const fs::path test = app / "tests/app_cases.rs";
  const std::string lifted =
      "// Automatically skipped cases: []\n#[test]\nfn recorded_cases() {\n"
      "    trycmd::TestCases::new()\n"
      "        .register_bin(\"slugify\", "
      "std::path::Path::new(env!(\"CARGO_BIN_EXE_slugify-rs\")))\n"
      "        .case(\"../app-cases/*.toml\");\n}\n";
  write_file(test, lifted);

  // `short` prints "a-long-t": a normalizer across its line end widens it, so trycmd skips it.
  const BinaryRun widened =
      record(repo, {"--inputs", "inputs.jsonl", "--no-traps", "--normalize", "tail=t\\n"}, options);
  ASSERT_EQ(widened.exit_code, 0) << widened.err;
  EXPECT_TRUE(widened.out.starts_with(
      "rust/app/tests/app_cases.rs: added trycmd skips: short.toml; kept skips: none\nRecorded "))
      << widened.out;
  const std::string skipping = read_file(test);
  EXPECT_TRUE(skipping.starts_with("// Automatically skipped cases: [\"short\"]\n")) << skipping;
  EXPECT_NE(skipping.find(".skip(\"../app-cases/short.toml\")"), std::string::npos) << skipping;

  // A test edited beyond its skips is left as it is; the note says what to add instead.
  const std::string edited = skipping + "\n#[test]\nfn more_cases() {}\n";
  write_file(test, edited);
  const BinaryRun kept = record(repo, {"--inputs", "inputs.jsonl", "--no-traps"}, options);
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_TRUE(
      kept.out.starts_with("rust/app/tests/app_cases.rs was edited and left unchanged; "
                           "required trycmd skips: short.toml\nRecorded "))
      << kept.out;
  EXPECT_EQ(read_file(test), edited);

  // An update that fails puts the earlier recording back, configuration included.
  const fs::path cases = repo / "rust/app-cases";
  const std::map<std::string, std::string> before = tree_of(cases);
  write_file(app / "Cargo.toml", "[package]\nversion = \"0.1.0\"\n");
  const BinaryRun failed = record(repo, {"--no-traps", "--normalize", "dash=-"}, options);
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_EQ(failed.err, "error: rust/app/Cargo.toml has no package name\n");
  EXPECT_EQ(tree_of(cases), before);
  EXPECT_EQ(read_file(test), edited);
}

TEST(AppRecordCli, RefusesWithoutACommand) {
  ScratchDir scratch;
  const BinaryRun run = record(scratch.path(), {});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "error: give the command that runs the original after `--`, e.g. `zelvane app record "
            ". -- python3 cli.py`\n");
}

}  // namespace
}  // namespace zelvane::testing
