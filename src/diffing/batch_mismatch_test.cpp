/*
 * Checks the one-line text made from a mismatch object, for each form and for missing members.
 */
#include "diffing/batch_mismatch.h"

#include <gtest/gtest.h>

#include "json/read.h"

namespace zelvane::diffing {
namespace {

TEST(DescribeBatchMismatch, EachForm) {
  // An empty argument list drops the bar from a rank line but keeps it after an item. In the last
  // row a null group counts as none, and the number 3 reads as "?" because it is not a string.
  const struct {
    const char* mismatch;
    const char* line;
  } cases[] = {
      {R"({"kind":"rank","index":"ByName","other_args":"3","min":"2","expected":"1","actual":"0"})",
       "ByName::rank(3 | min=2): expected 1, got 0"},
      {R"({"kind":"rank","index":"ByName","expected":"1","actual":"0"})",
       "ByName::rank(min=?): expected 1, got 0"},
      {R"({"index":"ByName","item":"x","expected":"1","actual":"2"})",
       "ByName(x | ): expected 1, got 2"},
      {R"({"index":"ByName","group":[1,"a"],"other_args":"k","expected":"1","actual":"2"})",
       R"(ByName(group [1,"a"] | k): expected 1, got 2)"},
      {R"({"group":null,"expected":3})", "Index: expected ?, got ?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_batch_mismatch(json::parse(c.mismatch)), c.line) << c.mismatch;
  }
}

}  // namespace
}  // namespace zelvane::diffing
