/*
 * Fixes the behaviour of the journal functions by exact result and, mostly, exact message text.
 * Single lines and short texts go straight to the reader under a made-up label, records are
 * written and read back, and lists of records go through the deduplication and the id check. The
 * last test works on files in a scratch directory instead, because reading the stored file also
 * depends on the front door state beside it. Its steps build on each other: each write changes
 * what the next read finds.
 */
#include "obligations/standing/fallbacks/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::standing {
namespace {
namespace fs = std::filesystem;
using testing::error_of;

// Sixteen lowercase hexadecimal digits, the shape the reader demands. No test hashes any content,
// so another value of that shape would serve equally.
constexpr std::string_view kFnv = "0123456789abcdef";

// The defaults are those of a CLI application's journal, where `truncated` lines are refused. With
// one line of input, the messages begin with "j:1: ".
std::vector<std::string> problems_of(std::string_view line, AppKind kind = AppKind::Cli,
                                     bool truncated_allowed = false) {
  return read_fallback_lines(line, "j", kind, truncated_allowed).problems;
}

// Whole lists are compared, so the order and number of messages count as well as their text. A new
// check in the reader that fires on one of these lines breaks its row.
TEST(FallbackJournal, EveryProblemOfALineIsNamed) {
  struct Case {
    std::string line;
    std::vector<std::string> problems;
    AppKind kind = AppKind::Cli;
  };
  // Kept without braces so that a row can append another key. Adding `"v":2` gives both the
  // duplicate message and "`v` is 2", which shows that the later value is the one checked.
  const std::string ok_cli = R"("v":1,"kind":"cli","args":["a"],"status":0)";
  // Some rows fix less obvious rules. `1.0` does not count as the number 1. An unknown key written
  // twice yields one duplicate message and two unknown-key messages. A `skipped` line with `bytes`
  // of -1 and a malformed `fnv` reports `bytes` alone, so the first bad half of a digest hides the
  // second.
  const Case cases[] = {
      {"{}",
       {"j:1: `v` must be the number 1", "j:1: `kind` must be a string: cli, http or skipped"}},
      {"{" + ok_cli + R"(,"v":2})",
       {"j:1: the key `v` is written twice", "j:1: `v` is 2: this reader knows version 1"}},
      {R"({"v":1.0,"kind":"cli","args":[],"status":0})", {"j:1: `v` must be the number 1"}},
      {R"({"v":1,"kind":"cli","args":[],"status":0,"x":1,"x":2})",
       {"j:1: the key `x` is written twice", "j:1: unknown key `x` in a `cli` line",
        "j:1: unknown key `x` in a `cli` line"}},
      {R"({"v":1,"kind":"truncated","bytes":1,"fnv":"0123456789abcdef"})",
       {"j:1: `kind` is \"truncated\": expected cli, http or skipped"}},
      {R"({"v":1,"kind":"http","method":"GET","path":"/"})",
       {"j:1: a `http` line, but this is a CLI application"}},
      {R"({"v":1,"kind":"cli","args":[],"status":0})",
       {"j:1: a `cli` line in a library: a library has no front door to journal"},
       AppKind::Library},
      {R"({"v":1,"kind":"skipped","bytes":1,"fnv":"0123456789abcdef","status":0})",
       {"j:1: unknown key `status` in a `skipped` line"}},
      {R"({"v":1,"kind":"cli","args":[1,2],"lossy":false})",
       {"j:1: `args` holds something that is not a string",
        "j:1: `lossy` is written only as `true`", "j:1: `status` is missing"}},
      {R"({"v":1,"kind":"cli","args":"a","status":256,"stdin_bytes":3})",
       {"j:1: `args` must be an array of strings",
        "j:1: `stdin_bytes` and `stdin_fnv` are written together or not at all",
        "j:1: `status` must be an exit code, 0 to 255"}},
      {R"({"v":1,"kind":"http","method":"GET X","path":"x","status":99,"body_bytes":0,)"
       R"("body_fnv":"0123456789abcdef"})",
       {"j:1: `method` must be a word without spaces",
        "j:1: `path` must be a string that starts with /",
        "j:1: `body_bytes` is 0: a request without a body writes neither key",
        "j:1: `status` must be an HTTP status, 100 to 999"},
       AppKind::Http},
      {R"({"v":1,"kind":"skipped","bytes":-1,"fnv":"X"})", {"j:1: `bytes` must be a whole number"}},
      {R"({"v":1,"kind":"skipped","bytes":1,"fnv":"0123456789ABCDEF"})",
       {"j:1: `fnv` must be 16 lowercase hexadecimal digits"}},
      {R"({"v":1,"kind":"skipped"})",
       {"j:1: a `skipped` line needs `bytes` and `fnv` (16 lowercase hexadecimal digits)"}},
      {"[1]", {"j:1: not a JSON object: invalid type: sequence, expected a JSON object"}},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed line tells which row failed.
  for (const Case& c : cases)
    EXPECT_EQ(problems_of(c.line, c.kind), c.problems) << c.line;
  // `rfind(prefix, 0) == 0` is a starts-with test; the parser's own wording after the prefix is
  // left open.
  EXPECT_EQ(problems_of(R"({"v":1,"kind":"cli"} x)")[0].rfind("j:1: not a JSON object: ", 0), 0U);

  // Line lengths: 65536 bytes are read, one more is refused before it is parsed.
  std::string line = R"({"v":1,"kind":"cli","status":0,"args":[")";
  // The 3 stands for the closing `"]}`. The opening part is 40 bytes, so 65493 letters are added
  // and the total is exactly 65536.
  line += std::string(65536 - line.size() - 3, 'a') + "\"]}";
  ASSERT_EQ(line.size(), 65536U);
  EXPECT_TRUE(problems_of(line).empty());
  // A trailing space is legal JSON whitespace, so only the length rule can refuse this line.
  EXPECT_EQ(
      problems_of(line + " "),
      (std::vector<std::string>{"j:1: the line is 65537 bytes, longer than a front door writes"}));
}

TEST(FallbackJournal, AcceptedLinesAndTheirNumbers) {
  // Covers a CRLF ending, a line of blanks and a last line without a line feed. The blank line
  // gives neither record nor problem but still counts, so the later records carry line numbers 3
  // and 4.
  const JournalReading reading = read_fallback_lines(
      "{\"v\":1,\"kind\":\"cli\",\"args\":[],\"status\":2}\r\n  \n"
      "{\"v\":1,\"kind\":\"skipped\",\"bytes\":9,\"fnv\":\"0123456789abcdef\"}\n"
      "{\"v\":1,\"kind\":\"cli\",\"args\":[\"x\"],\"stdin_bytes\":0,\"stdin_fnv\":"
      "\"cbf29ce484222325\",\"status\":0}",
      "j", AppKind::Cli, false);
  EXPECT_TRUE(reading.problems.empty());
  ASSERT_EQ(reading.lines.size(), 3U);
  EXPECT_EQ(reading.lines[1].line, 3U);
  EXPECT_EQ(reading.lines[2].line, 4U);
  // Zero `stdin_bytes` is accepted and kept as a digest, whereas the table above refuses a zero
  // `body_bytes`.
  EXPECT_EQ(reading.lines[2].entry,
            FallbackEntry(CliEntry{{"x"}, false, Digest{0, "cbf29ce484222325"}}));
  // A `skipped` line is counted here and also stays among the three records of `lines`.
  EXPECT_EQ(reading.skipped, 1U);

  // Every stored line reads back as the record it came from.
  const std::vector<FallbackRecord> records = {
      {CliEntry{{"a b", "é"}, true, Digest{3, std::string(kFnv)}}, 1},
      {SkippedEntry{70000, std::string(kFnv)}, {}},
      {TruncatedEntry{1048576, std::string(kFnv)}, {}},
  };
  // `truncated_allowed` is true because one record is a `TruncatedEntry`. The HTTP record is
  // handled apart, since a reading for a CLI application refuses `http` lines.
  for (const FallbackRecord& record : records) {
    const JournalReading back =
        read_fallback_lines(stored_fallback_line(record), "s", AppKind::Cli, true);
    // A line with a problem yields no record, so this must stop the test before `lines[0]` is
    // touched.
    ASSERT_TRUE(back.problems.empty()) << stored_fallback_line(record);
    EXPECT_EQ((FallbackRecord{back.lines[0].entry, back.lines[0].status}), record);
  }
  const FallbackRecord http{HttpEntry{"POST", "/a?b", Digest{2, std::string(kFnv)}}, 201};
  // The literal fixes the key order too, with `status` last.
  EXPECT_EQ(stored_fallback_line(http),
            R"({"v":1,"kind":"http","method":"POST","path":"/a?b","body_bytes":2,)"
            R"("body_fnv":"0123456789abcdef","status":201})");
  EXPECT_TRUE(
      read_fallback_lines(stored_fallback_line(http), "s", AppKind::Http, true).problems.empty());
}

TEST(FallbackJournal, DistinctRecordsKeepTheBestOutcome) {
  const FallbackEntry cli = CliEntry{{"a"}, false, {}};
  const FallbackEntry http = HttpEntry{"GET", "/", {}};
  const FallbackEntry skipped = SkippedEntry{1, std::string(kFnv)};
  // Seven records shrink to five. Exit code 0 beats 1 although it comes later, and 404 beats 500
  // because neither is a success and the smaller wins. The result runs cli, http, skipped,
  // truncated, whatever the input order.
  const std::vector<FallbackRecord> distinct = distinct_fallbacks({
      {skipped, {}},
      {http, 500},
      {cli, 1},
      {http, 404},
      {cli, 0},
      {TruncatedEntry{1, std::string(kFnv)}, {}},
      {CliEntry{{"b"}, false, {}}, 3},
  });
  ASSERT_EQ(distinct.size(), 5U);
  EXPECT_EQ(distinct[0], (FallbackRecord{cli, 0}));
  EXPECT_EQ(distinct[1].status, 3);
  EXPECT_EQ(distinct[2], (FallbackRecord{http, 404}));
  EXPECT_EQ(fallback_kind_name(distinct[3].entry), "skipped");
  EXPECT_EQ(fallback_kind_name(distinct[4].entry), "truncated");
  // Both orders are tried, so a missing status must win by rule and not by coming first.
  EXPECT_EQ(distinct_fallbacks({{http, {}}, {http, 500}})[0].status, std::nullopt);
  EXPECT_EQ(distinct_fallbacks({{http, 500}, {http, {}}})[0].status, std::nullopt);
}

TEST(FallbackJournal, SharedIdsAndDebugForms) {
  // Equal entries naturally share an id; differing statuses, here 0 and 1, do not make that a
  // clash.
  EXPECT_TRUE(check_fallback_ids({{CliEntry{{"a"}, false, {}}, 0}, {CliEntry{{"a"}, false, {}}, 1}})
                  .empty());
  EXPECT_EQ(debug_entry(CliEntry{{"a\"b"}, false, Digest{3, "ff"}}),
            R"(Cli { args: ["a\"b"], lossy: false, stdin: Some(Digest { bytes: 3, fnv: "ff" }) })");
  EXPECT_EQ(debug_entry(HttpEntry{"GET", "/", {}}),
            R"(Http { method: "GET", path: "/", body: None })");
}

