/*
 * Checks the pure helpers behind the program's entry: schema ids, the two argument scans, error
 * codes, the error object and the live-progress choice. They are called directly with literal
 * arguments, so no worker thread starts and no command runs.
 */
#include "main/entry.h"

#include <gtest/gtest.h>

#include "main/dispatch.h"

namespace zelvane {
namespace {

using Args = std::vector<std::string>;

TEST(Entry, SchemaId) {
  EXPECT_EQ(schema_id("analyze"), "zelvane/analyze@1");
}

TEST(Entry, VersionQueryIsExactlyTheTwoFlags) {
  EXPECT_TRUE(is_version_query(Args{"--version", "--json"}));
  EXPECT_TRUE(is_version_query(Args{"--json", "--version"}));
  EXPECT_FALSE(is_version_query(Args{"--version"}));
  // Two arguments are not enough: repeating one flag must fail, here and for `--json` below.
  EXPECT_FALSE(is_version_query(Args{"--version", "--version"}));
  EXPECT_FALSE(is_version_query(Args{"--version", "--json", "x"}));
  EXPECT_FALSE(is_version_query(Args{"--json", "--json"}));
}

TEST(Entry, JsonErrorScanStopsAtDoubleDash) {
  EXPECT_TRUE(wants_json_error(Args{"gate", "--json"}));
  EXPECT_TRUE(wants_json_error(Args{"gate", "--json-events"}));
  EXPECT_FALSE(wants_json_error(Args{"gate", "--", "--json"}));
  EXPECT_FALSE(wants_json_error(Args{"gate", "--jsonx"}));
  EXPECT_FALSE(wants_json_error(Args{}));
}

TEST(Entry, ErrorCodes) {
  struct Case {
    const char* text;
    const char* code;
  };
  // The second text also contains "No such file or directory", so it passes only while the bridge
  // hint is tested first. "there is no folder here" shows that "no folder" counts only at the
  // start of the text.
  const Case cases[] = {
      {"3 of 5 recorded cases match; switch it on once they all do", "cases_mismatch"},
      {"no crate here (run `zelvane bridge` first): No such file or directory (os error 2)",
       "not_bridged"},
      {"no cases (run `zelvane record` first)", "not_recorded"},
      {"no folder x: No such file or directory (os error 2)", "not_found"},
      {"reading a: No such file or directory (os error 2)", "not_found"},
      {"there is no folder here", "failed"},
      {"anything else", "failed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_code_for(c.text), c.code) << c.text;
}

TEST(Entry, ErrorObjectEscapesTheMessage) {
  EXPECT_EQ(
      error_object("bad \"x\"\n\x01"),
      R"({"schema":"zelvane/error@1","error":{"code":"failed","message":"bad \"x\"\n\u0001"}})");
}

TEST(Entry, LiveProgressOnlyOnATerminalAndNeverForTheMcpServer) {
  EXPECT_TRUE(wants_live_progress(true, "build"));
  EXPECT_TRUE(wants_live_progress(true, "gate"));
  EXPECT_FALSE(wants_live_progress(false, "build"));
  EXPECT_FALSE(wants_live_progress(false, "gate"));
  EXPECT_FALSE(wants_live_progress(true, "mcp"));
}

}  // namespace
}  // namespace zelvane
