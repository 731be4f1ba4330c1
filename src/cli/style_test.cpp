/*
 * Checks the colour decision against a table of made-up environments, without touching the real
 * one, and the exact escape codes of painted text.
 */
#include "cli/style.h"

#include <gtest/gtest.h>

namespace zelvane::cli {
namespace {

TEST(Style, WhenColoursAreWanted) {
  struct Case {
    ColorEnvironment env;
    bool want;
  };
  // Fields left out stay null, as if the variable were unset. An empty NO_COLOR counts as unset,
  // and CLICOLOR=1 makes up for a dumb terminal but CLICOLOR_FORCE=0 forces nothing.
  const Case cases[] = {
      {{.term = "xterm-256color", .is_terminal = true}, true},
      {{.term = "xterm-256color", .is_terminal = false}, false},
      {{.term = "dumb", .is_terminal = true}, false},
      {{.term = nullptr, .is_terminal = true}, false},
      {{.no_color = "1", .term = "xterm", .is_terminal = true}, false},
      {{.no_color = "", .term = "xterm", .is_terminal = true}, true},
      {{.no_color = "1", .clicolor_force = "1", .is_terminal = true}, false},
      {{.clicolor_force = "1", .is_terminal = false}, true},
      {{.clicolor_force = "0", .is_terminal = false}, false},
      {{.clicolor = "0", .term = "xterm", .is_terminal = true}, false},
      {{.clicolor = "1", .term = "dumb", .is_terminal = true}, true},
      {{.ci = "true", .is_terminal = true}, true},
  };
  // The index is the only label a failing case has.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(wants_color(cases[i].env), cases[i].want) << "case " << i;
}

TEST(Style, PaintsOnlyWhenEnabled) {
  EXPECT_EQ(Style(true).invalid("x"), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(Style(false).invalid("x"), "x");
  EXPECT_EQ(Style(true).literal(""), "");
}

}  // namespace
}  // namespace zelvane::cli
