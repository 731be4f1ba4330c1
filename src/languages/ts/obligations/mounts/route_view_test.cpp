/*
 * Checks, on one hand-filled command-line state, that the route view reads imports, counts and
 * lines from it and that caveats and detectors written through the view land back in it.
 */
#include "languages/ts/obligations/mounts/route_view.h"

#include <gtest/gtest.h>

namespace zelvane::obligations::ts {
namespace {

TEST(RouteView, ReadsTheCliStateAndWritesRouteCaveatsAndDetectorsIntoIt) {
  cli::CliEvidenceVisitor state;
  state.source = "import express from 'express';\nimport { Hono } from 'hono';\n";
  state.line_starts = ts_line_starts(state.source);
  // `express` is bound as a local name by two records, which the lookup order below depends on.
  state.imports = {{"express", {{"express", std::nullopt}}, 1},
                   {"./local", {{"local", std::nullopt}}, 2},
                   {"hono", {{"Hono", "Hono"}, {"express", "x"}}, 2}};
  state.declared.binding_counts = {{"express", 2}, {"Hono", 1}};

  RouteFileView view = route_view_of(state, {});
  EXPECT_EQ(view.server_frameworks, (std::vector<std::string>{"express", "hono"}));
  // The local module stays among the packages although it is no server framework.
  EXPECT_EQ(view.import_packages, (std::vector<std::string>{"express", "./local", "hono"}));
  EXPECT_EQ(view.binding_count("express"), 2u);
  EXPECT_EQ(view.binding_count("other"), 0u);
  const auto hono = view.import_binding_of("Hono");
  ASSERT_TRUE(hono);
  EXPECT_EQ(hono->package, "hono");
  EXPECT_EQ(hono->imported, "Hono");
  EXPECT_EQ(view.import_binding_of("express")->package, "express");  // the first binding wins
  EXPECT_FALSE(view.import_binding_of("missing"));
  EXPECT_EQ(view.line_of(40), 2u);

  view.push_route_caveat(2, "route path is not a string literal");
  view.add_route_detector("express");
  // An assertion, because the lines below index the first caveat.
  ASSERT_EQ(state.caveats.size(), 1u);
  EXPECT_EQ(state.caveats[0].family, Family::Route);
  EXPECT_EQ(state.caveats[0].line, 2u);
  EXPECT_EQ(state.caveats[0].text, "route path is not a string literal");
  EXPECT_EQ(state.detectors, (std::set<DetectorUse>{{Family::Route, "express"}}));
}

}  // namespace
}  // namespace zelvane::obligations::ts
