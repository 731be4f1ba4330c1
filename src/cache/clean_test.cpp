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
  const uint64_t link_length = (scratch.path() / "big").string().size();
  EXPECT_EQ(dir_size(root), 8 + link_length);
  EXPECT_EQ(dir_size(root / "a"), 5u);
  EXPECT_EQ(dir_size(root / "missing"), 0u);
}

class Clean : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("CARGO_TARGET_DIR");
    env_.unset("LOCALAPPDATA");
    env_.set("HOME", home_);
    write_file(target_ / "owners.json", "{}");
    write_file(target_ / "owners.lock");
    write_file(target_ / "release/libcalc.so", "elf");
    write_file(target_ / "debug/.fingerprint/calc-1a2b/x");
    write_file(target_ / "CACHEDIR.TAG", "tag");
    fs::create_directory_symlink(scratch_.path() / "elsewhere", target_ / "linked");
    write_file(scratch_.path() / "elsewhere/keep", "kept");
  }
  testing::ScratchDir scratch_;
  testing::EnvGuard env_;
  fs::path home_ = scratch_.path() / "home";
  fs::path target_ = home_ / "zelvane/target";
};

TEST_F(Clean, EmptiesTheFolderButKeepsTheOwnersFiles) {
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
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"owners.json", "owners.lock"}));
  EXPECT_TRUE(fs::exists(scratch_.path() / "elsewhere/keep")) << "a link is removed, not followed";
}

TEST_F(Clean, RemovesNothingWhenAskedNotTo) {
  const CleanReport dry = clean_shared_target(true, true);
  EXPECT_FALSE(dry.removed);
  EXPECT_TRUE(fs::exists(target_ / "release/libcalc.so"));

  env_.set("CARGO_TARGET_DIR", target_);
  const CleanReport from_env = clean_shared_target(false, false);
  EXPECT_TRUE(from_env.from_env);
  EXPECT_FALSE(from_env.removed);
  EXPECT_TRUE(fs::exists(target_ / "release/libcalc.so"));
  EXPECT_TRUE(clean_shared_target(false, true).removed);
  EXPECT_FALSE(fs::exists(target_ / "release"));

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
  fs::create_directory_symlink(scratch_.path() / "gone", target_);
  EXPECT_THROW(clean_shared_target(true, true), Error);
}

TEST(CleanReport, JsonKeysInOrder) {
  const CleanReport report{"/home/me/zelvane/target", 1536, true, false, true};
  EXPECT_EQ(json::to_string(to_json(report)),
            R"({"dir":"/home/me/zelvane/target","bytes":1536,"removed":true,"from_env":false,)"
            R"("exists":true})");
  try {
    to_json(CleanReport{"/bad\xff"});
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace zelvane::cache
