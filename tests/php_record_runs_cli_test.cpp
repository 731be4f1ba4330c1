// `record` of a PHP unit over a long run whose lines pass the driver's write blocks: a call that
// hangs is stopped and left out as timed out, a call that ends the process and one that prints
// past the output limit are left out, and every other case keeps its line, in input order, with
// the lines of the cases just before a hang or an exit among them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A slug helper in the style of a small PHP utility library, with three ways to misbehave.
constexpr std::string_view kSlug = R"(<?php

/** The words of $title, lower-cased and joined with $sep; "hang", "quit" and "shout" misbehave. */
function slugify(string $title, string $sep = '-'): string
{
    if ($title === 'hang') {
        while (true) {
            \usleep(100000);
        }
    }
    if ($title === 'quit') {
        exit(3);
    }
    if ($title === 'shout') {
        echo \str_repeat('a', 9 * 1024 * 1024);
    }
    $words = \preg_split('/[^a-z0-9]+/', \strtolower($title), -1, PREG_SPLIT_NO_EMPTY);
    return \implode($sep, $words);
}
)";

TEST(PhpRecordRunsCli, HangsExitsAndLoudCallsAreLeftOutAndEveryOtherLineKept) {
  if (!find_program("php")) GTEST_SKIP() << "php is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/slug.php", kSlug);
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/slug.php", "--name", "php-slug-runs-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/php-slug-runs-rs";

  // Lines of about 300 bytes: over a mebibyte before the exit and again before the hang.
  const std::string padding(120, 'x');
  std::string inputs;
  std::vector<std::string> want;
  const auto add = [&](int i) {
    const std::string title = fmt::format("Post {} {}", i, padding);
    inputs += fmt::format(R"({{"fn": "slugify", "args": ["{}", "_"]}})", title) + "\n";
    want.push_back(
        fmt::format(R"({{"fn":"slugify","args":["{}","_"],"ok":"post_{}_{}","post":true}})", title,
                    i, padding));
  };
  const auto misbehave = [&](std::string_view title) {
    inputs += fmt::format(R"({{"fn": "slugify", "args": ["{}"]}})", title) + "\n";
  };
  int i = 0;
  for (; i < 4000; ++i)
    add(i);
  misbehave("quit");
  for (; i < 8000; ++i)
    add(i);
  misbehave("hang");
  for (; i < 8010; ++i)
    add(i);
  misbehave("shout");
  for (; i < 8020; ++i)
    add(i);
  write_file(scratch.path() / "in.jsonl", inputs);

  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--allow-dropped", "2",
                                  "--inputs", (scratch.path() / "in.jsonl").string()},
                                 {.env = {{"ZELVANE_CASE_TIMEOUT", "1"}}});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  const std::string cases = read_file(crate / "cases.jsonl");
  std::vector<std::string> got;
  for (std::size_t at = 0; at < cases.size();) {
    const std::size_t end = cases.find('\n', at);
    got.push_back(cases.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(got.size(), want.size()) << record.out;
  for (std::size_t k = 0; k < want.size(); ++k)
    ASSERT_EQ(got[k], want[k]) << "line " << k;
  const std::string timed_out = read_file(crate / ".zelvane/timed-out.json");
  EXPECT_TRUE(timed_out.starts_with(R"([{"fn":"slugify","args":["hang"],)")) << timed_out;
  const std::string dropped = read_file(crate / ".zelvane/dropped.json");
  const std::size_t ended = dropped.find("the original ended the process");
  const std::size_t loud = dropped.find("the original printed more than 8 MiB");
  EXPECT_NE(ended, std::string::npos) << dropped;
  EXPECT_NE(loud, std::string::npos) << dropped;
  EXPECT_EQ(dropped.find(R"("kind")", dropped.find(R"("kind")", dropped.find(R"("kind")") + 1) + 1),
            std::string::npos)
      << dropped;
}

}  // namespace
}  // namespace zelvane::testing
