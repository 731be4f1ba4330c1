/*
 * Pins down the approval digest byte by byte, then drives whole approval runs on apps built in
 * scratch folders. Expected digests are computed from a byte stream spelled out by hand, so a
 * change in order, separators or paths shows up. The run tests work in sequence on one app: later
 * expectations depend on the case files and the approvals file that earlier steps left behind.
 */
#include "spec/spec_approvals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/hash.h"
#include "base/scratch.h"
#include "paths/file_io.h"
#include "setup/new_app.h"

namespace zelvane::setup {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so nested names such as `hello.in/a/x` need no setup.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  paths::write_file_bytes(path, bytes);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

// Gives the rendered message of an Error, or "no error" when `op` returns, so a missing refusal
// fails the comparison with readable text. Other exception types pass through to the test
// framework.
std::string error_of(const auto& op) {
  try {
    op();
  } catch (const Error& error) {
    return error.render();
  }
  return "no error";
}

TEST(ApprovalHash, FeedsTheConfigurationThenEachFileByRelativePath) {
  ScratchDir scratch("approval-hash");
  const fs::path cases = scratch.path();
  write(cases / "zelvane.json", "{}\n");
  write(cases / "hello.toml", "args = []\n");
  using namespace std::string_literals;
  // The stream is the configuration's bytes, then for each file a zero byte, its path relative to
  // the cases folder, a zero byte and its bytes. The `s` suffix matters: adding '\0' to a plain
  // literal would be pointer arithmetic.
  EXPECT_EQ(approval_hash_of_case(cases, "hello"),
            sha256_hex("{}\n"s + '\0' + "hello.toml" + '\0' + "args = []\n"));

  // Files beside the case that are not its own leave the hash alone.
  const std::string before = approval_hash_of_case(cases, "hello");
  write(cases / "hello.txt", "x");
  write(cases / "hello.md", "x");
  EXPECT_EQ(approval_hash_of_case(cases, "hello"), before);

  // The input folder is walked depth first in name order: a/x before b.
  write(cases / "hello.in/b", "B");
  // Created after `hello.in/b` yet hashed before it: the names decide the order, not the time of
  // creation.
  write(cases / "hello.in/a/x", "X");
  EXPECT_EQ(approval_hash_of_case(cases, "hello"),
            sha256_hex("{}\n"s + '\0' + "hello.toml" + '\0' + "args = []\n" + '\0' +
                       "hello.in/a/x" + '\0' + "X" + '\0' + "hello.in/b" + '\0' + "B"));

  // An `fs.base` naming the input folder adds none of its files twice.
  const std::string with_base = "args = []\nfs.base = \"hello.in\"\n";
  write(cases / "hello.toml", with_base);
  EXPECT_EQ(approval_hash_of_case(cases, "hello"),
            sha256_hex("{}\n"s + '\0' + "hello.toml" + '\0' + with_base + '\0' + "hello.in/a/x" +
                       '\0' + "X" + '\0' + "hello.in/b" + '\0' + "B"));

  // Every side file and the configuration count.
  for (const auto& [file, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"hello.stdout", "out\n"}, {"hello.out/f", "1"}, {"zelvane.json", "{ }\n"}}) {
    // Taken anew in each round, because the files of earlier rounds stay. In the last round `{ }`
    // and `{}` are the same JSON, so the differing hash shows that raw bytes count.
    const std::string earlier = approval_hash_of_case(cases, "hello");
    write(cases / file, bytes);
    EXPECT_NE(approval_hash_of_case(cases, "hello"), earlier) << file;
  }
}

