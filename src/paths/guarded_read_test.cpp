/*
 * Checks the guarded reads and listings, the plain regular-file readers and the path helpers
 * against real files, links and FIFOs in a scratch folder. The fixture lays out a repository
 * beside an outside folder; tests add links between the two and compare the answer's kind, bytes
 * and exact reason text. The variants are held against each other: a root resolved once against
 * the one-call form, reads by line against whole text reads, and the block reader against the
 * whole-file reader. The last two tests use no fixture and cover path resolution and containment.
 */
#include "paths/guarded_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "base/error.h"
#include "paths/canonical.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using Kind = RepoFileRead::Kind;

// The two sibling folders hold different contents, so the bytes of an answer alone tell whether a
// read stayed in the repository or escaped.
class GuardedRead : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(repo_ / "a.toml", "inside");
    write_file(outside_ / "secret", "outside");
  }
  // Uses EXPECT, not ASSERT, so a wrong kind is reported with its path and the caller still
  // compares the reason, which is then usually empty.
  std::string refusal(const fs::path& relative) {
    const RepoFileRead read = read_repo_file_guarded(repo_, relative);
    EXPECT_EQ(read.kind, Kind::Refused) << relative;
    return read.reason;
  }

  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both paths are built from it.
  testing::ScratchDir scratch_;
  fs::path repo_ = scratch_.path() / "repo";
  fs::path outside_ = scratch_.path() / "outside";
};

TEST_F(GuardedRead, ReadsFilesAndLinksThatStayInside) {
  // A relative link target is looked up from the folder holding the link, so this one lands on the
  // file beside it. The folder link below uses a full path instead, which covers both forms.
  fs::create_symlink("a.toml", repo_ / "link.toml");
  write_file(repo_ / "sub/b.txt", "b");
  fs::create_directory_symlink(repo_ / "sub", repo_ / "sub-link");
  for (const char* relative : {"a.toml", "link.toml"}) {
    const RepoFileRead read = read_repo_file_guarded(repo_, relative);
    EXPECT_EQ(read.kind, Kind::Bytes) << relative;
    EXPECT_EQ(read.bytes, "inside");
  }
  EXPECT_EQ(read_repo_file_guarded(repo_, "sub-link/b.txt").bytes, "b");
  EXPECT_EQ(read_repo_file_guarded(repo_, "missing.toml").kind, Kind::Absent);
}

TEST_F(GuardedRead, ReadsBelowARootResolvedOnceWhateverTheWayThere) {
  // Paths free of links and paths through links inside answer alike, from a root resolved once
  // and from a root named through a link.
  write_file(repo_ / "sub/deep/c.txt", "c");
  fs::create_directory_symlink(repo_ / "sub", repo_ / "sub-link");
  fs::create_directory_symlink(repo_, scratch_.path() / "repo-link");
  fs::create_symlink(outside_ / "secret", repo_ / "sub/out");
  for (const fs::path& root : {repo_, scratch_.path() / "repo-link"}) {
    // One resolved root serves every read of this pass, including the refused and absent ones, so
    // a refusal must not spoil it for later reads.
    const ResolvedRoot resolved = resolve_repo_root(root);
    for (const char* relative :
         {"sub/deep/c.txt", "sub/../sub/deep/c.txt", "sub-link/deep/c.txt", "./sub/deep/c.txt"}) {
      SCOPED_TRACE(root.string() + " " + relative);
      const RepoFileRead read = read_repo_file_guarded(resolved, relative);
      EXPECT_EQ(read.kind, Kind::Bytes);
      EXPECT_EQ(read.bytes, "c");
    }
    EXPECT_EQ(read_repo_file_guarded(resolved, "sub/out").reason,
              "a link that leaves the repository");
    // The dots alone climb out here: sub/.. is the repository, the next .. is the scratch folder.
    // The reason is the same as for a real link.
    EXPECT_EQ(read_repo_file_guarded(resolved, "sub/../../outside/secret").reason,
              "a link that leaves the repository");
    EXPECT_EQ(read_repo_file_guarded(resolved, "sub/deep").reason, "not a regular file");
    EXPECT_EQ(read_repo_file_guarded(resolved, "sub/none").kind, Kind::Absent);
  }
}

