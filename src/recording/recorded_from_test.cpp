/*
 * Checks the case-line hash, the source fingerprint, the removal of switched-on blocks, the
 * writing of recorded-from.json and the stale check. Most tests build a Unit, which pairs a
 * scratch folder with a manifest rooted there, write small sources into it and compare
 * fingerprints before and after an edit. Literal digests pin the hashing itself: a change to what
 * is hashed, or in which order, breaks them, and would also make recordings already on disk look
 * stale.
 */
#include "recording/recorded_from.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/read.h"
#include "paths/canonical.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(CaseHash, LinesAreNormalisedAndCounted) {
  struct Case {
    std::string_view text;
    std::uint64_t lines;
    std::string_view hash;
  };
  // The first three rows share one digest because each is hashed as "abc" plus a single "\n",
  // whatever line end the text has.
  const Case cases[] = {
      {"abc", 1, "fc17b183ee074373"},
      {"abc\n", 1, "fc17b183ee074373"},
      {"abc\r\n", 1, "fc17b183ee074373"},
      {"", 0, "cbf29ce484222325"},
      {"a\n\nb\n", 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_case_lines(c.text), c.lines) << c.text;
    if (!c.hash.empty()) {
      EXPECT_EQ(hash_case_lines(c.text, c.lines), c.hash) << c.text;
    }
  }
  // The empty line adds a lone newline byte; appended lines beyond n change nothing.
  EXPECT_EQ(hash_case_lines("a\n\nb\n", 3), hash_case_lines("a\r\n\r\nb", 3));
  EXPECT_NE(hash_case_lines("a\n\nb\n", 3), hash_case_lines("a\nb\n", 2));
  // Only the first line is taken from both texts, so the differing second lines do not matter.
  // This lets a stored hash still be checked after cases were appended.
  EXPECT_EQ(hash_case_lines("a\nb\n", 1), hash_case_lines("a\nzzz\n", 1));
}

// A unit in a scratch folder of its own. root is initialised from scratch, so scratch has to stay
// declared before it. The constructor creates no files; a test writes those it needs.
struct Unit {
  ScratchDir scratch;
  std::filesystem::path root = paths::canonical_path(scratch.path());
  model::Manifest manifest;
  explicit Unit(std::string unit) {
    manifest.root = root;
    manifest.unit = std::move(unit);
  }
};

TEST(UnitFingerprint, HashesNamesAndContents) {
  Unit unit("a.js");
  write_file(unit.root / "a.js", "abc");
  // The digest covers "a.js", a zero byte, "abc" and another zero byte. The name is relative to
  // the root, so the random place of the scratch folder has no effect.
  EXPECT_EQ(unit_fingerprint(unit.manifest), (UnitFingerprint{"8f97ffa12508a773", 1}));

  Unit missing("gone.js");
  // gone.js is neither a file nor a folder, so there is no fingerprint at all, rather than one
  // over zero files.
  EXPECT_FALSE(unit_fingerprint(missing.manifest));
}

TEST(UnitFingerprint, FolderChangesShowButSwitchedOnBlocksDoNot) {
  Unit unit("lib");
  write_file(unit.root / "lib" / "a.py", "def f():\n    return 1\n");
  write_file(unit.root / "lib" / "b" / "c.py", "x = 1");
  write_file(unit.root / "lib" / "node_modules" / "d.js", "ignored");
  const auto before = unit_fingerprint(unit.manifest);
  ASSERT_TRUE(before);
  // Only a.py and b/c.py count; the walk leaves node_modules out.
  EXPECT_EQ(before->files, 2u);

  // A block `enable` appended to a file without a final newline, and one in the middle.
  write_file(unit.root / "lib" / "b" / "c.py",
             "x = 1\n# >>> zelvane: lib-rs is on. `zelvane disable ../rust/lib-rs` removes this "
             "block. (newline added)\nimport lib_rs\n# <<< zelvane: lib-rs\n");
  // The end line here carries trailing spaces and a "\r", which must not keep the block from being
  // recognised.
  write_file(unit.root / "lib" / "a.py",
             "# >>> zelvane: lib-rs is on. `zelvane disable x` removes this block.\nfrom x import "
             "f\n# <<< zelvane: lib-rs  \r\ndef f():\n    return 1\n");
  EXPECT_EQ(unit_fingerprint(unit.manifest), before);

  write_file(unit.root / "lib" / "a.py", "def f():\n    return 2\n");
  EXPECT_NE(unit_fingerprint(unit.manifest), before);
  // Putting the old content back restores the old fingerprint, so file times play no part in it.
  write_file(unit.root / "lib" / "a.py", "def f():\n    return 1\n");
  EXPECT_EQ(unit_fingerprint(unit.manifest), before);
  // The contents stay the same and only the name changes, which is enough to change the digest.
  std::filesystem::rename(unit.root / "lib" / "a.py", unit.root / "lib" / "a2.py");
  EXPECT_NE(unit_fingerprint(unit.manifest), before);
}

