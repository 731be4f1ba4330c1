// A unit crate's work folders and files are written only inside the crate: `record`, `report`
// and `shadow` refuse a planted link that leads out of it, name the link, and leave its target as
// it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Every file under `folder` with its content, to tell whether anything there changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  }
  return files;
}

struct PlantedLink {
  std::string name;
  std::string command;  // "record", "report" or "shadow"
  std::string link;     // relative to the crate
  std::string target;   // relative to the outside folder
};

TEST(CrateLinksCli, RefusesLinksLeadingOutOfTheCrate) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::vector<PlantedLink> cases = {
      {"work folder", "record", ".zelvane", "."},
      {"driver", "record", ".zelvane/driver.py", "driver.py"},
      {"driver's errors", "record", ".zelvane/record-stderr", "record-stderr"},
      {"report folder", "report", "report", "."},
      {"report text", "report", "report/REPORT.md", "REPORT.md"},
      {"shadow folder", "shadow", "shadow", "."},
  };
  for (const PlantedLink& planted : cases) {
    SCOPED_TRACE(planted.name);
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "repo";
    fs::copy(source_path("tests/fixtures/python-quoting"), repo, fs::copy_options::recursive);
    ASSERT_EQ(run_zelvane({"bridge", repo.string(), "quoting.py"}).exit_code, 0);
    const fs::path crate = fs::canonical(repo / "rust/quoting-rs");

    // What a user keeps elsewhere, under names the crate's work files share.
    const fs::path outside = scratch.path() / "outside";
    for (const char* file :
         {"driver.py", "dropped.json", "timed-out.json", "record-stderr", "coverage/kept.json",
          "REPORT.md", "card.svg", "report.json", "quoting_shadow.py"})
      write_file(outside / file, "kept\n");
    const std::map<std::string, std::string> before = snapshot(outside);

    const fs::path link = crate / planted.link;
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    const fs::path target = fs::canonical(outside / planted.target);
    if (fs::is_directory(target))
      fs::create_directory_symlink(target, link);
    else
      fs::create_symlink(target, link);

    std::vector<std::string> args = {planted.command, crate.string()};
    if (planted.command == "record") args.insert(args.end(), {"--count", "2"});
    const BinaryRun run = run_zelvane(args);
    EXPECT_NE(run.exit_code, 0) << run.out;
    EXPECT_NE(run.err.find(link.string() + " is a link"), std::string::npos) << run.err;
    const std::map<std::string, std::string> after = snapshot(outside);
    std::vector<std::string> changed;
    for (const auto& [name, text] : after) {
      const auto found = before.find(name);
      if (found == before.end() || found->second != text) changed.push_back(name);
    }
    for (const auto& [name, text] : before) {
      if (!after.contains(name)) changed.push_back(name);
    }
    EXPECT_TRUE(changed.empty()) << "changed outside the crate: " << changed.front();
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// A lock file is opened, and created when missing: a link planted in its place that leads out of
// the crate is refused, and no file appears where it leads.
TEST(CrateLinksCli, RefusesALockLinkLeadingOutOfTheCrate) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/python-quoting"), repo, fs::copy_options::recursive);
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "quoting.py", "--name", "lock-links-rs"}).exit_code, 0);
  const fs::path crate = fs::canonical(repo / "rust/lock-links-rs");
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(crate / ".zelvane");
  const fs::path link = crate / ".zelvane/recording.lock";
  fs::remove(link);
  fs::create_symlink(outside / "recording.lock", link);

  const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "2"});
  EXPECT_NE(run.exit_code, 0) << run.out;
  EXPECT_NE(run.err.find(link.string() + " is a link"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
}  // namespace zelvane::testing
