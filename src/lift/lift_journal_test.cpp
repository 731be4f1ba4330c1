/*
 * Checks the journal's file format from both sides. One test writes a full journal, compares the
 * exact bytes and reads it back; the other feeds hand-written JSON to the reader, first forms it
 * must accept and then forms it must refuse with a message naming the file.
 */
#include "lift/lift_journal.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "paths/file_io.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(LiftJournal, WritesWholeAndReadsBack) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "rust");
  EXPECT_FALSE(read_lift_journal(dir.path()));
  Journal journal;
  journal.stage = "/tmp/zelvane-lift-1-2";
  journal.syncs = {{"/tmp/zelvane-lift-1-2/rust/app", "/repo/rust/app"}};
  journal.removed = {"/repo/rust/app/src/fallback.rs"};
  journal.copied = true;
  write_lift_journal(journal, dir.path());
  const fs::path file = dir.path() / kLiftJournalFile;
  const std::string first = paths::read_file_bytes(file);
  // The whole text is compared, so key order, indentation, the null replay and the final line feed
  // are all part of the format.
  EXPECT_EQ(first,
            "{\n  \"stage\": \"/tmp/zelvane-lift-1-2\",\n  \"library\": false,\n  \"syncs\": [\n"
            "    [\n      \"/tmp/zelvane-lift-1-2/rust/app\",\n      \"/repo/rust/app\"\n    ]\n"
            "  ],\n  \"removed\": [\n    \"/repo/rust/app/src/fallback.rs\"\n  ],\n"
            "  \"copied\": true,\n  \"replay\": null\n}\n");
  // The second write finds a journal already there: it must replace it with the same bytes and
  // leave no temporary file.
  write_lift_journal(journal, dir.path());
  EXPECT_EQ(paths::read_file_bytes(file), first);
  EXPECT_FALSE(fs::exists(dir.path() / "rust/lift-commit.json.tmp"));

  const std::optional<Journal> back = read_lift_journal(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stage, journal.stage);
  EXPECT_EQ(back->syncs, journal.syncs);
  EXPECT_EQ(back->removed, journal.removed);
  EXPECT_TRUE(back->copied);
  EXPECT_FALSE(back->replay);
}

TEST(LiftJournal, DefaultsAndRefusals) {
  ScratchDir dir;
  const fs::path file = dir.path() / kLiftJournalFile;
  write_file(file, R"({"stage":"/s","library":true,"syncs":[],"extra":1})");
  const std::optional<Journal> minimal = read_lift_journal(dir.path());
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->library);
  EXPECT_TRUE(minimal->removed.empty());
  EXPECT_FALSE(minimal->copied);
  EXPECT_FALSE(minimal->replay);

  // The array form gives stage, library and syncs by position; the other three fields have
  // defaults, so three elements are enough.
  write_file(file, R"(["/s", false, [["/a", "/b"]]])");
  ASSERT_TRUE(read_lift_journal(dir.path()));

  struct Case {
    const char* text;
    const char* contains;
  };
  // In order: a required key left out, a key given twice, a pair with one path, an array too short
  // for the required fields, and a value that is neither object nor array.
  const Case cases[] = {
      {R"({"library":true,"syncs":[]})", "missing field `stage`"},
      {R"({"stage":"/s","library":true,"syncs":[],"syncs":[]})", "duplicate field `syncs`"},
      {R"({"stage":"/s","library":true,"syncs":[["/a"]]})", "invalid length 1"},
      {R"(["/s", false])", "struct Journal with 6 elements"},
      {R"(7)", "struct Journal"},
  };
  for (const Case& c : cases) {
    write_file(file, c.text);
    try {
      read_lift_journal(dir.path());
      ADD_FAILURE() << "expected an error for " << c.text;
    } catch (const Error& e) {
      EXPECT_TRUE(e.render().starts_with("parsing " + file.string())) << e.render();
      EXPECT_NE(e.render().find(c.contains), std::string::npos) << e.render();
    }
  }
}

}  // namespace
}  // namespace zelvane::front_door
