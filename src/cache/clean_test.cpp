/*
 * Exercises the size helpers on their own and then the whole clean against a made-up target folder
 * in a scratch directory. The fixture points HOME into that directory and fills the folder with
 * the lock and tag files by which cargo's entries are recognised, so each test starts from a
 * folder that may be cleaned. Tests then add foreign entries, redirect `CARGO_TARGET_DIR` or swap
 * the folder for a link, and look at both the returned report and what is left on disk. Refusals
 * are checked by their full message text.
 */
#include "cache/clean.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "cache/shared_target.h"
#include "json/write.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::cache {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(HumanSize, Table) {
  struct Case {
    uint64_t bytes;
    const char* want;
  };
  // The step between units sits where one decimal would round up to 1024.0. 1048524 / 1024 is
  // about 1023.9492 and stays in KB, while 1048525 / 1024 is about 1023.9502, past the 1023.95
  // limit, and becomes 1.0 MB. GB is the last unit, so 5120 GB is not divided again.
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048524, "1023.9 KB"},
      {1048525, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {5497558138880, "5120.0 GB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(human_size(c.bytes), c.want) << c.bytes;
}

TEST(DirSize, CountsFilesAndLinksWithoutFollowingThem) {
  const testing::ScratchDir scratch;
  const fs::path root = scratch.path() / "tree";
  write_file(root / "a", "12345");
  write_file(root / "sub/deeper/b", "123");
  write_file(scratch.path() / "big", std::string(10000, 'x'));
  fs::create_symlink(scratch.path() / "big", root / "link");
  // A symbolic link's own size is the length of the path text it stores, so that is what it adds
  // in place of the 10000 bytes it points to.
  const uint64_t link_length = (scratch.path() / "big").string().size();
  // The 8 is 5 bytes of `a` plus 3 of `b`; the folders themselves add nothing.
  EXPECT_EQ(dir_size(root), 8 + link_length);
  EXPECT_EQ(dir_size(root / "a"), 5u);
  EXPECT_EQ(dir_size(root / "missing"), 0u);
}

class Clean : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are cleared so that a value from the machine running the tests cannot steer
    // the clean away from the scratch home and into a real folder.
    env_.unset("CARGO_TARGET_DIR");
    env_.unset("LOCALAPPDATA");
    env_.set("HOME", home_);
    write_file(target_ / "owners.json", "{}");
    write_file(target_ / "owners.lock");
    write_file(target_ / "release/libcalc.so", "elf");
    // This lock file is what makes `release` count as a profile folder; the folder's name plays no
    // part.
    write_file(target_ / "release/.cargo-lock");
    write_file(target_ / "debug/.fingerprint/calc-1a2b/x");
    write_file(target_ / "debug/.cargo-lock");
    // The platform folder has no lock of its own. It counts as cargo's because both of its entries
    // do: `release` by its profile lock and `doc` by its `.lock`.
    write_file(target_ / "x86_64-unknown-linux-gnu/release/.cargo-lock");
    write_file(target_ / "x86_64-unknown-linux-gnu/doc/.lock");
    write_file(target_ / "doc/.lock");
    write_file(target_ / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    write_file(target_ / ".rustc_info.json", "{}");
    fs::create_directory_symlink(scratch_.path() / "elsewhere", target_ / "linked");
    write_file(scratch_.path() / "elsewhere/keep", "kept");
  }
  // Declared first because `home_` and `target_` are derived from it in turn.
  testing::ScratchDir scratch_;
  testing::EnvGuard env_;
  fs::path home_ = scratch_.path() / "home";
  fs::path target_ = home_ / "zelvane/target";
};

TEST_F(Clean, EmptiesTheFolderButKeepsTheOwnersFiles) {
  // Measured up front, since the report gives the size before removal and the folder is nearly
  // empty afterwards.
  const uint64_t before = dir_size(target_);
  const CleanReport report = clean_shared_target(false, false);
  EXPECT_EQ(report.dir, target_);
  EXPECT_EQ(report.bytes, before);
  EXPECT_TRUE(report.removed);
  EXPECT_TRUE(report.exists);
  EXPECT_FALSE(report.from_env);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(target_)) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // A link is nothing cargo writes: it stays, and so does what it points to.
  EXPECT_EQ(left, (std::vector<std::string>{"linked", "owners.json", "owners.lock"}));
  EXPECT_EQ(report.kept, (std::vector<fs::path>{target_ / "linked"}));
  EXPECT_TRUE(fs::exists(scratch_.path() / "elsewhere/keep"));
}