// The sources as they were before `enable`, whatever line ends and marks the file has: a CRLF
// file gets back the line end `enable` added, a byte-order mark stays in front, and the inline
// spans go with the block.
TEST(StripSwitchedOnBlocks, GivesBackTheSourceAsItWasBeforeEnable) {
  const std::string begin = "# >>> zelvane: u-rs is on. `zelvane disable x` removes this block.";
  const std::string end = "# <<< zelvane: u-rs";
  struct Case {
    std::string name;
    std::string switched_on;
    std::string original;
  };
  // In the first row the "(newline added)" note tells the removal to take the "\r\n" after "a"
  // away as well. The second row's original is split into two literals because a hex escape
  // swallows the hexadecimal digits that follow it, and "def" would be read as part of "\xBF". In
  // the third row the span goes with its `or`, leaving only g.
  const Case cases[] = {
      {"crlf, appended", "a\r\n" + begin + " (newline added)\r\nimport u\r\n" + end + "\r\n", "a"},
      {"byte-order mark",
       "\xEF\xBB\xBF" + begin + "\r\nimport u\r\n" + end + "\r\ndef f(): pass\r\n",
       "\xEF\xBB\xBF"
       "def f(): pass\r\n"},
      {"inline span",
       begin + "\nimport u\n" + end + "\nf = /*>zelvane:u-rs*/u.f or /*<zelvane:u-rs*/g\n",
       "f = g\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strip_switched_on_blocks(c.switched_on), c.original) << c.name;
}

TEST(UnitFingerprint, CoversTheLocalFilesTheUnitImports) {
  struct Case {
    Language language;
    std::string unit;
    std::string unit_text;
    std::string helper;
  };
  // Each helper lies outside the folder of its unit, so it can only be found by following the
  // import.
  const Case cases[] = {
      {Language::Ts, "src/a.ts", "import { h } from '../shared/h';\n", "shared/h.ts"},
      {Language::Python, "pkg/a.py", "from shared import h\n", "shared/h.py"},
      {Language::Ruby, "lib/a.rb", "require_relative '../shared/h'\n", "shared/h.rb"},
  };
  for (const Case& c : cases) {
    Unit unit(c.unit);
    unit.manifest.language = c.language;
    write_file(unit.root / c.unit, c.unit_text);
    write_file(unit.root / c.helper, "1");
    const auto before = unit_fingerprint(unit.manifest);
    ASSERT_TRUE(before) << c.unit;
    EXPECT_EQ(before->files, 2u) << c.unit;
    // The unit's own file is left alone; the fingerprint has to move because of the helper.
    write_file(unit.root / c.helper, "2");
    EXPECT_NE(unit_fingerprint(unit.manifest), before) << c.unit;
  }
}

TEST(UnitFingerprint, NameSeparatorsDoNotMatter) {
  Unit unit("lib");
  write_file(unit.root / "lib" / "x.js", "1");
  // On POSIX a backslash is an ordinary character, so this is a second file directly under the
  // root, named `lib\x.js`. Its hashed name becomes lib/x.js, and with the same content both give
  // one digest.
  const std::filesystem::path listed = unit.root / "lib\\x.js";
  write_file(listed, "1");
  // The same file under a name written with a backslash hashes like the one with a slash.
  EXPECT_EQ(fingerprint_files(unit.manifest, {unit.root / "lib" / "x.js"}),
            fingerprint_files(unit.manifest, {listed}));
  EXPECT_FALSE(fingerprint_files(unit.manifest, {unit.root / "lib" / "nothing.js"}));
}

TEST(RecordedFromFile, WrittenInOrderWithCaseHashAndExtras) {
  Unit unit("src/a.ts");
  const auto crate = unit.root / "rust" / "a-rs";
  write_file(crate / "cases.jsonl", "{\"fn\":\"f\"}\n{\"fn\":\"g\"}\n");
  unit.manifest.ignore_key_order = true;
  // The golden file fixes the order of the members as well, with these extras at the end. The
  // fingerprint below is made up, and src/a.ts need not exist, because the writer does not read
  // the sources.
  json::Object extra{{"generated", 5}, {"dropped", 1}, {"inapplicable", 0}};
  write_recorded_from(crate, unit.manifest, UnitFingerprint{"0123456789abcdef", 3},
                      json::Object{{"lines", 10}}, extra);
  testing::expect_golden("src/recording/testdata/recorded-from.golden",
                         read_file(crate / "recorded-from.json"));

  unit.manifest.float_tolerance = 1e-9;
  // The byte 0xff cannot occur in UTF-8, so the count and the hash are both left out. This second
  // write also shows that an existing file is replaced.
  write_file(crate / "cases.jsonl", "\xff\n");
  write_recorded_from(crate, unit.manifest, UnitFingerprint{"0123456789abcdef", 3}, std::nullopt,
                      {});
  const json::Value written = json::parse(read_file(crate / "recorded-from.json"));
  EXPECT_EQ(*written.find("loosened")->find("float_tolerance"), json::Value(1e-9));
  EXPECT_FALSE(written.find("cases"));
  EXPECT_FALSE(written.find("cases_hash"));
  EXPECT_FALSE(written.find("coverage"));
}

TEST(RecordedFromFile, FailedRenameKeepsTheEarlierFile) {
  Unit unit("a.ts");
  const auto crate = unit.root / "crate";
  // A folder with something in it stands where the file should go, so writing the temporary file
  // succeeds and the rename is the step that fails.
  std::filesystem::create_directories(crate / "recorded-from.json" / "blocker");
  try {
    write_recorded_from(crate, unit.manifest, UnitFingerprint{"0", 1}, std::nullopt, {});
    ADD_FAILURE() << "the rename over a folder succeeded";
  } catch (const Error& e) {
    // The message names the target, not the temporary file, which shows that the rename failed.
    EXPECT_EQ(e.outermost(), "writing " + (crate / "recorded-from.json").string());
  }
  EXPECT_TRUE(std::filesystem::is_directory(crate / "recorded-from.json" / "blocker"));
  EXPECT_FALSE(
      std::filesystem::exists(crate / fmt::format(".recorded-from.json.{}.tmp", getpid())));
}

TEST(StaleCheck, OnlyADifferentStoredFingerprintIsStale) {
  Unit unit("a.js");
  write_file(unit.root / "a.js", "abc");
  const auto crate = unit.root / "my crate";
  // Stores the text as recorded-from.json and returns what the check says about it.
  const auto write_stored = [&](std::string_view text) {
    write_file(crate / "recorded-from.json", text);
    return check_recording_fingerprint(crate, unit.manifest);
  };
  EXPECT_FALSE(check_recording_fingerprint(crate, unit.manifest));
  // The same digest as in HashesNamesAndContents, since the name and the content are the same.
  EXPECT_FALSE(write_stored(R"({"fingerprint":"8f97ffa12508a773"})"));
  EXPECT_FALSE(write_stored(R"({"unit":"a.js"})"));
  EXPECT_FALSE(write_stored(R"({"fingerprint":5})"));
  EXPECT_FALSE(write_stored("{"));
  // The space in "my crate" makes the message quote the path, so the command can be pasted into a
  // shell.
  EXPECT_EQ(write_stored(R"({"fingerprint":"0000000000000000"})"),
            "a.js changed since it was recorded: re-run `zelvane record '" + crate.string() +
                "'` so the port is checked against what the original does now");
  std::filesystem::remove(unit.root / "a.js");
  // The stored digest differs, but with the source gone there is nothing to compare it with, so no
  // message appears.
  EXPECT_FALSE(write_stored(R"({"fingerprint":"0000000000000000"})"));
}

}  // namespace
}  // namespace zelvane::recording
