/*
 * Checks the relative order of the four fit ranks, not their exact numbers.
 */
#include "model/report.h"

#include <gtest/gtest.h>

namespace zelvane::model {
namespace {

TEST(Report, FitRankOrdersTheFitTexts) {
  EXPECT_LT(fit_rank("none"), fit_rank("unknown"));
  EXPECT_LT(fit_rank("unknown"), fit_rank("partial"));
  EXPECT_LT(fit_rank("partial"), fit_rank("good"));
}

}  // namespace
}  // namespace zelvane::model