// Only what cargo wrote goes: a folder of the user's beside cargo's, named like a profile or
// not, and files cargo never writes stay.
TEST_F(Clean, KeepsWhatCargoDidNotWrite) {
  // Begins like a profile name but holds no lock file, so it is kept.
  write_file(target_ / "release-notes/plan.txt", "mine");
  write_file(target_ / "notes.txt", "mine");
  // `stuff` looks like a platform folder with a `debug` profile, but that `debug` has no lock, so
  // neither is taken for cargo's.
  write_file(target_ / "stuff/debug/file", "mine");
  // A platform folder may hold nothing but profile and documentation folders; a single plain file
  // inside is enough to keep the whole entry.
  write_file(target_ / "empty-platform/.keep");
  const CleanReport report = clean_shared_target(false, false);
  EXPECT_TRUE(report.removed);
  for (const char* gone :
       {"release", "debug", "x86_64-unknown-linux-gnu", "doc", "CACHEDIR.TAG", ".rustc_info.json"})
    EXPECT_FALSE(fs::exists(target_ / gone)) << gone;
  for (const char* kept : {"release-notes/plan.txt", "notes.txt", "stuff/debug/file",
                           "empty-platform/.keep", "owners.json"})
    EXPECT_TRUE(fs::exists(target_ / kept)) << kept;
  EXPECT_EQ(report.kept.size(), 5u);  // the four of the user's and the link
}

// Folders no clean may empty, dry run or not and forced or not: each is refused before it is
// measured, and everything in it stays.
TEST_F(Clean, RefusesFoldersItMustNotEmpty) {
  // Has a valid tag and a real profile folder, so the `.git` entry alone is what gets it refused.
  const fs::path repo = scratch_.path() / "repo";
  write_file(repo / ".git/HEAD", "ref: refs/heads/main\n");
  write_file(repo / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
  write_file(repo / "debug/.cargo-lock");
  const fs::path documents = scratch_.path() / "documents";
  write_file(documents / "letter.txt", "mine");
  // The tag file is there but its first bytes are not the signature, which shows that the content
  // is checked and not just the name.
  const fs::path bad_tag = scratch_.path() / "bad-tag";
  write_file(bad_tag / "CACHEDIR.TAG", "not a tag");
  write_file(bad_tag / "debug/.cargo-lock");
  struct Case {
    fs::path dir;
    std::string why;
  };
  const Case cases[] = {
      {repo, repo.string() + " holds a repository (.git); clean empties only a cargo target "
                             "folder, so nothing was removed"},
      {home_, home_.string() + " is the home folder; clean empties only a cargo target folder, "
                               "so nothing was removed"},
      {scratch_.path(), scratch_.path().string() +
                            " is a folder that holds the home folder; clean empties only a "
                            "cargo target folder, so nothing was removed"},
      {documents, documents.string() +
                      " holds no CACHEDIR.TAG written by cargo, so it is not a cargo target "
                      "folder; clean removes only what cargo and zelvane put there, so nothing "
                      "was removed"},
      {bad_tag, bad_tag.string() +
                    " holds no CACHEDIR.TAG written by cargo, so it is not a cargo target "
                    "folder; clean removes only what cargo and zelvane put there, so nothing "
                    "was removed"},
  };
  // Force is given in each round, so these refusals cannot be mistaken for the milder hold on a
  // folder named by `CARGO_TARGET_DIR`.
  for (const Case& c : cases) {
    env_.set("CARGO_TARGET_DIR", c.dir);
    for (const bool dry_run : {false, true}) {
      try {
        clean_shared_target(dry_run, true);
        FAIL() << c.dir << " emptied, dry run " << dry_run;
      } catch (const Error& e) {
        EXPECT_EQ(e.render(), c.why);
      }
    }
  }
  // The root is refused on a dry run too, before a single byte of it is measured.
  env_.set("CARGO_TARGET_DIR", "/");
  // Only the dry run is tried on the root: should the refusal ever be lost, this call would
  // measure the root but delete nothing.
  try {
    clean_shared_target(true, true);
    FAIL() << "offered to remove /";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "/ is the root folder; clean empties only a cargo target folder, so nothing was "
              "removed");
  }
  EXPECT_TRUE(fs::exists(repo / ".git/HEAD"));
  EXPECT_TRUE(fs::exists(repo / "debug/.cargo-lock"));
  EXPECT_TRUE(fs::exists(documents / "letter.txt"));
  EXPECT_TRUE(fs::exists(bad_tag / "debug/.cargo-lock"));
}

