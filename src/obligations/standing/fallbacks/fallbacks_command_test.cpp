/*
 * Runs the command's main function on scratch repositories, each with a small Python tool, a front
 * door state and handwritten journals. One test follows the sorting of fallbacks without any
 * writing. Another follows the inputs file and the stored file into the standing, through a waiver
 * and a second run. The last covers refusals and the size bound of a journal. The expected counts
 * rest on the two flags the tool declares, so changing the tool changes the results.
 */
#include "obligations/standing/fallbacks/fallbacks_command.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "json/write.h"
#include "obligations/evidence/fallback_lines.h"
#include "obligations/standing/standing_inputs.h"
#include "obligations/standing/waive_command.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::standing {
namespace {
namespace fs = std::filesystem;
using testing::error_of;
using testing::read_file;
using testing::write_file;

// The reader checks only the form, 16 lowercase hexadecimal digits, and does not compare a digest
// with any content.
constexpr std::string_view kFnv = "0123456789abcdef";

// A Python tool with the flags --out and --verbose behind a CLI front door.
struct FrontDoorRepo {
  testing::ScratchDir dir;
  explicit FrontDoorRepo(std::string_view kind = "cli") {
    // The flags decide the verdicts below: a command line that uses one of them becomes a
    // candidate, while a bare word such as `plain` is outside.
    write_file(root() / "tool.py",
               "import argparse\n\n"
               "def main():\n"
               "    parser = argparse.ArgumentParser(prog=\"tool\")\n"
               "    parser.add_argument(\"--out\")\n"
               "    parser.add_argument(\"--verbose\", action=\"store_true\")\n"
               "    parser.parse_args()\n");
    // read_front_door_kind takes the application kind from this file, so the constructor argument
    // decides which journal lines are accepted.
    write_file(root() / "rust/app/zelvane.json",
               fmt::format(R"({{"schema":"zelvane/front-door@1","name":"tool","commands":[],)"
                           R"("kind":"{}"}})",
                           kind));
  }
  fs::path root() const { return dir.path(); }
  fs::path journal(std::string_view name, std::string_view text) const {
    const fs::path path = root() / "journals" / name;
    write_file(path, text);
    return path;
  }
};

std::string cli_line(std::string_view args, int status) {
  // `args` is inserted as raw JSON and must be a whole array. The newline at the end lets calls be
  // joined into one journal.
  return fmt::format(R"({{"v":1,"kind":"cli","args":{},"status":{}}})", args, status) + "\n";
}

TEST(FallbacksCommand, SortsTheDistinctFallbacksOfEveryJournal) {
  FrontDoorRepo repo;
  const std::string skipped =
      fmt::format(R"({{"v":1,"kind":"skipped","bytes":70000,"fnv":"{}"}})", kFnv) + "\n";
  // Five lines with five different entries: four command lines and one skipped fallback.
  const fs::path first = repo.journal(
      "a.jsonl", cli_line(R"(["--out","x"])", 0) + cli_line(R"(["plain"])", 0) +
                     cli_line(R"(["boom"])", 1) + cli_line(R"(["--verbose"])", 2) + skipped);
  const fs::path second = repo.journal("b.jsonl", cli_line(R"(["--verbose"])", 0));

  // The second journal is named twice on purpose. Its one line counts each time, so `lines` is 4 +
  // 1 + 1 = 6, while the distinct entries stay at 5.
  const FallbacksReport report =
      run_obligations_fallbacks(repo.root(), {first, second, second}, false, std::nullopt);
  EXPECT_EQ(report.kind, "cli");
  EXPECT_EQ(report.journals, 3U);
  EXPECT_EQ(report.lines, 6U);
  EXPECT_EQ(report.distinct, 5U);
  EXPECT_EQ(report.skipped, 1U);
  // `boom` is the refused one: it exited 1 and never succeeded.
  EXPECT_EQ(report.refused, 1U);
  EXPECT_EQ(report.recorded, 0U);
  EXPECT_EQ(report.explained, 0U);
  // --verbose failed once and succeeded once: one fallback, not refused.
  ASSERT_EQ(report.candidates.size(), 2U);
  // `--out x` and `--verbose` each cover one entry, the flag they use.
  for (const FallbackRegistryItem& item : report.candidates)
    EXPECT_EQ(item.covers.size(), 1U) << item.entry;
  // `plain` and the skipped fallback.
  ASSERT_EQ(report.outside.size(), 2U);
  // Compares the whole list, so a warning about written files would fail the test.
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{
                "1 fallback(s) were too long to be written: nothing is known about them but their "
                "size; each blocks until it is waived or the journal is made again"}));
  EXPECT_FALSE(fs::exists(repo.root() / "rust/obligations-fallbacks.jsonl"));
  EXPECT_FALSE(report.inputs || report.stored);
}

