/*
 * Pins the texts users see for failures: the order of the context chain, the system's wording with
 * its number, and the phrases for file actions. Most tests throw inside one of the context
 * wrappers and compare the whole rendered text.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zelvane {
namespace {

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path);
  // Uses the `errno` left by the failed open, so nothing may run between the two.
  if (!in) throw Error::last_os_error();
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Error, ChainRendersOutermostFirst) {
  Error e("root cause");
  e.add_context("inner").add_context("outer");
  EXPECT_EQ(e.render(), "outer: inner: root cause");
  EXPECT_EQ(e.outermost(), "outer");
  EXPECT_EQ(e.messages(), (std::vector<std::string>{"outer", "inner", "root cause"}));
  EXPECT_STREQ(e.what(), "outer: inner: root cause");
}

TEST(Error, OsErrorReadsLikeTheSystemMessage) {
  const Error e = Error::os(ENOENT);
  EXPECT_EQ(e.render(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.os_code(), ENOENT);
}

TEST(Error, ReadingAMissingFileNamesThePath) {
  try {
    with_file_context(FileAction::Reading, "x.json", [] { return read_whole("x.json"); });
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "reading x.json: No such file or directory (os error 2)");
  }
}

TEST(Error, SuccessNeverFormatsTheMessage) {
  // Set only if the message callable runs, which would mean that successful calls pay for
  // formatting.
  bool formatted = false;
  const int value = with_context([] { return 7; },
                                 [&] {
                                   formatted = true;
                                   return std::string("unused");
                                 });
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(formatted);
}

// A `filesystem_error` is a `std::system_error`, so it takes the wrapper's second catch clause.
// Only its code survives: the text "x" is dropped and the message is made anew from number 13.
TEST(Error, SystemErrorsBecomeOsErrors) {
  try {
    with_file_context(FileAction::Removing, "/nonexistent/dir", [] {
      throw std::filesystem::filesystem_error("x",
                                              std::make_error_code(std::errc::permission_denied));
    });
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "removing /nonexistent/dir: Permission denied (os error 13)");
  }
}

TEST(Error, Wordings) {
  struct Case {
    FileAction action;
    const char* want;
  };
  const Case cases[] = {
      {FileAction::Reading, "reading a/b"},
      {FileAction::Writing, "writing a/b"},
      {FileAction::Creating, "creating a/b"},
      {FileAction::Removing, "removing a/b"},
      {FileAction::Opening, "opening a/b"},
      {FileAction::Locking, "locking a/b"},
      {FileAction::Replacing, "replacing a/b"},
      {FileAction::Resolving, "resolving a/b"},
      {FileAction::ResolvingUnitCrate, "resolving a/b (run `zelvane bridge` first)"},
      {FileAction::NoFolder, "no folder a/b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file_action_message(c.action, "a/b"), c.want);
}

TEST(Error, ReplacingNamesTheReplacedPathFirst) {
  try {
    // EXDEV is the error of a rename across file systems; it is thrown directly, so no files are
    // needed.
    with_replacing_context("old", "new", [] { throw Error::os(EXDEV); });
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "replacing old with new: Invalid cross-device link (os error 18)");
  }
}

// The literal is split because a hexadecimal escape takes in every hex digit that follows, and "b"
// is one. The byte 0xFF never occurs in UTF-8, so it becomes the three bytes of U+FFFD.
TEST(Error, PathsThatAreNotUtf8AreShownLossily) {
  EXPECT_EQ(display_path(std::string("a\xff"
                                     "b")),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace zelvane
