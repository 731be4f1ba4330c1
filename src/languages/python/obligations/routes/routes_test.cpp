/*
 * Parses small Python snippets and checks what the django route helpers make of them. The first
 * test calls no helper itself: it reads the include links that are already in the context once the
 * snippet has been read. The second calls the list check and the route-object test directly on
 * nodes it picks out. In both, nodes are found by kind and exact source text, so a snippet and the
 * texts quoted in its expectations have to change together.
 */
#include "languages/python/obligations/routes/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/read_file_for_test.h"

namespace zelvane::obligations::python {
namespace {

// The texts of the path calls that include the call whose text is `text`.
std::vector<std::string> includers_of(const ReadFile& file, std::string_view text) {
  std::vector<std::string> texts;
  // The link map is keyed by node identity, so the call is found in the tree first. A call without
  // an entry gives an empty list, which is how "not included" shows up in the expectations.
  auto found = file.context.django_includes.find(node_id(file.find("call", text)));
  if (found == file.context.django_includes.end()) return texts;
  for (TSNode call : found->second)
    texts.emplace_back(text_of(file.context, call));
  return texts;
}

TEST(PythonDjangoPass, LinksIncludedPathCallsToTheirIncluder) {
  ReadFile file(
      "from django.urls import path, include\n"
      "api_patterns = [path('users/', views.users)]\n"
      "urlpatterns = [path('api/', include(api_patterns)),\n"
      "               path('inline/', view=include([path('x/', v)])),\n"
      "               path('plain/')]\n"
      "api_patterns += [path('more/', v)]\n"
      "api_patterns.append(path('y/', w))\n");
  const std::string api = "path('api/', include(api_patterns))";
  // The three ways of filling `api_patterns` (literal, `+=` and `append`) lead to the same
  // including call, even though the last two stand after the `include` in the snippet.
  EXPECT_EQ(includers_of(file, "path('users/', views.users)"), std::vector<std::string>{api});
  EXPECT_EQ(includers_of(file, "path('more/', v)"), std::vector<std::string>{api});
  EXPECT_EQ(includers_of(file, "path('y/', w)"), std::vector<std::string>{api});
  EXPECT_EQ(includers_of(file, "path('x/', v)"),
            std::vector<std::string>{"path('inline/', view=include([path('x/', v)]))"});
  EXPECT_TRUE(includers_of(file, api).empty());
  EXPECT_TRUE(file.context.included_list_names.contains("api_patterns"));

  // The calls have the same shape, but `path` is a local function and nothing comes from django,
  // so no link may be made.
  ReadFile not_django("def path(*a): pass\nurls = [path('a/', include([path('b/', v)]))]\n");
  EXPECT_TRUE(not_django.context.django_includes.empty());
}

TEST(PythonRouteHelpers, UrlpatternListsAndEntries) {
  // Sixty-five lists inside one another: the outer one plus 64. The path call at the centre is a
  // valid entry, so the single note expected for this list comes from its depth alone.
  std::string deep = "[" + std::string(64, '[') + "path('a/', v)" + std::string(64, ']') + "]";
  ReadFile file(
      "from django.urls import path, re_path\n"
      "from myapp.routing import path as my_path\n"
      "from rest_framework import routers\n"
      "router = routers.DefaultRouter()\n"
      "good = [path('a/', v),\n"
      "        # a comment\n"
      "        re_path(r'^b/$', w)]\n"
      "bad = [path('a/', v),\n"
      "       extra, my_path('c/', x)]\n"
      "summed = base + [path('a/', v)]\n"
      "deep = " +
      deep +
      "\n"
      "router.urls\n");
  PyFileContext& context = file.context;
  auto caveats_for = [&](std::string_view rhs, std::string_view name) {
    // The context is shared by all the checks here, so notes left by reading the file or by an
    // earlier call would otherwise be counted again.
    context.found.notes.clear();
    django_urlpatterns_items(
        context, file.find(rhs.front() == '[' ? "list" : "binary_operator", rhs), name, 0);
    std::vector<std::string> notes;
    for (const FamilyNote& note : context.found.notes)
      notes.push_back(std::to_string(note.line) + " " + note.text);
    return notes;
  };
  EXPECT_TRUE(
      caveats_for("[path('a/', v),\n        # a comment\n        re_path(r'^b/$', w)]", "good")
          .empty());
  EXPECT_EQ(caveats_for("[path('a/', v),\n       extra, my_path('c/', x)]", "bad"),
            (std::vector<std::string>{"9 bad is not built from a literal list of path() calls",
                                      "9 bad is not built from a literal list of path() calls"}));
  // A sum is noted once as a whole, although its right operand is a literal list of path calls.
  EXPECT_EQ(
      caveats_for("base + [path('a/', v)]", "summed"),
      (std::vector<std::string>{"10 summed is not built from a literal list of path() calls"}));
  EXPECT_EQ(caveats_for(deep, "deep"),
            (std::vector<std::string>{"11 deep is not built from a literal list of path() calls"}));
  EXPECT_TRUE(py_context_is_route_object(context, file.find("identifier", "router", 1)));
  EXPECT_FALSE(py_context_is_route_object(context, file.find("attribute", "router.urls")));
}

}  // namespace
}  // namespace zelvane::obligations::python
