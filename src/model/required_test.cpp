#include "model/required.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace zelvane {
namespace {

int twice(int x) {
  return 2 * x;
}

using Fn = int (*)(int);

struct Row {
  Required<Fn> run;
  Required<bool> flag;
};

// A row that leaves a member out, or gives a null function, does not compile.
static_assert(!std::is_default_constructible_v<Required<Fn>>);
static_assert(!std::is_default_constructible_v<Row>);
static_assert(!std::is_constructible_v<Required<Fn>, std::nullptr_t>);
static_assert(std::is_constructible_v<Required<Fn>, decltype(twice)&>);

constexpr Row kRow = {.run = twice, .flag = true};

TEST(Required, CallsAndReadsWhatTheRowGives) {
  constexpr Row kLambda = {.run = [](int x) { return x + 1; }, .flag = false};
  EXPECT_EQ(kRow.run(4), 8);
  EXPECT_TRUE(kRow.flag);
  EXPECT_EQ(kLambda.run(4), 5);
  EXPECT_FALSE(kLambda.flag.get());
}

}  // namespace
}  // namespace zelvane
