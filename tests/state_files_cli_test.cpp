// The state files zelvane keeps, seen through the binary: each is replaced whole through a
// temporary file, so that a file linked elsewhere is never written through and a failed write
// leaves the old content.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// `spec approve` over an approvals file hard-linked to one outside the repository: the file in
// the repository gets the approvals, the linked one keeps its bytes.
TEST(StateFilesCli, ApproveReplacesAHardLinkedApprovalsFile) {
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const BinaryRun made = run_zelvane({"new", (base / "app").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path app = base / "app";
  const fs::path approvals = app / "spec/approved.json";
  const fs::path outside = base / "elsewhere.json";
  const std::string theirs = "{\"schema\": \"zelvane/spec-approved@1\", \"cases\": {}}\n";
  write_file(outside, theirs);
  fs::create_hard_link(outside, approvals);

  BinaryOptions in_app;
  in_app.cwd = app;
  in_app.env["TMPDIR"] = base.string();
  const BinaryRun approve = run_zelvane({"spec", "approve"}, in_app);
  ASSERT_EQ(approve.exit_code, 0) << approve.err;
  EXPECT_EQ(read_file(outside), theirs);
  EXPECT_NE(inode_of(approvals), inode_of(outside));
  EXPECT_NE(read_file(approvals).find("\"hello\""), std::string::npos) << read_file(approvals);
  // No temporary file is left beside it.
  for (const fs::directory_entry& entry : fs::directory_iterator(app / "spec"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

  // The next approve reads what the last one wrote.
  const BinaryRun again = run_zelvane({"spec", "approve"}, in_app);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("Already approved: hello"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace zelvane::testing
