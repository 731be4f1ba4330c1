// An original that prints without bound, seen from outside: the Python, Node and Ruby drivers keep
// at most 8 MiB of what one case prints, and a case past that is left out of cases.jsonl with that
// reason, while the cases around it are recorded as usual.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDroppedReason =
    "not recorded: the original printed more than 8 MiB on it, the most a case's captured output "
    "may take";

// Small, at the limit (8 MiB of output), and one byte past it.
constexpr int kAtLimit = 8 * 1024 * 1024;

void expect_loud_case_dropped(const fs::path& crate, const BinaryRun& record) {
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // The case at the limit is kept: its output, escaped, is the bulk of the file.
  EXPECT_GT(cases.size(), std::size_t{kAtLimit});
  EXPECT_LT(cases.size(), std::size_t{kAtLimit} * 2);
  std::size_t lines = 0;
  for (char c : cases)
    lines += c == '\n';
  EXPECT_EQ(lines, 2) << cases.substr(0, 300);
  const std::string dropped = read_file(crate / ".zelvane/dropped.json");
  EXPECT_NE(dropped.find(kDroppedReason), std::string::npos) << dropped;
  const std::string all = record.out + record.err;
  EXPECT_NE(all.find(kDroppedReason), std::string::npos) << all;
}

TEST(CapturedOutputLimitCli, PythonDropsACasePrintingPastTheLimit) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/python-quoting"), repo, fs::copy_options::recursive);
  // A command echoer over the fixture's quoting, printing the quoted line `times` times.
  {
    std::string text = read_file(repo / "quoting.py");
    text +=
        "\n\ndef echo(split_command, times):\n"
        "    \"\"\"Print the shell-escaped command `times` times; return its length.\"\"\"\n"
        "    line = join(split_command)\n"
        "    for _ in range(times):\n"
        "        print(line)\n"
        "    return len(line)\n";
    write_file(repo / "quoting.py", text);
  }
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "quoting.py"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/quoting-rs";
  // "abcdefg" and its newline are 8 bytes: 1 MiB lines of them make exactly 8 MiB.
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"echo\", \"args\": [[\"ab\"], 2]}}\n"
                         "{{\"fn\": \"echo\", \"args\": [[\"abcdefg\"], {}]}}\n"
                         "{{\"fn\": \"echo\", \"args\": [[\"abcdefgh\"], {}]}}\n",
                         kAtLimit / 8, kAtLimit / 8));
  const BinaryRun record =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"});
  expect_loud_case_dropped(crate, record);
}

TEST(CapturedOutputLimitCli, NodeDropsACasePrintingPastTheLimit) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/ts-app"), repo, fs::copy_options::recursive);
  fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
  {
    std::string text = read_file(repo / "src/text/slug.ts");
    text +=
        "\nconst logger = { line: (message: string) => console.log(message) };\n"
        "\n/** Logs the slug of `text` `times` times; returns it. */\n"
        "export function echoSlug(text: string, times: number): string {\n"
        "  const slug = slugify(text);\n"
        "  for (let i = 0; i < times; i++) logger.line(slug);\n"
        "  return slug;\n"
        "}\n";
    write_file(repo / "src/text/slug.ts", text);
  }
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "src/text"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/text-rs";
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"echoSlug\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"echoSlug\", \"args\": [\"abcdefg\", {}]}}\n"
                         "{{\"fn\": \"echoSlug\", \"args\": [\"abcdefgh\", {}]}}\n",
                         kAtLimit / 8, kAtLimit / 8));
  const BinaryRun record =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"});
  expect_loud_case_dropped(crate, record);
}

TEST(CapturedOutputLimitCli, RubyDropsACasePrintingPastTheLimit) {
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "lib/banner.rb",
             "# frozen_string_literal: true\n\n"
             "module Banner\n"
             "  def self.repeat(word, times)\n"
             "    times.times { puts word }\n"
             "    word.size\n"
             "  end\n"
             "end\n");
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "lib/banner.rb"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  fs::path crate;
  for (const fs::directory_entry& entry : fs::directory_iterator(repo / "rust"))
    if (entry.is_directory()) crate = entry.path();
  write_file(scratch.path() / "inputs.jsonl",
             fmt::format("{{\"fn\": \"repeat\", \"args\": [\"ab\", 2]}}\n"
                         "{{\"fn\": \"repeat\", \"args\": [\"abcdefg\", {}]}}\n"
                         "{{\"fn\": \"repeat\", \"args\": [\"abcdefgh\", {}]}}\n",
                         kAtLimit / 8, kAtLimit / 8));
  const BinaryRun record =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "inputs.jsonl").string(), "--allow-dropped", "1"});
  expect_loud_case_dropped(crate, record);
}

}  // namespace
}  // namespace zelvane::testing
