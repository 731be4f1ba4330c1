// For tests of the Python readers: a source parsed and read up to its surface, with a way to
// find its nodes by kind and text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "languages/python/obligations/context.h"
#include "languages/python/obligations/passes.h"
#include "languages/python/obligations/routes/route_objects.h"
#include "languages/python/obligations/routes/routes.h"
#include "languages/python/obligations/surface.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::python {

// A file read up to its surface: the passes run and every node was seen by the surface driver.
class ReadFile {
 public:
  explicit ReadFile(std::string source)
      : tree_(syntax::parse_source(syntax::Grammar::Python, std::move(source))) {
    context.source = tree_.source();
    context.root = tree_.root();
    build_file_tables(context);
    if (imports_module(context, "django")) read_django_urlconf(context);
    flask_blueprint_routes(context);
    if (imports_module(context, "starlette")) read_starlette_configs(context);
    py_surface_walk(context);
  }

  /// The first node of `kind` whose text is `text`.
  TSNode find(std::string_view kind, std::string_view text, int skip = 0) const {
    TSNode found{};
    syntax::walk_named(context.root, [&](TSNode node) {
      if (syntax::node_kind(node) == kind && text_of(context, node) == text && skip-- == 0) {
        found = node;
        return syntax::Walk::Stop;
      }
      return syntax::Walk::Into;
    });
    EXPECT_FALSE(ts_node_is_null(found)) << kind << " " << text;
    return found;
  }

  PyFileContext context;

 private:
  syntax::SyntaxTree tree_;
};

}  // namespace zelvane::obligations::python
