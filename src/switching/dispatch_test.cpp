/*
 * Checks that a block counts as rebinding a function only when the whole name matches, for
 * assignments, PowerShell blocks and Python's quoted name list.
 */
#include "switching/dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane::switching {
namespace {

TEST(SwitchingDispatch, TellsWhichFunctionsABlockRebinds) {
  const std::string ts = "if (__zelvane_u) { parse = __zelvane_u.parse; xparse2 = __zelvane_u.x }";
  struct Case {
    Language language;
    std::string name;
    bool want;
  };
  // `arse` and `xparse` occur in the text only inside longer names, so a plain search for the name
  // would wrongly accept them.
  const Case cases[] = {
      {Language::Ts, "parse", true},
      {Language::Ts, "parseAll", false},
      {Language::Ts, "xparse", false},
      {Language::Ts, "arse", false},
      {Language::PowerShell, "anything", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(block_switches_function(c.language, ts, std::nullopt, "__zelvane_u", c.name), c.want)
        << c.name;
  }
  const std::string_view names = R"("parse", "format")";
  EXPECT_TRUE(block_switches_function(Language::Python, "", names, "", "parse"));
  EXPECT_FALSE(block_switches_function(Language::Python, "", names, "", "pars"));
  // Without a name list, no Python function counts as switched.
  EXPECT_FALSE(block_switches_function(Language::Python, "", std::nullopt, "", "parse"));
}

}  // namespace
}  // namespace zelvane::switching
