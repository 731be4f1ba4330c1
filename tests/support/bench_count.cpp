#include "support/bench_count.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"

namespace zelvane::testing {
namespace {

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void expect_bench_count_on_terminal(const std::filesystem::path& crate,
                                    const BinaryOptions& options) {
  std::size_t cases = 0;
  const std::string recorded = read_file(crate / "cases.jsonl");
  for (const std::string_view line : split_on(recorded, '\n'))
    if (!trim(line).empty()) ++cases;
  ASSERT_GT(cases, 0u);
  const std::string count = fmt::format("bench: {}/{} cases", cases, cases);
  const std::string_view header = kBenchHeader;
  const BinaryRun plain = run_zelvane({"bench", crate.string(), "--min-ms", "1"}, options);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.err.find("cases"), std::string::npos) << plain.err;
  EXPECT_TRUE(plain.out.starts_with(header)) << plain.out;

  const std::optional<std::filesystem::path> script = find_program("script");
  if (!script) return;
  // `script` gives the command a terminal and copies what it shows to standard output; the
  // options' environment reaches the command through `script`.
  const std::string command = fmt::format("{} bench {} --min-ms 1", shell_quoted(ZELVANE_BINARY),
                                          shell_quoted(crate.string()));
  BinaryOptions on_terminal = options;
  on_terminal.stdout_fd = -1;
  const BinaryRun shown =
      run_program(script->string(), {"-qec", command, "/dev/null"}, on_terminal);
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  const std::size_t at = shown.out.find(count);
  ASSERT_NE(at, std::string::npos) << shown.out;
  // The count is cleared ("\r" and the rest of the line erased) before the table starts.
  const std::size_t table = shown.out.find(fmt::format("\r\x1b[K{}", header), at);
  EXPECT_NE(table, std::string::npos) << shown.out;
}

}  // namespace zelvane::testing
