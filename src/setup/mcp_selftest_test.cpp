/*
 * Runs `probe_mcp_server` against small shell scripts that play the server, one per case, and
 * compares the row's fields with what the script's behavior should give. The last test names a
 * program that does not exist.
 */
#include "setup/mcp_selftest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::setup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInit =
    R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}})";
constexpr std::string_view kTools =
    R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"a"},{"name":"b"}]}})";

// A stand-in server: a shell script that reads its input, then runs `body`.
std::string stand_in(const fs::path& folder, std::string_view name, std::string_view body) {
  const fs::path script = folder / name;
  // The `exit 9` guard makes the cases that expect answers also check that the program is called
  // with `mcp`.
  testing::write_file(script, fmt::format("#!/bin/sh\n[ \"$1\" = mcp ] || exit 9\n{}\n", body));
  ::chmod(script.c_str(), 0755);
  return script.string();
}

TEST(McpSelftest, WhatTheServerAnswers) {
  ScratchDir scratch("mcp-selftest");
  struct Case {
    std::string body;
    DoctorStatus status;
    std::string detail;  // after "`<program> mcp`"
  };
  // `cat >/dev/null` returns only once the input is closed, so those cases also need the probe to
  // close its end. The first prints the answers in reverse order, and the second leaves its last
  // line without a newline. With `"id":"1"` the string id is not matched, so the script's end is
  // what gets reported. `exec` puts the sleep in the shell's place, so killing the child ends the
  // sleep itself.
  const Case cases[] = {
      {fmt::format("cat >/dev/null; echo '{}'; echo '{}'", kTools, kInit), DoctorStatus::Ok,
       " answered with 2 tools"},
      {fmt::format("cat >/dev/null; echo 'starting' >&2; echo '{}'; printf '%s' '{}'", kInit,
                   kTools),
       DoctorStatus::Ok, " answered with 2 tools"},
      {fmt::format("echo 'server starting'; echo '{}'", kInit), DoctorStatus::Missing,
       ": printed a line that is not JSON: server starting"},
      {fmt::format(R"(echo '{{"id":1,"error":{{"code":-1}}}}'; echo '{}')", kTools),
       DoctorStatus::Missing,
       R"(: `initialize` gave no protocol version: {"id":1,"error":{"code":-1}})"},
      {fmt::format(R"(echo '{}'; echo '{{"id":2,"result":{{"tools":[]}}}}')", kInit),
       DoctorStatus::Missing, R"(: `tools/list` listed no tools: {"id":2,"result":{"tools":[]}})"},
      {"cat >/dev/null", DoctorStatus::Missing, ": exited before answering"},
      {fmt::format(R"(echo '{{"id":"1","result":{{"protocolVersion":"x"}}}}'; echo '{}')", kTools),
       DoctorStatus::Missing, ": exited before answering"},
      {"exec sleep 30", DoctorStatus::Missing, ": no answer within 0s"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The space in names like `server 0` is why the expected fix has the program in quotes.
    const std::string program = stand_in(scratch.path(), fmt::format("server {}", n++), c.body);
    // The 300 ms limit is printed in whole seconds, so the timeout case expects `0s`.
    const DoctorCheck row = probe_mcp_server(program, std::chrono::milliseconds(300));
    EXPECT_EQ(row.name, "mcp server");
    EXPECT_TRUE(row.required);
    EXPECT_EQ(row.status, c.status) << c.body;
    EXPECT_EQ(row.detail, fmt::format("`{} mcp`{}", program, c.detail));
    if (c.status == DoctorStatus::Ok) {
      EXPECT_EQ(row.fix, std::nullopt);
    } else {
      EXPECT_EQ(row.fix, fmt::format("run `\"{}\" mcp` by hand and look at what it prints; "
                                     "reinstall with `cargo install zelvane`",
                                     program));
    }
  }
}

TEST(McpSelftest, AProgramThatCannotStart) {
  const DoctorCheck row = probe_mcp_server("/nonexistent/zelvane");
  EXPECT_EQ(row.status, DoctorStatus::Missing);
  // Only the start of the text is compared; the reason that follows is left open.
  EXPECT_TRUE(row.detail.starts_with("`/nonexistent/zelvane mcp`: could not start: "))
      << row.detail;
  EXPECT_EQ(row.fix,
            "run `/nonexistent/zelvane mcp` by hand and look at what it prints; "
            "reinstall with `cargo install zelvane`");
}

}  // namespace
}  // namespace zelvane::setup