TEST_F(GuardedRead, RefusesLinksOutOfTheRepositoryAndToNothing) {
  fs::create_symlink(outside_ / "secret", repo_ / "out.toml");
  fs::create_directory_symlink(outside_, repo_ / "out-folder");
  fs::create_symlink(outside_ / "missing", repo_ / "out-missing.toml");
  // The target exists while the link is made and is removed afterwards, leaving a link inside the
  // repository whose target is gone.
  write_file(repo_ / "doomed.toml");
  fs::create_symlink("doomed.toml", repo_ / "dangling.toml");
  fs::remove(repo_ / "doomed.toml");

  EXPECT_EQ(refusal("out.toml"), "a link that leaves the repository");
  EXPECT_EQ(refusal("out-folder/secret"), "a link that leaves the repository");
  EXPECT_EQ(refusal("../outside/secret"), "a link that leaves the repository");
  // The target would lie outside, but since it does not exist the answer is about the missing
  // target, not about leaving.
  EXPECT_EQ(refusal("out-missing.toml"), "a link to nothing");
  EXPECT_EQ(refusal("dangling.toml"), "a link to nothing");
}

TEST_F(GuardedRead, RefusesFoldersFifosAndUnreadableNames) {
  fs::create_directories(repo_ / "folder");
  // Nobody opens the writing end, so an ordinary blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo((repo_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(refusal("folder"), "not a regular file");
  EXPECT_EQ(refusal("pipe"), "not a regular file");  // and the read never blocks
  // A path that goes through a regular file is a failed examination, not a missing file, so it is
  // Refused with the system's error rather than Absent.
  EXPECT_EQ(refusal("a.toml/x"), "could not be examined: Not a directory (os error 20)");
}

TEST_F(GuardedRead, ALinkSwappedInDuringTheReadNeverEscapes) {
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // Flips `flip` between a file inside and a link to a file outside, atomically each time.
    for (int i = 0; !done; ++i) {
      // Each version is built under a side name and then renamed over the old one. The rename
      // replaces a link itself, not its target, and frees the side name for the next round, so the
      // write never goes through an old link.
      const fs::path next = repo_ / "next";
      if (i % 2 == 0) {
        fs::create_symlink(outside_ / "secret", next);
      } else {
        write_file(next, "inside");
      }
      fs::rename(next, repo_ / "flip");
    }
  });
  // At least 3000 reads, and more while the swapper has not yet been seen inside (a loaded
  // machine may starve it), up to a bound.
  int inside = 0, escaped = 0;
  for (int i = 0; i < 3000 || (inside == 0 && i < 1'000'000); ++i) {
    // Reads before the first rename find nothing and hold no bytes, so they count neither as
    // inside nor as escaped.
    const RepoFileRead read = read_repo_file_guarded(repo_, "flip");
    escaped += read.bytes == "outside";
    inside += read.bytes == "inside";
  }
  // The flag must be set before the join, as the swapper loops until it sees it.
  done = true;
  swapper.join();
  EXPECT_EQ(escaped, 0);
  // Without this the test could pass with nothing but refusals and absent files, proving nothing
  // about the race.
  EXPECT_GT(inside, 0);
}

TEST_F(GuardedRead, TextReadsRefuseBinaryContent) {
  // The length is given because the content holds null bytes; without it the string would end at
  // the first one, after 8 of the 16 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  write_file(repo_ / "image.png", png);
  const RepoTextRead text = read_repo_text_file(repo_, "image.png");
  EXPECT_EQ(text.kind, RepoTextRead::Kind::Refused);
  EXPECT_EQ(text.reason, "could not be read as text");
  EXPECT_EQ(read_repo_file_guarded(repo_, "image.png").bytes, png);

  const RepoTextRead ok = read_repo_text_file(repo_, "a.toml");
  EXPECT_EQ(ok.kind, RepoTextRead::Kind::Text);
  EXPECT_EQ(ok.text, "inside");
  EXPECT_EQ(read_repo_text_file(repo_, "none").kind, RepoTextRead::Kind::Absent);
  fs::create_symlink(outside_ / "secret", repo_ / "out.toml");
  EXPECT_EQ(read_repo_text_file(repo_, "out.toml").reason, "a link that leaves the repository");
}

