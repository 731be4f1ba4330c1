/*
 * Checks two readers on small parsed Python sources: where the nested-block reader gives up on
 * deep nesting and which line it reports, and which statements count as a main guard. Each test
 * parses its text and hands the root's first named child to the reader.
 */
#include "languages/python/obligations/module_surface.h"

#include <gtest/gtest.h>

#include "syntax/grammar.h"

namespace zelvane::obligations::python {
namespace {

TEST(PyModuleSurface, NestedBlocksStopAtTheDepthLimitOnce) {
  std::string source;
  // Line i + 1 is indented by i spaces, so each `if` is the whole body of the one before it, and
  // its line number is also its count from the top.
  for (int i = 0; i < 300; ++i)
    source += std::string(i, ' ') + "if x:\n";
  source += std::string(300, ' ') + "pass\n";
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, source);
  LocalModules local;
  std::optional<std::vector<std::string>> all;
  std::vector<std::string> listed;
  // The surface only refers to the source, `local`, `all` and `listed`, so they must outlive it.
  ModuleSurface surface{tree.source(), local, all, listed, {}, {}, {}, {}, {}, {}};
  surface_nested_block(surface, ts_node_named_child(tree.root(), 0), 0);
  ASSERT_TRUE(surface.depth_caveat.has_value());
  // Each nested `if` is two levels (its block and itself): level 256 is the 129th `if`.
  EXPECT_EQ(surface.depth_caveat->line, 129u);
  EXPECT_EQ(surface.depth_caveat->text,
            "the file nests deeper than 256 levels: the part below is not read");
}

TEST(PyModuleSurface, MainGuards) {
  struct Case {
    const char* source;
    bool guard;
  } cases[] = {
      {"if __name__ == \"__main__\":\n    pass\n", true},
      {"if __name__=='__main__':\n    pass\n", true},
      {"if '__main__' == __name__:\n    pass\n", true},
      {"if (__name__ == \"__main__\"):\n    pass\n", false},
      {"if __name__ == \"__main__\" and x:\n    pass\n", false},
      {"while __name__ == \"__main__\":\n    pass\n", false},
  };
  for (const Case& c : cases) {
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, c.source);
    EXPECT_EQ(is_main_guard(ts_node_named_child(tree.root(), 0), tree.source()), c.guard)
        << c.source;
  }
}

}  // namespace
}  // namespace zelvane::obligations::python
