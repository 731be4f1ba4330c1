/*
 * Checks how aggregate_samples folds sampled call stacks into a FunctionTable. A stack lists its
 * frames from the outermost caller to the frame that was executing, and carries a duration in
 * milliseconds. The first test runs a set of stacks through the fold and compares whole tables, so
 * both a missing and an extra entry fail. The second test pins down which keys count as the same
 * function.
 */
#include "profile/stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::profile {
namespace {

// Path and line are the same for all keys built here, so the name alone tells functions apart and
// can be used to look up entries and callers.
FunctionKey fn(const std::string& name) {
  return FunctionKey{"app/mod.py", name, 1};
}

// What one function of the folded table should hold; callers as (name, ms).
struct Want {
  std::string name;
  double total_ms = 0;
  double self_ms = 0;
  std::vector<std::pair<std::string, double>> callers;
};

// Each case starts from an empty table; samples within one case accumulate in it.
struct Case {
  const char* what;
  std::vector<Sample> samples;
  std::vector<Want> want;  // every entry of the table, nothing more
};

// In the first case the stack a, b, a, c lasts 10 ms: a gets 10 ms once rather than 20, b records
// a as its caller, and c records the second a, the nearest frame above it. The repeated a gains no
// caller entry for b.
TEST(AggregateSamples, FoldsStacksIntoTheTable) {
  // A default-constructed frame stands for a position in the stack that belongs to no recorded
  // function.
  const SampleFrame none;
  const Case cases[] = {
      {"a recursive stack counts each function once and the repeat becomes the caller",
       {{{fn("a"), fn("b"), fn("a"), fn("c")}, 10}},
       {{"a", 10, 0, {}}, {"b", 10, 0, {{"a", 10}}}, {"c", 10, 10, {{"a", 10}}}}},
      {"an anonymous frame is counted but never becomes a caller",
       {{{fn("main"), fn("(anonymous) app/mod.py:4"), fn("work")}, 3}},
       {{"main", 3, 0, {}},
        {"(anonymous) app/mod.py:4", 3, 0, {{"main", 3}}},
        {"work", 3, 3, {{"main", 3}}}}},
      {"a library frame executing gives total time above it and self time to nobody",
       {{{fn("main"), none, fn("parse"), none}, 5}},
       {{"main", 5, 0, {}}, {"parse", 5, 0, {{"main", 5}}}}},
      {"absent frames between two functions keep the caller link",
       {{{none, fn("main"), none, none, fn("leaf")}, 2}},
       {{"main", 2, 0, {}}, {"leaf", 2, 2, {{"main", 2}}}}},
      {"an empty stack changes nothing", {{{}, 7}}, {}},
      {"samples add up per function and per caller",
       {{{fn("main"), fn("leaf")}, 2}, {{fn("main"), fn("leaf")}, 3}, {{fn("main")}, 4}},
       {{"main", 9, 4, {}}, {"leaf", 5, 5, {{"main", 5}}}}},
      {"direct recursion adds no caller entry for itself",
       {{{fn("f"), fn("f"), fn("f")}, 1.5}},
       {{"f", 1.5, 1.5, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FunctionTable table;
    aggregate_samples(c.samples, table);
    // Fatal, because the lookups below can prove that wanted entries exist but not that nothing
    // else was added.
    ASSERT_EQ(table.size(), c.want.size());
    for (const Want& want : c.want) {
      SCOPED_TRACE(want.name);
      auto it = table.find(fn(want.name));
      ASSERT_NE(it, table.end());
      const FunctionStats& stats = it->second;
      EXPECT_DOUBLE_EQ(stats.total_ms, want.total_ms);
      EXPECT_DOUBLE_EQ(stats.self_ms, want.self_ms);
      // Samples measure time and cannot count calls, so the call count must stay absent rather
      // than become zero.
      EXPECT_FALSE(stats.calls.has_value());
      ASSERT_EQ(stats.callers.size(), want.callers.size());
      for (const auto& [caller, ms] : want.callers) {
        auto found = stats.callers.find(fn(caller));
        ASSERT_NE(found, stats.callers.end()) << caller;
        EXPECT_DOUBLE_EQ(found->second.ms, ms);
        EXPECT_FALSE(found->second.calls.has_value());
      }
    }
  }
}

// The four frames differ from the first in path, line or name alone, and must not merge.
TEST(AggregateSamples, KeysDifferingInOneFieldAreDifferentFunctions) {
  FunctionTable table;
  aggregate_samples({{{FunctionKey{"a.go", "f", 1}, FunctionKey{"b.go", "f", 1},
                       FunctionKey{"a.go", "f", 2}, FunctionKey{"a.go", "g", 1}},
                      1}},
                    table);
  EXPECT_EQ(table.size(), 4u);
  // Equal keys must hash alike for the hash table to find them; unequal keys may collide, so their
  // hashes are not compared.
  EXPECT_EQ(FunctionKeyHash{}(FunctionKey{"a.go", "f", 1}),
            FunctionKeyHash{}(FunctionKey{"a.go", "f", 1}));
}

}  // namespace
}  // namespace zelvane::profile