TEST(FallbacksCommand, InputsAndStoredFileAndTheStanding) {
  FrontDoorRepo repo;
  // Three outside fallbacks that differ in what an inputs line can hold: a plain one, one with
  // standard input, and one whose argument was not UTF-8.
  const fs::path journal = repo.journal(
      "a.jsonl",
      cli_line(R"(["plain"])", 0) +
          R"({"v":1,"kind":"cli","args":["more"],"stdin_bytes":4,"stdin_fnv":"0123456789abcdef","status":0})"
          "\n" +
          R"({"v":1,"kind":"cli","args":["bad"],"lossy":true,"status":0})"
          "\n");
  const fs::path inputs = repo.root() / "inputs.jsonl";
  const FallbacksReport report = run_obligations_fallbacks(repo.root(), {journal}, true, inputs);
  ASSERT_EQ(report.outside.size(), 3U);
  ASSERT_TRUE(report.inputs && report.stored);
  // `plain` and `more` get a line, and `more` also needs its input added by hand; `bad` gets none.
  EXPECT_EQ(report.inputs->written, 2U);
  EXPECT_EQ(report.inputs->path, display_path(inputs));
  ASSERT_EQ(report.inputs->by_hand.size(), 1U);
  EXPECT_EQ(report.inputs->by_hand[0].todo, "add its stdin (4 bytes) by hand");
  ASSERT_EQ(report.inputs->not_written.size(), 1U);
  EXPECT_EQ(report.inputs->not_written[0].why,
            "an argument is not UTF-8, and an inputs line holds text");
  // Computed from the entry without a status, as the command does it, so the test does not fix the
  // form of the fingerprint.
  const std::string plain_name =
      "fallback-" + evidence::fallback_entry_fingerprint(CliEntry{{"plain"}, false, {}});
  EXPECT_NE(read_file(inputs).find(R"({"name":")" + plain_name + R"(","args":["plain"]})" + "\n"),
            std::string::npos)
      << read_file(inputs);
  EXPECT_EQ(report.stored->total, 3U);
  EXPECT_EQ(report.stored->added, 3U);
  EXPECT_EQ(report.warnings.back(),
            "these files hold command lines and query strings as typed: review them before "
            "committing");

  // The standing blocks on each until it is waived.
  const Standing standing = load_standing_for_command(repo.root());
  EXPECT_EQ(standing.blocking.fallbacks.size(), 3U);
  // The id depends on the entry alone, so it can be built here without reading the stored file.
  const std::string id = evidence::fallback_entry_id(CliEntry{{"plain"}, false, {}});
  const WaiveOutcome waived = obligations_waive(repo.root(), {id}, "served by the original");
  EXPECT_NE(read_file(repo.root() / "rust/DECISIONS.md")
                .find("Context: the front door handed 1 fallback back to the original, and no "
                      "recorded case or registry entry explains it: `" +
                      id + "`"),
            std::string::npos);
  EXPECT_EQ(waived.waived, std::vector<std::string>{id});
  // One of the three is waived, which leaves two that block.
  EXPECT_EQ(load_standing_for_command(repo.root()).blocking.fallbacks.size(), 2U);

  // A second run stores nothing new, and refuses to replace the inputs file.
  EXPECT_EQ(error_of([&] { run_obligations_fallbacks(repo.root(), {journal}, true, inputs); }),
            display_path(inputs) + " already exists: remove it or name another file");
  const FallbacksReport again = run_obligations_fallbacks(repo.root(), {journal}, true, {});
  // All three entries are stored already, so nothing is added and the total stays the same.
  EXPECT_EQ(again.stored->added, 0U);
  EXPECT_EQ(again.stored->total, 3U);
  // Waiving does not take a fallback off the outside list; the row only gains its ADR.
  const auto waived_item = std::ranges::find(again.outside, id, &FallbackRegistryItem::id);
  ASSERT_NE(waived_item, again.outside.end());
  EXPECT_EQ(waived_item->waived, "ADR-001");
}