TEST(StoredFallbacks, ReadWithTheFrontDoorKind) {
  testing::ScratchDir dir;
  const fs::path root = dir.path();
  // No stored file: nothing, even without a front door.
  EXPECT_TRUE(read_stored_fallbacks(root).empty());
  // An empty file still exists, so the front door kind is demanded even though there is no line to
  // read.
  testing::write_file(root / "rust/obligations-fallbacks.jsonl", "");
  EXPECT_EQ(error_of([&] { read_stored_fallbacks(root); }),
            "rust/obligations-fallbacks.jsonl is there, and its lines are read as the kind of the "
            "application: rust/app/zelvane.json does not exist: run `zelvane app front-door` "
            "first");
  testing::write_file(root / "rust/app/zelvane.json", R"({"schema":"s","name":"n"})");
  EXPECT_EQ(error_of([&] {
              read_front_door_kind(root);
            }).rfind("parsing rust/app/zelvane.json: missing field `commands`", 0),
            0U);
  // With `commands` present the state parses, and the stored file, still empty, now yields no
  // records.
  testing::write_file(root / "rust/app/zelvane.json",
                      R"({"schema":"s","name":"n","commands":[],"kind":"http"})");
  EXPECT_TRUE(read_stored_fallbacks(root).empty());

  testing::write_file(root / "rust/obligations-fallbacks.jsonl",
                      "{\"v\":1}\n"
                      "{\"v\":1,\"kind\":\"http\",\"method\":\"GET\",\"path\":\"/b\"}\n"
                      "{\"v\":1,\"kind\":\"cli\",\"args\":[],\"status\":0}\n");
  EXPECT_EQ(
      error_of([&] { read_stored_fallbacks(root); }),
      "invalid rust/obligations-fallbacks.jsonl:\n"
      "  - rust/obligations-fallbacks.jsonl:1: `kind` must be a string: cli, http or skipped\n"
      "  - rust/obligations-fallbacks.jsonl:3: a `cli` line, but this is an HTTP "
      "application");
  testing::write_file(
      root / "rust/obligations-fallbacks.jsonl",
      "{\"v\":1,\"kind\":\"http\",\"method\":\"GET\",\"path\":\"/b\"}\n"
      "{\"v\":1,\"kind\":\"truncated\",\"bytes\":5,\"fnv\":\"0123456789abcdef\"}\n"
      "{\"v\":1,\"kind\":\"http\",\"method\":\"GET\",\"path\":\"/a\",\"status\":200}\n");
  const std::vector<FallbackRecord> stored = read_stored_fallbacks(root);
  ASSERT_EQ(stored.size(), 3U);
  EXPECT_EQ(stored[0].entry, FallbackEntry(HttpEntry{"GET", "/a", {}}));
  EXPECT_EQ(fallback_kind_name(stored[2].entry), "truncated");
}

}  // namespace
}  // namespace zelvane::obligations::standing
