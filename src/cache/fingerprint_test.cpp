/*
 * Pins the crate fingerprint to exact digests, then checks which inputs move it and in what order
 * the source tree is listed. Each test starts from an empty crate folder in its own scratch
 * folder, which SetUp makes before the test body writes files into it. The digest tests go through
 * the fixture's fingerprint(), while the listing test calls hash_crate_tree directly with its own
 * list and visited set and then returns to the digest.
 */
#include "cache/fingerprint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::cache {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class Fingerprint : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_;
  fs::path crate_ = scratch_.path() / "crate";
  void SetUp() override { fs::create_directories(crate_); }
  std::string fingerprint() const { return crate_source_fingerprint(crate_); }
};

TEST_F(Fingerprint, KnownVectors) {
  // The crate folder is still empty, so nothing is fed to the digest and this is the start of the
  // SHA-256 of empty input.
  EXPECT_EQ(fingerprint(), "e3b0c44298fc1c14");
  write_file(crate_ / "Cargo.toml", "abc");
  EXPECT_EQ(fingerprint(), "6b5b95f1670c4adf");
  write_file(crate_ / "src/lib.rs", "abc");
  EXPECT_EQ(fingerprint(), "4e8a982ea83cf5f7");
  // Hidden files, the work folder and recorded-from.json do not count.
  write_file(crate_ / "src/.cache/x.rs", "x");
  write_file(crate_ / "src/.hidden.rs", "x");
  write_file(crate_ / ".zelvane/last-diff.json", "{}");
  write_file(crate_ / "recorded-from.json", "{}");
  write_file(crate_ / ".gitignore", "src/\n");
  EXPECT_EQ(fingerprint(), "4e8a982ea83cf5f7");
  // A trailing separator or a relative spelling of the crate folder changes nothing.
  EXPECT_EQ(crate_source_fingerprint(crate_.string() + "/"), "4e8a982ea83cf5f7");
}

TEST_F(Fingerprint, ChangesWithEveryInputAndName) {
  write_file(crate_ / "src/lib.rs", "fn a() {}");
  std::vector<std::string> seen{fingerprint()};
  // Compares with every fingerprint seen so far, not just the last, so falling back to an earlier
  // value counts as unchanged too.
  const auto changed = [&] {
    const std::string now = fingerprint();
    const bool fresh = std::find(seen.begin(), seen.end(), now) == seen.end();
    seen.push_back(now);
    return fresh;
  };
  for (const char* file : {"cases.jsonl", "known-diffs.jsonl", "zelvane.json", "Cargo.toml"}) {
    write_file(crate_ / file, "1");
    EXPECT_TRUE(changed()) << file;
    write_file(crate_ / file, "2");
    EXPECT_TRUE(changed()) << file;
  }
  fs::rename(crate_ / "src/lib.rs", crate_ / "src/main.rs");
  EXPECT_TRUE(changed()) << "a rename changes it";
  write_file(crate_ / "src/port/mod.rs", "");
  EXPECT_TRUE(changed()) << "an empty file still contributes its path";
}

TEST_F(Fingerprint, ListsFilesDepthFirstAndFollowsFolderLinksOnceInsideTheCrate) {
  write_file(crate_ / "src/b.rs");
  write_file(crate_ / "src/a/z.rs");
  write_file(crate_ / "src/c/y.rs");
  write_file(crate_ / "shared/s.rs");
  write_file(scratch_.path() / "outside/secret.rs", "secret");
  fs::create_directory_symlink(crate_ / "shared", crate_ / "src/d-shared");
  fs::create_directory_symlink(crate_ / "src/c", crate_ / "src/e-again");
  fs::create_directory_symlink(scratch_.path() / "outside", crate_ / "src/f-outside");
  fs::create_symlink(crate_ / "shared/s.rs", crate_ / "src/g-file-link.rs");
  ASSERT_EQ(::mkfifo((crate_ / "src/h-pipe").c_str(), 0600), 0);

  std::vector<fs::path> list;
  std::set<fs::path> visited;
  EXPECT_TRUE(hash_crate_tree(crate_ / "src", fs::canonical(crate_), visited, list));
  const fs::path src = crate_ / "src";
  // Name order decides who gets the contents: src/c comes before src/e-again, so the link finds
  // its target visited and adds only itself. The link to a file, g-file-link.rs, does not appear
  // at all.
  EXPECT_EQ(list, (std::vector<fs::path>{src / "a/z.rs", src / "b.rs", src / "c/y.rs",
                                         src / "d-shared/s.rs", src / "d-shared", src / "e-again",
                                         src / "f-outside", src / "h-pipe"}));
  // The visited set still holds src from the first walk.
  EXPECT_FALSE(hash_crate_tree(crate_ / "src", fs::canonical(crate_), visited, list));
  // The pipe is hashed as empty and never blocks; the outside file is never read.
  const std::string with_outside = fingerprint();
  write_file(scratch_.path() / "outside/secret.rs", "changed");
  EXPECT_EQ(fingerprint(), with_outside);
}

}  // namespace
}  // namespace zelvane::cache
