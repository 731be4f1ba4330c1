/*
 * Checks the function index on small sources: the names and calls found once `scan_port_markers`
 * has masked the text, and the brace positions on code passed in directly.
 */
#include "recording/fn_index.h"

#include <gtest/gtest.h>

#include "recording/source_scan.h"

namespace zelvane::recording {
namespace {

using Names = std::set<std::string>;

TEST(PortCallGraph, IndexesBodiesAndTheirCalls) {
  struct Case {
    std::string source;
    std::vector<std::pair<std::string, Names>> functions;
  };
  // `println!` is no call because `!` stands between the name and the parenthesis, while `if (`
  // does count as one. The string's content is masked, so neither `x` nor `hidden` shows up, and
  // `outer` also gets the calls of the function nested in it.
  const Case cases[] = {
      {"fn a() { b(); c::<u8>(); a(); Self::new(); println!(\"x\"); }", {{"a", {"b", "c", "new"}}}},
      {"fn f(x: [u8; 4]) -> u8 { x[0] }", {{"f", {}}}},
      {"trait T { fn g(); }", {}},
      {"fn outer() { fn inner() { deep(); } inner() }",
       {{"outer", {"deep", "inner"}}, {"inner", {"deep"}}}},
      {"fn s() { let t = \"fn x() { hidden() }\"; if (t.is_empty()) {} }",
       {{"s", {"if", "is_empty"}}}},
      {"fn open() { never_closed(", {{"open", {"never_closed"}}}},
  };
  for (const Case& c : cases) {
    const std::string code = scan_port_markers(c.source, false).code;
    const std::vector<PortFunction> found = port_call_graph(code);
    std::vector<std::pair<std::string, Names>> got;
    for (const PortFunction& function : found)
      got.emplace_back(function.name, function.calls);
    EXPECT_EQ(got, c.functions) << c.source;
  }
}

TEST(PortCallGraph, BodyPositionsAreThoseOfTheBraces) {
  const std::string code = "fn a() { x }\nfn b() { {} ";
  const std::vector<PortFunction> found = port_call_graph(code);
  // In `b` the inner `{}` closes itself and leaves the depth at 1, so the body runs to the code's
  // length.
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(code[found[0].body_start], '{');
  EXPECT_EQ(code[found[0].body_end], '}');
  EXPECT_EQ(code.substr(found[1].body_start, 1), "{");
  EXPECT_EQ(found[1].body_end, code.size());
}

}  // namespace
}  // namespace zelvane::recording
