/*
 * Checks which function is reported as missing from a PHP recording and that record_php publishes
 * or refuses accordingly. The tests replace the case runner with lambdas that write a fixed
 * recording, so no PHP is run. Scratch folders hold the crate, and cases.jsonl is read back to see
 * whether it was replaced.
 */
#include "harness/drivers/php/record.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

std::vector<json::Value> inputs_of(std::string_view text) {
  const json::Value parsed = json::parse(text);
  return parsed.as_array();
}

// Covers the choice of name: `zeta` comes first and twice in the inputs, yet `alpha` is reported
// while both are missing, because names are compared in sorted order. The input whose `fn` is 3 is
// never asked for.
TEST(PhpRecord, TheFirstFunctionByNameWithoutALineIsNamed) {
  const std::vector<json::Value> inputs =
      inputs_of(R"([{"fn": "zeta"}, {"fn": "kept"}, {"fn": "alpha"}, {"fn": 3}, {"fn": "zeta"}])");
  EXPECT_EQ(php_function_without_line(inputs, "{\"fn\":\"kept\"}\n"), "alpha");
  // The broken middle line is skipped and reading goes on, so `alpha` is found after it and `zeta`
  // remains.
  EXPECT_EQ(php_function_without_line(inputs, "{\"fn\":\"kept\"}\nnot json\n{\"fn\":\"alpha\"}\n"),
            "zeta");
  // Once `kept`, `alpha` and `zeta` have a line there is nothing to report.
  EXPECT_EQ(php_function_without_line(inputs,
                                      "{\"fn\":\"kept\"}\n{\"fn\":\"alpha\"}\n{\"fn\":"
                                      "\"zeta\"}\n"),
            std::nullopt);
  // An empty recording leaves the three names missing, and `alpha` sorts first.
  EXPECT_EQ(php_function_without_line(inputs, ""), "alpha");
}

// A recording that lacks a function is refused and the previous cases stay.
TEST(PhpRecord, RefusesToPublishARecordingThatLostAFunction) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  testing::write_file(crate / "cases.jsonl", "previous\n");
  model::Manifest manifest;
  const std::vector<json::Value> inputs = inputs_of(R"([{"fn": "bin"}, {"fn": "ok"}])");
  // Stands in for a run in which `bin` produced no line: whatever the inputs are, it writes a
  // single line for `ok`.
  const auto runner = [](std::span<const json::Value>, const fs::path&, const fs::path& out,
                         const std::optional<fs::path>&, const BuildDriverCommand&) {
    testing::write_file(out, "{\"fn\":\"ok\",\"args\":[],\"ok\":1,\"post\":true}\n");
  };
  try {
    record_php(crate, manifest, inputs, std::nullopt, runner);
    FAIL() << "the recording was published";
  } catch (const Error& e) {
    // The whole message is compared, so a change to its wording in record_php has to be made here
    // too.
    EXPECT_EQ(e.render(),
              "cannot encode recorded result for bin: no case could be written as JSON (a binary "
              "string result?); kept the previous cases.jsonl");
  }
  EXPECT_EQ(testing::read_file(crate / "cases.jsonl"), "previous\n");

  // The same runner now satisfies the check, because `bin` is no longer among the inputs; the
  // recording replaces the "previous" text.
  const std::vector<json::Value> only_ok = inputs_of(R"([{"fn": "ok"}])");
  EXPECT_EQ(record_php(crate, manifest, only_ok, std::nullopt, runner), crate / "cases.jsonl");
  EXPECT_EQ(testing::read_file(crate / "cases.jsonl"),
            "{\"fn\":\"ok\",\"args\":[],\"ok\":1,\"post\":true}\n");
}

// The recording is read only as far as it takes, but a function whose first line comes late,
// across the reads, is still found.
TEST(PhpRecord, FindsAFunctionWhoseFirstLineComesLate) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  model::Manifest manifest;
  const std::vector<json::Value> inputs = inputs_of(R"([{"fn": "ok"}, {"fn": "late"}])");
  // 5000 lines of 41 bytes make 205,000 bytes before the first line of `late`.
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += "{\"fn\":\"ok\",\"args\":[],\"ok\":1,\"post\":true}\n";
  // The last line is tried with and without its final newline, as a recording may end either way.
  for (const std::string_view last :
       {"{\"fn\":\"late\",\"args\":[],\"ok\":1}\n", "{\"fn\":\"late\",\"args\":[],\"ok\":1}"}) {
    const std::string recording = many + std::string(last);
    const auto runner = [&](std::span<const json::Value>, const fs::path&, const fs::path& out,
                            const std::optional<fs::path>&,
                            const BuildDriverCommand&) { testing::write_file(out, recording); };
    EXPECT_EQ(record_php(crate, manifest, inputs, std::nullopt, runner), crate / "cases.jsonl");
    // The published file must be the entire recording, although the check may stop reading early.
    EXPECT_EQ(testing::read_file(crate / "cases.jsonl"), recording);
  }
  // The counterpart: without the last line `late` is really missing, so the same inputs must be
  // refused.
  const auto without = [&](std::span<const json::Value>, const fs::path&, const fs::path& out,
                           const std::optional<fs::path>&,
                           const BuildDriverCommand&) { testing::write_file(out, many); };
  EXPECT_THROW(record_php(crate, manifest, inputs, std::nullopt, without), Error);
}

}  // namespace
}  // namespace zelvane::harness