TEST_F(GuardedRead, TextLinesAnswerAsTheWholeTextRead) {
  // A line that runs across the 1 MiB blocks the file is read in, a CRLF ending, a blank line
  // and a last line without a newline.
  const std::string long_line(std::size_t{3} << 19, 'x');
  // 3 << 19 is 1,572,864 bytes, or 1.5 MiB. The first long line starts at offset 3 and crosses the
  // 1 MiB mark; the last line starts at 1,572,869 and crosses both the 2 MiB and the 3 MiB marks.
  const std::string text = "a\r\n" + long_line + "\n\n\u00e9" + long_line + "z";
  write_file(repo_ / "cases.jsonl", text);
  std::vector<std::string> lines;
  // Copies each line into a string of its own, so the comparison does not depend on how long the
  // view stays valid.
  const auto take = [&](std::string_view line) { lines.emplace_back(line); };
  const RepoTextRead read = read_repo_text_lines(repo_, "cases.jsonl", take);
  EXPECT_EQ(read.kind, RepoTextRead::Kind::Text);
  // Only the newline is taken off: the carriage return stays, and the blank line arrives as an
  // empty one.
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r", long_line, "", "\u00e9" + long_line + "z"}));

  // What the whole read refuses, the line read refuses with the same reason.
  write_file(repo_ / "binary", "ok\n\xff\n");
  fs::create_symlink(outside_ / "secret", repo_ / "out");
  for (const char* name : {"binary", "out", "none"}) {
    SCOPED_TRACE(name);
    const RepoTextRead whole = read_repo_text_file(repo_, name);
    const RepoTextRead by_line = read_repo_text_lines(repo_, name, [](std::string_view) {});
    EXPECT_EQ(by_line.kind, whole.kind);
    EXPECT_EQ(by_line.reason, whole.reason);
  }
}

TEST_F(GuardedRead, ListsFoldersSortedByBytes) {
  for (const char* name : {"dir/b.toml", "dir/A.toml", "dir/a.toml", "dir/sub/x"}) {
    write_file(repo_ / name);
  }
  const RepoDirListing listing = list_repo_dir_guarded(repo_, "dir");
  EXPECT_FALSE(listing.reason.has_value());
  // Upper case sorts first because A is byte 0x41 and a is 0x61. The folder sub is named, but the
  // file within it is not.
  EXPECT_EQ(listing.names, (std::vector<std::string>{"A.toml", "a.toml", "b.toml", "sub"}));

  const RepoDirListing missing = list_repo_dir_guarded(repo_, "nowhere");
  EXPECT_FALSE(missing.reason.has_value());
  EXPECT_TRUE(missing.names.empty());
  EXPECT_EQ(list_repo_dir_guarded(repo_, "a.toml").reason, "not a folder");
  fs::create_directory_symlink(outside_, repo_ / "out");
  EXPECT_EQ(list_repo_dir_guarded(repo_, "out").reason, "a link that leaves the repository");
}

TEST_F(GuardedRead, ListingRefusesNamesThatAreNotUtf8) {
  write_file(repo_ / "odd" / std::string("bad\xff.toml"));
  // The stray byte shows in the reason as the three bytes EF BF BD, the UTF-8 form of the
  // replacement character U+FFFD, so the message itself is valid text.
  EXPECT_EQ(list_repo_dir_guarded(repo_, "odd").reason,
            "holds an entry whose name is not UTF-8 (`bad\xef\xbf\xbd.toml`)");
}

