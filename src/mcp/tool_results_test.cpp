/*
 * Checks how tool reports and error texts become tool results, by parsing JSON literals and
 * comparing the results as JSON text. The failure table goes through `error_object`, which checks
 * the outer envelope and hands back the structured error. The verdict table calls `tool_verdict`
 * directly, and the last test follows a verdict into the finished result of `tool_success`. Since
 * whole strings are compared, the order of the members is part of what these tests fix.
 */
#include "mcp/tool_results.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

#include "json/read.h"
#include "json/write.h"

namespace zelvane::mcp {
namespace {

// The error object of a failure, as compact JSON.
std::string error_object(std::string_view text, std::string_view arguments = "{}") {
  // The envelope is checked here for each case: the result is flagged as an error and its first
  // content item repeats the text unchanged. The caller then has just the structured part to
  // compare.
  const json::Value result = tool_failure(text, json::parse(arguments));
  EXPECT_EQ(result.find("isError")->as_bool(), true);
  EXPECT_EQ(result.find("content")->as_array()[0].find("text")->as_string(), text);
  return json::to_string(*result.find("structuredContent"));
}

// Runs error texts through the ordered table and compares code, message, retry flag and next step
// at once. Some texts could fit more than one class, so moving a row of the table can break a case
// here.
TEST(ToolResults, ErrorTextsGetTheCodeOfTheFirstRowThatTakesThem) {
  struct Case {
    std::string_view text;
    std::string_view arguments;
    std::string_view code;
    // Pasted into the expected JSON as it stands, so a string carries its own quotes and a missing
    // next step is written as null.
    std::string_view next;  // as JSON
    bool retryable = false;
  };
  // The timeout text also holds "cargo build failed" and must still come out as `timed_out`, so
  // that class has to win over `build_failed`. The arguments show how the path is chosen: a
  // `crate` of 5 is passed over for `root`, a path with a space gets single quotes, and without a
  // path the step keeps the placeholder `<crate>`.
  const Case cases[] = {
      {"`crate` must be a string, not 5", "{}", "invalid_arguments", "null"},
      {"missing `crate`", "{}", "invalid_arguments", "null"},
      // Two lines, or a colon after "missing", are not argument refusals.
      {"`x` must be y\nsecond line", "{}", "failed", "null"},
      {"missing `crate`: more", "{}", "failed", "null"},
      {"unknown tool `Gate`", "{}", "unknown_tool", "\"call tools/list for the tool names\""},
      {"app lift is refused, the obligations are not settled; every blocker:\nthe obligations "
       "could not be checked: x",
       R"({"repo": "my repo"})", "obligations_open", "\"zelvane obligations 'my repo' --check\""},
      {"`cargo build` was still running after 600s and was stopped; cargo build failed", "{}",
       "timed_out",
       "\"retry; if it times out again, restart the MCP server with ZELVANE_COMMAND_TIMEOUT set "
       "higher\"",
       true},
      {"no cases in /r/rust/app-cases: run `zelvane app record` first", R"({"repo": "/r"})",
       "no_recording", "\"zelvane app record /r -- <command that runs the original>\""},
      {"no recorded cases in c: run `zelvane record c` first", R"({"crate": "c"})", "no_recording",
       "\"zelvane record c\""},
      {"src/a.ts changed since it was recorded: record again", R"({"crate": 5, "root": "r"})",
       "stale_recording", "\"zelvane record r\""},
      {"lib.so is older than the crate's sources, build it", R"({"crate": "a b"})", "stale_build",
       "\"zelvane build 'a b'\""},
      {"lib.so is older than the crate's sources, build it", "{}", "stale_build",
       "\"zelvane build <crate>\""},
      {"`node` not found on PATH; run `zelvane doctor`", "{}", "missing_tool",
       "\"zelvane doctor\""},
      {"cargo build failed:\nerror[E0308]", R"({"crate": "c"})", "build_failed",
       "\"fix the compiler errors in the message, then zelvane build c\""},
      {"something else", "{}", "failed", "null"},
  };
  for (const Case& c : cases) {
    // Doubled braces are literal braces to fmt. The text goes through `json::quote` because some
    // cases hold line breaks, which appear escaped in the compact JSON.
    EXPECT_EQ(error_object(c.text, c.arguments),
              fmt::format(R"({{"code":"{}","message":{},"retryable":{},"next":{}}})", c.code,
                          json::quote(c.text), c.retryable, c.next))
        << c.text;
  }
}

// Pairs a tool name and a report with the expected verdict; `std::nullopt` means that the tool or
// the value gets none.
TEST(ToolResults, SixToolsGetAVerdictThatOnlyFailsOnAFailedCheck) {
  struct Case {
    std::string_view tool;
    std::string_view value;
    std::optional<std::string_view> verdict;
  };
  // `gate` fails on a boolean false, so the string "no" still passes. A `diff` with `failed` 0 can
  // fail through a batch with a count or an error, or through a recording problem. `selftest` has
  // a false `passed` but no verdict, because the tool name decides first.
  const Case cases[] = {
      {"go", R"({"stage": "mismatch"})", "fail"},
      {"go", R"({"stage": "waiting_for_port"})", "pending"},
      {"go", R"({"stage": "done"})", "pass"},
      {"gate", R"({"passed": false})", "fail"},
      {"gate", R"({"passed": "no"})", "pass"},
      {"diff", R"({"failed": 0, "recording": {"problems": []}})", "pass"},
      {"diff", R"({"failed": 2})", "fail"},
      {"diff", R"({"failed": 0, "batches": [{"failed": 0}, {"rank_failed": 1}]})", "fail"},
      {"diff", R"({"failed": 0, "batches": [{"error": "no index"}]})", "fail"},
      {"diff", R"({"failed": 0, "recording": {"problems": ["stale"]}})", "fail"},
      {"app_lift", R"({"lifted": false})", "fail"},
      {"app_drift", R"({"drifted": true})", "fail"},
      {"app_drift", R"({"drifted": false})", "pass"},
      {"app_replay", R"({"failures": [1]})", "fail"},
      {"app_replay", R"({"failures": []})", "pass"},
      {"bench", R"({"rows": []})", std::nullopt},
      {"selftest", R"({"passed": false})", std::nullopt},
      {"gate", "[]", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tool_verdict(c.tool, json::parse(c.value)), c.verdict) << c.tool << c.value;
}

TEST(ToolResults, AVerdictIsAppendedAndShownInTheText) {
  // The report already has a `verdict` of 1. It is overwritten in its place at the front, while
  // `ok` is new and goes to the end. The text item is the same object, indented by two spaces, and
  // the failed verdict also sets `isError`.
  const json::Value failed =
      tool_success("gate", json::parse(R"({"verdict": 1, "passed": false})"));
  EXPECT_EQ(
      json::to_string(failed),
      R"({"content":[{"type":"text","text":"{\n  \"verdict\": \"fail\",\n  \"passed\": false,\n  \"ok\": false\n}"}],"structuredContent":{"verdict":"fail","passed":false,"ok":false},"isError":true})");
  // A tool without a verdict keeps its report as it was: neither `verdict` nor `ok` is added, and
  // `isError` is false.
  const json::Value bench = tool_success("bench", json::parse(R"({"rows": []})"));
  EXPECT_EQ(json::to_string(*bench.find("structuredContent")), R"({"rows":[]})");
  EXPECT_FALSE(bench.find("isError")->as_bool());
}

}  // namespace
}  // namespace zelvane::mcp
