/*
 * Runs the repository-wide listing of blocked functions over a small Java tree in a scratch
 * folder, first with a listing handed in for one file and then with an empty table. The two runs
 * share the same files on disk, so a difference between their results comes from the table alone.
 */
#include "analyze/blocked_callees.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::analyze {
namespace {

using testing::write_file;

std::vector<std::string> names(const std::vector<model::ExportedFn>& functions) {
  std::vector<std::string> out;
  for (const model::ExportedFn& f : functions)
    out.push_back(f.name);
  return out;
}

// A file the main pass listed is taken from its listing, not read again; a file it left out (a
// test) is read from disk. Both come in the order of the repository walk.
TEST(BlockedCallees, ListedFilesKeepTheirListingOthersAreRead) {
  testing::ScratchDir scratch;
  const std::filesystem::path root = scratch.path();
  const std::string clock_body = "{ return System.currentTimeMillis() + a; }";
  write_file(
      root / "src/main/java/p/Clock.java",
      "package p;\npublic class Clock { public static long onDisk(int a) " + clock_body + " }\n");
  write_file(
      root / "src/test/java/p/Stamps.java",
      "package p;\npublic class Stamps { public static long stamp(int a) " + clock_body + " }\n");
  // A file of another kind inside the walked tree must add nothing to the result.
  write_file(root / "src/test/java/p/notes.txt", "not Java\n");

  // The listing's function name differs from the one on disk, so the result tells which of the two
  // was used.
  model::ExportedFn listed_fn;
  listed_fn.name = "fromListing";
  listed_fn.blocker = "reads the clock (listed)";
  // It has no blocker, so the result must leave it out.
  model::ExportedFn plain_fn;
  plain_fn.name = "plain";
  FileExports clock;
  clock.functions = {listed_fn, plain_fn};
  const ListedExports listed{{"src/main/java/p/Clock.java", &clock}};

  const std::vector<model::ExportedFn> blocked =
      repository_blocked_functions(Language::Java, root, listed, {});
  EXPECT_EQ(names(blocked), (std::vector<std::string>{"fromListing", "stamp"}));
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(blocked.size(), 2u);
  EXPECT_EQ(blocked[0].blocker, "reads the clock (listed)");
  EXPECT_TRUE(blocked[1].blocker && blocked[1].blocker->starts_with("reads the clock ("))
      << blocked[1].blocker.value_or("none");

  // With no listing for Clock.java the file is read, so `onDisk` takes the place of `fromListing`.
  ListedExports nothing;
  EXPECT_EQ(names(repository_blocked_functions(Language::Java, root, nothing, {})),
            (std::vector<std::string>{"onDisk", "stamp"}));
}

}  // namespace
}  // namespace zelvane::analyze