TEST_F(GuardedRead, ReadRegularFile) {
  fs::create_symlink(repo_ / "a.toml", repo_ / "link");
  ASSERT_EQ(::mkfifo((repo_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(repo_ / "link", FinalLink::Follow), "inside");
  EXPECT_EQ(read_regular_file(repo_ / "link", FinalLink::Refuse), std::nullopt);
  EXPECT_EQ(read_regular_file(repo_ / "pipe", FinalLink::Follow), std::nullopt);
  EXPECT_EQ(read_regular_file(repo_, FinalLink::Follow), std::nullopt);

  EXPECT_EQ(read_whole_regular_file(repo_ / "link", FinalLink::Follow), "inside");
  // Gives the rendered error, or "read" when nothing was thrown, so an unexpected success shows up
  // as a mismatch.
  const auto failure = [](const fs::path& path, FinalLink final_link) {
    try {
      read_whole_regular_file(path, final_link);
    } catch (const Error& e) {
      return e.render();
    }
    return std::string("read");
  };
  // The numbers in these messages are Linux errno values; a link refused at the open reports as
  // too many links.
  EXPECT_EQ(failure(repo_ / "link", FinalLink::Refuse),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(failure(repo_ / "pipe", FinalLink::Follow), "Invalid argument (os error 22)");
  EXPECT_EQ(failure(repo_, FinalLink::Follow), "Is a directory (os error 21)");
  EXPECT_EQ(failure(repo_ / "none", FinalLink::Follow), "No such file or directory (os error 2)");

  // The reader a block at a time opens and refuses alike, and reads the same bytes.
  const auto reader_failure = [](const fs::path& path, FinalLink final_link) {
    try {
      RegularFileReader reader(path, final_link);
    } catch (const Error& e) {
      return e.render();
    }
    return std::string("read");
  };
  for (const auto& [path, link] : {std::pair{repo_ / "link", FinalLink::Refuse},
                                   {repo_ / "pipe", FinalLink::Follow},
                                   {repo_, FinalLink::Follow},
                                   {repo_ / "none", FinalLink::Follow}})
    EXPECT_EQ(reader_failure(path, link), failure(path, link)) << path;
  RegularFileReader reader(repo_ / "link", FinalLink::Follow);
  EXPECT_EQ(reader.size(), 6u);
  std::string got;
  // Asking for 4 bytes at a time from 6 gives 4, then 2, then 0 at the end. Each call appends, so
  // the pieces add up to the whole content.
  EXPECT_EQ(reader.read_into(got, 4), 4u);
  EXPECT_EQ(reader.read_into(got, 4), 2u);
  EXPECT_EQ(reader.read_into(got, 4), 0u);
  EXPECT_EQ(got, "inside");
}

TEST(CanonicalPath, ResolvesLinksAndFailsForMissingPaths) {
  const testing::ScratchDir scratch;
  // The scratch folder may itself be reached through a link; resolving it first keeps the expected
  // path comparable with a canonical result.
  const fs::path real = fs::canonical(scratch.path());
  fs::create_directories(real / "a");
  fs::create_directory_symlink(real / "a", real / "b");
  // b leads to a, .. goes up from there to the scratch folder, and the second b leads to a again.
  EXPECT_EQ(canonical_path(real / "b/../b"), real / "a");
  try {
    canonical_path(real / "missing");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "No such file or directory (os error 2)");
  }
}

TEST(CanonicalPath, ContainmentComparesWholeComponents) {
  EXPECT_TRUE(path_starts_with("/repo", "/repo"));
  EXPECT_TRUE(path_starts_with("/repo/a", "/repo/"));
  // The text starts with /repo, but the component repo-old is a different name, so a plain string
  // prefix test would be wrong here.
  EXPECT_FALSE(path_starts_with("/repo-old", "/repo"));
  EXPECT_FALSE(path_starts_with("/re", "/repo"));

  const testing::ScratchDir scratch;
  write_file(scratch.path() / "repo/in");
  write_file(scratch.path() / "other/x");
  EXPECT_TRUE(stays_inside_repo(scratch.path() / "repo", "in"));
  // The dots lead to x in the scratch folder, which does not exist, and that counts as staying
  // inside. The path below climbs out to a file that does exist and is rejected.
  EXPECT_TRUE(stays_inside_repo(scratch.path() / "repo", "missing/../../x"));
  EXPECT_FALSE(stays_inside_repo(scratch.path() / "repo", "../other/x"));
}

}  // namespace
}  // namespace zelvane::paths
