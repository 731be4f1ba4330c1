/*
 * Pins the Markdown of the port map by rendering maps built in memory, with no repository on disk.
 * The first test compares a whole document; the others search for the sentences and rows that
 * depend on counts, recording state and errors. Later checks in a test often change the map of an
 * earlier one, so the order of the statements matters.
 */
#include "report/port_map_markdown.h"

#include <gtest/gtest.h>

namespace zelvane::report {
namespace {

// The fixed numbers differ from each other, so a swapped column shows up: each row must end in 10
// lines, 2 exports, readiness 50.
Unported unit(std::string id, std::string status, std::vector<std::string> reasons = {}) {
  return {.unit = std::move(id),
          .loc = 10,
          .readiness = 50,
          .exports = 2,
          .status = std::move(status),
          .reasons = std::move(reasons)};
}

TEST(PortMapMarkdown, NoCrateThreeUnits) {
  PortMap map;
  map.root = "/work/app";
  map.not_ported = {unit("a.py", "ready"), unit("b.py", "ready"), unit("c.py", "caution")};
  // Compares the full text, so a change to spacing, section order or wording fails here first.
  EXPECT_EQ(render_port_map_markdown(map, ".", false),
            "# Port map: app\n\n0 of 3 units have a Rust port.\n\n## Ports\n\n"
            "None yet: `zelvane bridge` starts one.\n\n## Not ported yet\n\n"
            "In the order `analyze` suggests.\n\n| Unit | Status | Lines | Exports | Readiness |\n"
            "| --- | --- | ---: | ---: | ---: |\n| `a.py` | ready | 10 | 2 | 50 |\n"
            "| `b.py` | ready | 10 | 2 | 50 |\n| `c.py` | caution | 10 | 2 | 50 |\n\n"
            "Write `rust/PORT_MAP.md` with `zelvane map --write`: when the original changes "
            "upstream, the next map marks every port whose recording it outdated.\n");
}

TEST(PortMapMarkdown, PortsRowsAndCountSentences) {
  PortMap map;
  map.root = "/work/app";
  // Fields not named keep their defaults, which is why the row expects "not run" for the diff and
  // "none" for the last change.
  Port port{.unit = "slug.py",
            .crate = "rust/my slug",
            .in_rust = {"slugify"},
            .cases = 12,
            .recorded = true};
  map.ports = {port};
  // The space in the repository name checks that the closing command is quoted for the shell.
  const std::string one = render_port_map_markdown(map, "my app", true);
  EXPECT_NE(one.find("1 of 1 unit has a Rust port; no original changed since it was recorded.\n"),
            std::string::npos);
  EXPECT_NE(one.find("| `slug.py` | `rust/my slug` | `slugify` | - | 12 | not run | unchanged | "
                     "none |\n"),
            std::string::npos)
      << one;
  EXPECT_NE(one.find("Every unit `analyze` found has a port."), std::string::npos);
  EXPECT_TRUE(
      one.ends_with("Regenerate with `zelvane map 'my app' --write`. Commit this file: "
                    "when the original changes upstream, the next map marks every port "
                    "whose recording it outdated.\n"));

  // One port is now both changed and untrusted: both sentences must appear at the top, while its
  // table cell shows only the untrusted state.
  map.ports[0].changed_upstream = "changed";
  map.ports[0].recording_problems = {"edited"};
  map.ports[0].last_diff = std::pair{11, 12};
  const std::string stale = render_port_map_markdown(map, ".", false);
  EXPECT_NE(stale.find("; **1 changed upstream** since it was recorded: re-record it and run "
                       "`diff`.\n\n**1 recording cannot be trusted**"),
            std::string::npos);
  EXPECT_NE(stale.find("| 11/12 | **cannot be trusted**: `zelvane record 'rust/my slug'` |"),
            std::string::npos)
      << stale;

  // Replaces the port whole, which also clears the changed and untrusted states set above;
  // recorded is false again.
  map.ports[0] = Port{.unit = "slug.py", .crate = "rust/slug"};
  EXPECT_NE(render_port_map_markdown(map, ".", false).find("; none recorded yet.\n\n"),
            std::string::npos);
}

TEST(PortMapMarkdown, BlockedUnitsAnalysisErrorsAndNothingFound) {
  PortMap map;
  map.root = "/work/app";
  // The first reason ends in a full stop that the list must drop, and the second unit has no
  // reason, so its line must end after the status without a comma.
  map.not_ported = {unit("a", "blocked",
                         {"Uses dynamic code (eval, code built at runtime or computed imports)."}),
                    unit("b", "blocked"), unit("c", "ready")};
  const std::string text = render_port_map_markdown(map, ".", false);
  EXPECT_NE(text.find("2 of these units have no port on purpose (2 blocked, 0 kept in the "
                      "original), so 1 unit is left to port:\n\n"
                      "- `a`: blocked, Uses dynamic code (eval, code built at runtime or computed "
                      "imports)\n- `b`: blocked\n\n"),
            std::string::npos)
      << text;

  // Zero takes the plural, and with a total of 0 the last section must not claim that all units
  // are ported.
  PortMap nothing;
  nothing.root = "/work/app";
  EXPECT_NE(render_port_map_markdown(nothing, ".", false)
                .find("0 of 0 units have a Rust port.\n\n## Ports\n\nNone yet: `zelvane bridge` "
                      "starts one.\n\n## Not ported yet\n\nNo unit to port was found.\n\n"),
            std::string::npos);

  // Reuses the empty map with one port and an error: the total gives way to "the units", and the
  // error text replaces the table of units.
  nothing.analyze_error = "no folder x";
  nothing.ports = {Port{.unit = "u", .crate = "rust/u"}};
  const std::string failed = render_port_map_markdown(nothing, ".", false);
  EXPECT_NE(failed.find("1 of the units have a Rust port; none recorded yet."), std::string::npos);
  EXPECT_NE(failed.find("`analyze` could not list the units: no folder x\n\n"), std::string::npos);
  EXPECT_EQ(code_name_list({}), "-");
  EXPECT_EQ(code_name_list({"a", "b"}), "`a`, `b`");
}

}  // namespace
}  // namespace zelvane::report
