#include "recording/case_files.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(RecordedCases, BlankLinesCarryNoCaseAndLegacyLinesHaveNoEffects) {
  const auto values = read_case_values(
      "{\"fn\":\"f\",\"args\":[],\"ok\":1,\"post\":true}\n\n  \n{\"fn\":\"g\",\"args\":[],"
      "\"error\":\"E: x\"}\n");
  ASSERT_EQ(values.size(), 2u);
  const RecordedCase first = recorded_case_from_value(values[0]);
  const RecordedCase legacy = recorded_case_from_value(values[1]);
  EXPECT_TRUE(first.post);
  EXPECT_EQ(*first.ok, json::Value(1));
  EXPECT_FALSE(legacy.post);
  EXPECT_FALSE(legacy.ok);
  EXPECT_EQ(*legacy.error, json::Value("E: x"));
  EXPECT_EQ(count_nonblank_lines("a\n\n \nb"), 2u);
}

TEST(TimedOut, CountsElementsAndTreatsMalformedAsEmpty) {
  const ScratchDir scratch;
  EXPECT_EQ(count_timed_out(scratch.path()), 0u);
  write_file(scratch.path() / "timed-out.json", R"([{"fn":"f"},{"fn":"g"}])");
  EXPECT_EQ(count_timed_out(scratch.path()), 2u);
  write_file(scratch.path() / "timed-out.json", "{");
  EXPECT_EQ(count_timed_out(scratch.path()), 0u);
}

}  // namespace
}  // namespace zelvane::recording
