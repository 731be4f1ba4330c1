// `zelvane app front-door` through the binary on python's slugify CLI: the recording becomes a
// Rust front door that cargo builds, that passes `cargo fmt --check` and clippy untouched, and
// whose every call falls back to the original, so the replay passes at a 100% fallback rate; the
// fallback journal gets one line per call, and `obligations fallbacks` sorts it against the
// recorded cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "obligations/standing/fallbacks/journal.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(AppFrontDoorCli, SlugifyFrontDoorFallsBackOnEveryCase) {
  if (!find_program("python3") || !fs::exists(source_path("deps/python-packages/slugify")))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  const std::string program = source_path("deps/python-packages/bin/slugify").string();
  write_file(repo / "README.md",
             "# slugify\n\n```sh\nslugify \"Hello World\"\nslugify --separator=_ \"Caf\u00e9 au "
             "lait\"\nslugify -h\n```\n");
  write_file(repo / "slugify", "#!/bin/sh\nPYTHONPATH='" +
                                   source_path("deps/python-packages").string() +
                                   "' exec python3 '" + program + "' \"$@\"\n");
  fs::permissions(repo / "slugify", fs::perms::owner_all);
  BinaryOptions options = cargo.options;
  const BinaryRun record = run_zelvane({"app", "record", repo.string(), "--no-traps", "--name",
                                        "frontdoor slugify", "--", "./slugify"},
                                       options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  // The front door builds in its own target folder, which a scaffold goes into when it holds
  // nothing else: the one the last CLI front door built in keeps clap from being compiled again.
  const fs::path app = repo / "rust/app";
  const LentTarget app_target("cli-front-door", app / "target");
  fs::create_directories(app / "target");
  const BinaryRun door = run_zelvane({"app", "front-door", repo.string(), "--json"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;
  const json::Value outcome = json::parse(door.out);
  EXPECT_EQ(outcome.find("dir")->as_string(), app.string());
  EXPECT_EQ(outcome.find("binary")->as_string(), "frontdoor-slugify");
  EXPECT_EQ(json::to_string(*outcome.find("flags")),
            R"({"":{"separator":{"long":"separator","short":null,"takes_value":true},)"
            R"("short-h":{"long":null,"short":"h","takes_value":false}}})");
  const json::Value& replay = *outcome.find("replay");
  EXPECT_EQ(replay.find("passed")->as_u64(), 3U) << door.out;
  EXPECT_EQ(replay.find("total")->as_u64(), 3U);
  const json::Value& fallback = *replay.find("fallback");
  EXPECT_EQ(fallback.find("rate")->as_f64(), 1.0);
  EXPECT_EQ(fallback.find("cases")->as_u64(), 3U);
  EXPECT_EQ(read_file(app / "zelvane.json"),
            "{\n  \"schema\": \"zelvane/front-door@1\",\n  \"name\": \"frontdoor slugify\",\n"
            "  \"commands\": [],\n  \"units\": []\n}\n");

  // A second scaffold is refused before anything else is looked at.
  const BinaryRun again =
      run_zelvane({"app", "front-door", repo.string(), "--command", "not a word"}, options);
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_NE(again.err.find(app.string() + " already exists; the front door is yours once "
                                          "scaffolded (remove it to scaffold again)"),
            std::string::npos)
      << again.err;

  // The generated crate is clean for the formatter and clippy as written.
  BinaryOptions in_crate = options;
  in_crate.cwd = app;
  in_crate.env["CARGO_TARGET_DIR"] = (app / "target").string();
  const std::string cargo_path = find_program("cargo").value_or("cargo").string();
  const BinaryRun fmt = run_program(cargo_path, {"fmt", "--check"}, in_crate);
  EXPECT_EQ(fmt.exit_code, 0) << fmt.out << fmt.err;
  const BinaryRun clippy =
      run_program(cargo_path, {"clippy", "--quiet", "--", "-D", "warnings"}, in_crate);
  EXPECT_EQ(clippy.exit_code, 0) << clippy.out << clippy.err;

  // A direct call passes the original's output through and journals the fallback.
  BinaryOptions direct;
  direct.env["ZELVANE_FALLBACK_JOURNAL"] = (scratch.path() / "journal.jsonl").string();
  const BinaryRun call = run_program((app / "target/debug/frontdoor-slugify").string(),
                                     {"--separator=_", "a\tb"}, direct);
  EXPECT_EQ(call.exit_code, 0) << call.err;
  EXPECT_EQ(call.out, "a_b\n");
  EXPECT_EQ(read_file(scratch.path() / "journal.jsonl"),
            "{\"v\":1,\"kind\":\"cli\",\"args\":[\"--separator=_\",\"a\\u0009b\"],\"status\":0}\n");
  // The journal reads back through the reader of `obligations fallbacks`.
  const obligations::standing::JournalReading reading = obligations::standing::read_fallback_lines(
      read_file(scratch.path() / "journal.jsonl"), "journal.jsonl", app_record::FrontDoorKind::Cli,
      false);
  EXPECT_TRUE(reading.problems.empty());
  ASSERT_EQ(reading.lines.size(), 1U);
  EXPECT_EQ(reading.lines[0].entry,
            obligations::standing::FallbackEntry(
                obligations::standing::CliEntry{{"--separator=_", "a\tb"}}));

  // `obligations fallbacks` sorts the journal against the recorded cases: a call the recording
  // has is recorded, the other is outside and is stored for the standing, which then blocks on it.
  EXPECT_EQ(run_program((app / "target/debug/frontdoor-slugify").string(), {"Hello World"}, direct)
                .exit_code,
            0);
  const fs::path inputs = scratch.path() / "inputs.jsonl";
  const BinaryRun sorted =
      run_zelvane({"obligations", "fallbacks", (scratch.path() / "journal.jsonl").string(),
                   "--repo", repo.string(), "--write", "--inputs", inputs.string(), "--json"});
  ASSERT_EQ(sorted.exit_code, 0) << sorted.err;
  const json::Value report = json::parse(sorted.out);
  const json::Object& fields = report.as_object();
  EXPECT_EQ(fields.at("schema").as_string(), "zelvane/fallbacks@1");
  EXPECT_EQ(fields.at("kind").as_string(), "cli");
  EXPECT_EQ(fields.at("lines").as_u64(), 2U);
  EXPECT_EQ(fields.at("recorded").as_u64(), 1U);
  ASSERT_EQ(fields.at("outside").as_array().size(), 1U);
  const json::Object& outside = fields.at("outside").as_array()[0].as_object();
  EXPECT_EQ(outside.at("entry").as_string(), "--separator=_ \"a\\tb\"");
  EXPECT_EQ(fields.at("stored").as_object().at("added").as_u64(), 1U);
  const std::string id = outside.at("id").as_string();
  EXPECT_EQ(read_file(inputs), "{\"name\":\"fallback-" + id.substr(id.rfind('#') + 1) +
                                   "\",\"args\":[\"--separator=_\",\"a\\tb\"]}\n");
  const BinaryRun check = run_zelvane({"obligations", repo.string(), "--check", "--json"});
  EXPECT_EQ(check.exit_code, 1);
  const json::Value standing = json::parse(check.out);
  const json::Array& blocked =
      standing.as_object().at("blocking").as_object().at("fallbacks").as_array();
  ASSERT_EQ(blocked.size(), 1U) << check.out;
  EXPECT_EQ(blocked[0].as_object().at("id").as_string(), id);

  // The journal's bounds: a line too long is replaced by a `skipped` line, a full journal takes
  // no more lines, and a path that is not a regular file is never written; the call itself
  // always passes the original through.
  const std::string binary = (app / "target/debug/frontdoor-slugify").string();
  const fs::path journal = scratch.path() / "bounded.jsonl";
  direct.env["ZELVANE_FALLBACK_JOURNAL"] = journal.string();
  const BinaryRun long_call = run_program(binary, {std::string(70000, 'a')}, direct);
  EXPECT_EQ(long_call.exit_code, 0) << long_call.err;
  EXPECT_EQ(read_file(journal).rfind("{\"v\":1,\"kind\":\"skipped\",\"bytes\":70043,\"fnv\":\"", 0),
            0U)
      << read_file(journal).substr(0, 100);
  const obligations::standing::JournalReading skipped = obligations::standing::read_fallback_lines(
      read_file(journal), "bounded.jsonl", app_record::FrontDoorKind::Cli, false);
  EXPECT_TRUE(skipped.problems.empty());
  EXPECT_EQ(skipped.skipped, 1U);
  for (const std::size_t size : {std::size_t{1024 * 1024}, std::size_t{1024 * 1024 - 1}}) {
    write_file(journal, std::string(size, 'x'));
    EXPECT_EQ(run_program(binary, {"x"}, direct).exit_code, 0);
    EXPECT_EQ(fs::file_size(journal) > size, size < 1024 * 1024) << size;
  }
  fs::remove(journal);
  fs::create_directories(journal);
  const BinaryRun folder_call = run_program(binary, {"A b"}, direct);
  EXPECT_EQ(folder_call.exit_code, 0) << folder_call.err;
  EXPECT_EQ(folder_call.out, "a-b\n");
  EXPECT_TRUE(fs::is_empty(journal));
}

}  // namespace
}  // namespace zelvane::testing
