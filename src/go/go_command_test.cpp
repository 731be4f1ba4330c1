/*
 * Checks the loop's naming, counting and text helpers directly, and drives `run_go` only into
 * errors that end it early. The runs in the last test work on a small Python project written to a
 * scratch folder, where a crate is bridged first so that the loop meets it. Expected messages are
 * compared as whole strings, so a change of wording in the command has to be made here too.
 */
#include "go/go_command.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/scratch.h"
#include "bridge/bridge_command.h"
#include "paths/file_io.h"

namespace zelvane::go {
namespace {

// Turns a run into the text of its error, so a test can compare it. A run that gets through gives
// "(no error)", which fails the comparison; an exception of another type is not caught and fails
// the test itself.
std::string error_of(const GoOptions& options) {
  try {
    run_go(options);
  } catch (const Error& error) {
    return error.render();
  }
  return "(no error)";
}

TEST(GoCommand, RoundsAreCheckedBeforeAnythingElse) {
  GoOptions options;
  options.root = "/no/such/folder";
  // Three things are wrong at once here: zero rounds, no agent and a missing folder. Each step
  // below mends one and expects the next message, which pins the order of the checks.
  options.rounds = 0;
  EXPECT_EQ(error_of(options), "`--rounds` must be at least 1");
  options.rounds = 2;
  EXPECT_EQ(error_of(options), "`--rounds` needs `--agent`: rounds are agent turns");
  options.rounds.reset();
  EXPECT_EQ(error_of(options), "no folder /no/such/folder");
}

TEST(GoCommand, CrateNames) {
  EXPECT_EQ(crate_name_for("parseConfig"), "parse-config-rs");
  EXPECT_EQ(crate_name_for("Config::load"), "config-load-rs");
  EXPECT_EQ(crate_name_for("smart_truncate"), "smart-truncate-rs");
  EXPECT_EQ(normalize_unit_path("src\\util.py"), "src/util.py");
  EXPECT_EQ(normalize_unit_path("././src/util.py"), "src/util.py");
}

TEST(GoCommand, CountsRecordedCasesAndThoseThatThrew) {
  ScratchDir scratch("go-count-cases");
  EXPECT_EQ(count_recorded_cases(scratch.path()), std::make_pair(0ul, 0ul));
  // Of the five lines, the one with only spaces is skipped and the other four count, even the one
  // that is not JSON. Only the lines with `error` and `panic` count as thrown, giving 4 and 2. The
  // last line has no line end and still counts.
  paths::write_file_bytes(scratch.path() / "cases.jsonl",
                          "{\"fn\":\"f\",\"ok\":1}\r\n  \n{\"fn\":\"f\",\"error\":\"E\"}\n"
                          "not json\n{\"fn\":\"f\",\"panic\":\"p\"}");
  EXPECT_EQ(count_recorded_cases(scratch.path()), std::make_pair(4ul, 2ul));
}

TEST(GoCommand, SlowerNextTexts) {
  Pick pick{.function = "score", .file = "a.py", .line = 1};
  // A speedup of 0.5 is shown as its inverse, 1 / 0.5 = "2.0x slower".
  EXPECT_EQ(slower_next_text(pick, 0.5),
            "Every case matches, but the port is 2.0x slower than the original as its caller "
            "calls it: each call into Rust costs more than its work. It stays off. Port its caller "
            "with it (`zelvane go --function <name>`), or keep it in the original.");
  pick.caller = std::make_pair("rank", "app.py:4");
  pick.batch = "score:rows";
  EXPECT_EQ(slower_next_text(pick, 0.5),
            "Every case matches, but called once per item the port is 2.0x slower than the "
            "original, so it stays off. The speed is in the batch: in `rank` (app.py:4), build "
            "`ScoreBatch` once over the items and call it per query (the crate's type "
            "declarations list its methods), or port `rank` (app.py:4) with it. Then `zelvane "
            "enable` and `zelvane report`.");
}

// A crate an earlier run left is kept only for the same file and function.
TEST(GoCommand, RefusesACrateOfAnotherFileOrOfOtherFunctions) {
  ScratchDir scratch("go-crate-owner");
  const std::filesystem::path root = scratch.path();
  paths::write_file_bytes(root / "a.py",
                          "def slug(text: str) -> str:\n    return text.lower()\n\n\n"
                          "def other(n: int) -> int:\n    return n + 1\n");
  paths::write_file_bytes(root / "b.py", "def slug(text: str) -> str:\n    return text\n");
  paths::write_file_bytes(root / "bench.py",
                          "import a\n\nfor i in range(100000):\n    a.slug(\"Text\")\n");
  // The name is the one `crate_name_for("slug")` gives, so the later run for `a.py` finds this
  // crate of `b.py` in its place.
  bridge::BridgeRequest request{.root = root, .unit = "b.py", .name = "slug-rs"};
  request.language = Language::Python;
  bridge::bridge_unit(request);
  GoOptions options;
  options.root = root;
  options.lang = Language::Python;
  options.function = "slug";
  options.workload = {"python3", "bench.py"};
  const std::string crate = (std::filesystem::canonical(root) / "rust/slug-rs").string();
  EXPECT_EQ(error_of(options),
            crate +
                " ports b.py, not a.py: a function of the same name in another file does not "
                "share its crate or its recorded cases. Move that crate aside, or port the "
                "function you meant with `--function`");

  // Clears the crate of `b.py`, so that the next one belongs to the right file and only its
  // functions are wrong.
  std::filesystem::remove_all(root / "rust");
  request.unit = "a.py";
  // Keeping `slug` in the original leaves `other` as the crate's only function, the one the error
  // names.
  request.keep = {"slug: not this time"};
  bridge::bridge_unit(request);
  EXPECT_EQ(error_of(options),
            crate + " exists for other functions (other); move it aside or pass --function");
}

}  // namespace
}  // namespace zelvane::go
