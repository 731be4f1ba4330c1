/*
 * Pins the exact text `insert_kill_switch` gives for the mode line of each language, with
 * ZELVANE_UNIT_X as the variable. The table pairs a line before with the same line after.
 */
#include "switching/shadow_command.h"

#include <gtest/gtest.h>

namespace zelvane::switching {
namespace {

TEST(Shadow, KillSwitchReachesOnlyTheModeLineOfEachLanguage) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Each mode line must keep its old expression and gain a check that picks "old" when the
  // variable is "original". The TypeScript and JavaScript rows differ only in the `as any` cast,
  // yet each needs its own pattern. The last row mentions ZELVANE_MODE outside any mode line and
  // must come back unchanged.
  const Case cases[] = {
      {"const mode = ((globalThis as any).process?.env?.ZELVANE_MODE ?? 'shadow') as Mode",
       "const mode = ((globalThis as any).process?.env?.ZELVANE_UNIT_X === 'original' ? 'old' : "
       "((globalThis as any).process?.env?.ZELVANE_MODE ?? 'shadow')) as Mode"},
      {"_MODE = os.environ.get(\"ZELVANE_MODE\", \"shadow\")\n",
       "_MODE = \"old\" if os.environ.get(\"ZELVANE_UNIT_X\") == \"original\" else "
       "os.environ.get(\"ZELVANE_MODE\", \"shadow\")\n"},
      {"  MODE = ENV.fetch(\"ZELVANE_MODE\", \"shadow\")",
       "  MODE = ENV[\"ZELVANE_UNIT_X\"] == \"original\" ? \"old\" : ENV.fetch(\"ZELVANE_MODE\", "
       "\"shadow\")"},
      {"var mode = func() string {\n\treturn x\n",
       "var mode = func() string {\n\tif os.Getenv(\"ZELVANE_UNIT_X\") == \"original\" "
       "{\n\t\treturn "
       "\"old\"\n\t}\n\treturn x\n"},
      {"m = System.getProperty(\"zelvane.mode\", System.getenv().getOrDefault(\"ZELVANE_MODE\", "
       "\"shadow\"));",
       "m = (\"original\".equals(System.getenv(\"ZELVANE_UNIT_X\")) ? \"old\" : "
       "System.getProperty(\"zelvane.mode\", System.getenv().getOrDefault(\"ZELVANE_MODE\", "
       "\"shadow\")));"},
      {"const mode = ((globalThis).process?.env?.ZELVANE_MODE ?? 'shadow')",
       "const mode = ((globalThis).process?.env?.ZELVANE_UNIT_X === 'original' ? 'old' : "
       "((globalThis).process?.env?.ZELVANE_MODE ?? 'shadow'))"},
      {"ZELVANE_MODE elsewhere stays", "ZELVANE_MODE elsewhere stays"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(insert_kill_switch(c.text, "ZELVANE_UNIT_X"), c.want);
  }
}

}  // namespace
}  // namespace zelvane::switching