TEST(SpecApprove, ApprovesKeepsForgetsAndRewritesTheFile) {
  ScratchDir scratch("spec-approve");
  const fs::path dir = scratch.path() / "app";
  new_app(dir, std::string("app"));
  const fs::path cases = dir / "spec/cases";
  write(cases / "add-two.toml", "bin.name = \"app\"\nargs = [\"add\", \"2\", \"3\"]\n");
  write(cases / "add-two.stdout", "5\n");
  write(cases / "old.toml", "bin.name = \"app\"\nargs = []\n");
  write(cases / "long.toml", "bin.name = \"app\"\nargs = []\n");
  write(cases / "long.stdout", "1\r\n\n3\n4\n5\n");

  const ApproveOutcome first = spec_approve(dir, {});
  // The report goes by case name. `long` has five lines of output but shows three, with the "\r"
  // gone and the blank line still indented; `old` has no expected output and shows none.
  EXPECT_EQ(print_approve_outcome(first),
            "Approved add-two: add 2 3\n    5\n"
            "Approved hello: world\n    Hello, world!\n"
            "Approved long: \n    1\n    \n    3\n"
            "Approved old: \n"
            "Saved in " +
                display_path(fs::canonical(dir) / "spec/approved.json") + "\n");
  const Approvals stored = read_approvals(fs::canonical(dir));
  EXPECT_EQ(stored.schema, "zelvane/spec-approved@1");
  ASSERT_EQ(stored.cases.size(), 4U);

  // Nothing changed: nothing approved, every `at` kept.
  const ApproveOutcome again = spec_approve(dir, {});
  EXPECT_TRUE(again.approved.empty());
  EXPECT_EQ(again.unchanged, (std::vector<std::string>{"add-two", "hello", "long", "old"}));
  EXPECT_EQ(read_approvals(fs::canonical(dir)), stored);

  // A removed case stays while only some cases are approved, and goes with a full approve.
  fs::remove(cases / "old.toml");
  // The new expected output changes the digest of `hello`, so it needs approval again; asking for
  // it twice still yields one entry.
  write(cases / "hello.stdout", "Hi\n");
  const ApproveOutcome one = spec_approve(dir, {"hello", "hello"});
  ASSERT_EQ(one.approved.size(), 1U);
  EXPECT_EQ(one.approved[0].name, "hello");
  EXPECT_TRUE(one.forgotten.empty());
  EXPECT_EQ(read_approvals(fs::canonical(dir)).cases.count("old"), 1U);
  const ApproveOutcome all = spec_approve(dir, {});
  EXPECT_EQ(all.forgotten, std::vector<std::string>{"old"});
  EXPECT_TRUE(print_approve_outcome(all).find("No longer in the spec: old\n") != std::string::npos);
  EXPECT_EQ(read_approvals(fs::canonical(dir)).cases.count("old"), 0U);
}

TEST(SpecApprove, RefusalsLeaveTheApprovalsFileAlone) {
  ScratchDir scratch("spec-approve-errors");
  const fs::path dir = scratch.path() / "app";
  new_app(dir, std::string("app"));
  const fs::path root = fs::canonical(dir);
  const fs::path file = root / "spec/approved.json";

  EXPECT_EQ(error_of([&] { spec_approve(dir, {"nope"}); }),
            "no case named nope; the cases are: hello");
  EXPECT_FALSE(fs::exists(file));

  // The text is 15 characters long, so the missing field is reported at its closing brace.
  write(file, "{\"schema\": \"x\"}");
  EXPECT_EQ(error_of([&] { spec_approve(dir, {}); }),
            "parsing " + display_path(file) + ": missing field `cases` at line 1 column 15");
  // An entry of the wrong type is refused while reading, so the bytes compared below are still
  // these.
  write(file, "{\"schema\": \"x\", \"cases\": {\"hello\": 3}}");
  EXPECT_TRUE(error_of([&] { spec_approve(dir, {}); }).find("struct Approval") !=
              std::string::npos);
  EXPECT_EQ(paths::read_file_bytes(file), "{\"schema\": \"x\", \"cases\": {\"hello\": 3}}");

  // Another schema is accepted and rewritten.
  write(file, "{\"schema\": \"x\", \"cases\": {}, \"extra\": 1}");
  spec_approve(dir, {});
  EXPECT_EQ(read_approvals(root).schema, "zelvane/spec-approved@1");

  fs::remove(root / "spec/cases/hello.toml");
  EXPECT_EQ(error_of([&] { spec_approve(dir, {}); }), "no cases in spec/cases to approve");

  const fs::path plain = scratch.path() / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(error_of([&] { spec_approve(plain, {}); }),
            display_path(fs::canonical(plain)) +
                " has no spec/cases/zelvane.json: start the app with `zelvane new`");
  // This folder alone makes the check refuse the root, which passed it a moment ago.
  fs::create_directories(root / "rust/app-cases");
  EXPECT_TRUE(
      error_of([&] { spec_approve(dir, {}); }).ends_with("start the app with `zelvane new`"));
  EXPECT_TRUE(
      error_of([&] { spec_approve(scratch.path() / "none", {}); }).starts_with("no folder "));
}

}  // namespace
}  // namespace zelvane::setup