TEST_F(Clean, RemovesNothingWhenAskedNotTo) {
  // With both flags set the dry run wins over force.
  const CleanReport dry = clean_shared_target(true, true);
  EXPECT_FALSE(dry.removed);
  EXPECT_TRUE(fs::exists(target_ / "release/libcalc.so"));

  env_.set("CARGO_TARGET_DIR", target_);
  // Same folder as before, but now named by the variable: without force it is reported and left
  // alone. The forced call has to come last, as it removes the file the earlier checks look for.
  const CleanReport from_env = clean_shared_target(false, false);
  EXPECT_TRUE(from_env.from_env);
  EXPECT_FALSE(from_env.removed);
  EXPECT_TRUE(fs::exists(target_ / "release/libcalc.so"));
  EXPECT_TRUE(clean_shared_target(false, true).removed);
  EXPECT_FALSE(fs::exists(target_ / "release"));

  // Force does not turn a missing folder into an error; the report comes back with `exists` false
  // and a size of 0.
  env_.set("CARGO_TARGET_DIR", scratch_.path() / "nowhere");
  const CleanReport missing = clean_shared_target(false, true);
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.bytes, 0u);
  EXPECT_FALSE(missing.removed);
}

// A link standing as the target folder is never followed: the folder it points to may be
// anything of the user's, and neither a clean nor its dry run may empty or measure it.
TEST_F(Clean, RefusesATargetFolderThatIsALink) {
  const fs::path real = scratch_.path() / "real";
  fs::rename(target_, real);
  fs::create_directory_symlink(real, target_);
  // Taken from the real folder after the move, because `dir_size` on the link would give only the
  // link's own length.
  const uint64_t before = dir_size(real);
  for (const bool dry_run : {false, true}) {
    try {
      clean_shared_target(dry_run, false);
      FAIL() << "followed the link, dry run " << dry_run;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), target_.string() + " is a symbolic link to " + real.string() +
                                "; clean empties only a real folder, so nothing was removed");
    }
  }
  EXPECT_EQ(dir_size(real), before);
  EXPECT_TRUE(fs::exists(real / "release/libcalc.so"));
  EXPECT_TRUE(fs::is_symlink(target_));

  // A link to nothing is refused the same way rather than reported as missing.
  fs::remove(target_);
  // `stat` fails on a link whose target is gone, so the existence check alone would call the
  // folder missing. The link check runs before it and looks at the link itself.
  fs::create_directory_symlink(scratch_.path() / "gone", target_);
  EXPECT_THROW(clean_shared_target(true, true), Error);
}

TEST(CleanReport, JsonKeysInOrder) {
  // The values follow the field order of the struct, so moving a field there changes what these
  // mean. `kept` is left empty.
  const CleanReport report{"/home/me/zelvane/target", 1536, true, false, true};
  EXPECT_EQ(json::to_string(to_json(report)),
            R"({"dir":"/home/me/zelvane/target","bytes":1536,"removed":true,"from_env":false,)"
            R"("exists":true})");
  try {
    // The byte 0xff never occurs in valid UTF-8, so this folder name cannot be put into JSON.
    to_json(CleanReport{"/bad\xff"});
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace zelvane::cache