TEST(FallbacksCommand, RefusalsBeforeAnythingIsApplied) {
  FrontDoorRepo repo;
  EXPECT_EQ(error_of([&] { run_obligations_fallbacks(repo.root(), {}, true, {}); }),
            "nothing to read: name at least one journal");
  // The empty call must fail before the lock is taken, which would leave this path behind.
  EXPECT_FALSE(fs::exists(repo.root() / "rust/.zelvane"));

  // The first line is good and the second is of the wrong kind, so the fault must carry line
  // number 2.
  const fs::path bad = repo.journal(
      "bad.jsonl", cli_line(R"(["a"])", 0) + R"({"v":1,"kind":"http","method":"GET","path":"/"})"
                                             "\n");
  const fs::path missing = repo.root() / "journals/missing.jsonl";
  const std::string error = error_of([&] {
    run_obligations_fallbacks(repo.root(), {missing, bad}, true, repo.root() / "in");
  });
  // Both journals appear, in the order given: a missing file does not keep the next one from being
  // read.
  EXPECT_EQ(error, "invalid journal, nothing was applied:\n  - " + display_path(missing) +
                       ": No such file or directory\n  - " + display_path(bad) +
                       ":2: a `http` line, but this is a CLI application");
  EXPECT_FALSE(fs::exists(repo.root() / "in"));
  EXPECT_EQ(error_of([&] {
              run_obligations_fallbacks(repo.root(), {repo.root() / "journals"}, false, {});
            }),
            "invalid journal, nothing was applied:\n  - " + display_path(repo.root() / "journals") +
                ": not a regular file");

  // A journal at its bound warns and adds a truncated fallback; one byte less does neither.
  std::string full = cli_line(R"(["plain"])", 0);
  const std::string filler = cli_line(R"(["plain"])", 0);
  // Each line is 49 bytes, so 21399 of them make 1048551 bytes and leave 25.
  while (full.size() + filler.size() <= kMaxJournalFile)
    full += filler;
  // Fills the rest with 24 spaces and a newline. The reader passes over a blank line, so only the
  // size changes, not the entries.
  full += std::string(kMaxJournalFile - full.size() - 1, ' ') + "\n";
  ASSERT_EQ(full.size(), kMaxJournalFile);
  const FallbacksReport bounded =
      run_obligations_fallbacks(repo.root(), {repo.journal("full.jsonl", full)}, false, {});
  // `plain` and the truncated entry made from the full journal.
  EXPECT_EQ(bounded.distinct, 2U);
  EXPECT_EQ(bounded.warnings.size(), 1U);
  // Drops the last space and the newline, then adds the newline again: 1048575 bytes, one under
  // the bound.
  const FallbacksReport below = run_obligations_fallbacks(
      repo.root(), {repo.journal("below.jsonl", full.substr(0, full.size() - 2) + "\n")}, false,
      {});
  EXPECT_EQ(below.distinct, 1U);
  EXPECT_TRUE(below.warnings.empty());

  FrontDoorRepo library("library");
  // The kind is checked before any journal is opened, so the faulty journal passed here is not
  // reported.
  EXPECT_EQ(error_of([&] { run_obligations_fallbacks(library.root(), {bad}, false, {}); }),
            "a library has no front door to journal: there is nothing to read");
}

}  // namespace
}  // namespace zelvane::obligations::standing
