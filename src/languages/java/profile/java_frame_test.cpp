/*
 * Checks the textual search for a method's declaration and the way from a recorder frame to a
 * placed repository method. The first test runs `java_declaration_line` alone over small texts.
 * The second writes one source file to a scratch folder, builds JSON frames for `map_java_frame`,
 * and then places hand-made frames with `place_java_frame`, with one cache and one line table
 * shared by those calls.
 */
#include "languages/java/profile/java_frame.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/scratch.h"
#include "json/read.h"
#include "support/file_tree.h"

namespace zelvane::profile {
namespace {

struct DeclarationCase {
  const char* what;
  const char* text;
  const char* name;
  uint32_t limit;
  std::optional<uint32_t> want;
};

TEST(JavaDeclarationLine, FindsTheLastDeclarationUpToTheLimit) {
  const char* const parser =
      "class Parser {\n"                         // 1
      "  public List<Item> parse(String s) {\n"  // 2
      "    parse(x);\n"                          // 3
      "    Item i = parse(y);\n"                 // 4
      "    return parse(z);\n"                   // 5
      "    Object o = new Foo().parse(w)\n"      // 6
      "    abstract int parse(int n);\n"         // 7
      "    list.parse(q)\n"                      // 8
      "  }\n"                                    // 9
      "  private Item[] parse(char c) {\n";      // 10
  // In the limit 0 row both lines declare `run`, so the answer 1 shows that the limit is raised to
  // 1 and no further. The CRLF row has limit 5 for a text of two lines: the search stops at the
  // end of the text.
  const DeclarationCase cases[] = {
      {"calls, assignments, returns, new and abstract lines are passed over", parser, "parse", 9,
       2},
      {"a later declaration up to the limit wins", parser, "parse", 10, 10},
      {"a declaration after the limit is not read", parser, "parse", 1, std::nullopt},
      {"limit 0 reads line 1", "int run() {\nint run() {\n", "run", 0, 1},
      {"a generic return type ends in >", "  <T> Map<K,V> run(T t) {", "run", 1, 1},
      {"the name must follow white space", "  int xrun(int a) {\n  int_run(int a) {", "run", 2,
       std::nullopt},
      {"CRLF line ends and a Unicode return type", "x\r\n  Maß run() {\r\n", "run", 5, 2},
      {"only the first occurrence on a line counts", "  foo(run(a)); int run(int b) {", "run", 1,
       std::nullopt},
      {"nothing to find in an empty text", "", "run", 4, std::nullopt},
  };
  for (const DeclarationCase& c : cases)
    EXPECT_EQ(java_declaration_line(c.text, c.name, c.limit), c.want) << c.what;
}

TEST(JavaFrames, MapsClassesAndPlacesMethods) {
  ScratchDir scratch("java-frame");
  const std::filesystem::path root = scratch.path();
  testing::write_file(root / "src/com/acme/Parser.java",
                      "package com.acme;\n"
                      "\n"
                      "public class Parser {\n"
                      "  int parse(String s) {\n"
                      "    return s.length();\n"
                      "  }\n"
                      "}\n");
  // `Gone` is in the table but has no file on disk, which the unreadable case below relies on.
  const JavaClassTable classes = {{"com/acme/Parser", "src/com/acme/Parser.java"},
                                  {"com/acme/Gone", "src/com/acme/Gone.java"}};
  // The arguments go into the JSON as they are, so a string must bring its own quotes, and `null`,
  // `7` or `1.5` can stand where a name or line number belongs.
  const auto frame = [&](const char* type, const char* method, const char* line) {
    return map_java_frame(
        json::parse(
            fmt::format(R"({{"method": {{"type": {{"name": {}}}, "name": {}}}, "lineNumber": {}}})",
                        type, method, line)),
        classes);
  };
  // Inner classes count as their outer class; the JDK and unnamed methods are absent.
  const std::optional<JavaFrame> token = frame(R"("com/acme/Parser$Token")", R"("parse")", "5");
  // Stops the test before an empty optional is dereferenced.
  ASSERT_TRUE(token);
  EXPECT_EQ(token->path, "src/com/acme/Parser.java");
  EXPECT_EQ(token->line, 5u);
  EXPECT_FALSE(frame(R"("java/lang/String")", R"("split")", "3125"));
  EXPECT_FALSE(frame(R"("com/acme/Parser")", "null", "5"));
  EXPECT_FALSE(frame("7", R"("parse")", "5"));
  // A line number that does not fit costs only the line, not the frame. 4294967296 is one more
  // than a uint32_t can hold.
  EXPECT_EQ(frame(R"("com/acme/Parser")", R"("parse")", "-1")->line, 0u);
  EXPECT_EQ(frame(R"("com/acme/Parser")", R"("parse")", "4294967296")->line, 0u);
  EXPECT_EQ(frame(R"("com/acme/Parser")", R"("parse")", "1.5")->line, 0u);

  JavaSourceCache cache;
  const JavaLineTable lines = {{{"src/com/acme/Parser.java", "parse"}, 5},
                               {{"src/com/acme/Gone.java", "gone"}, 40}};
  const auto place = [&](const char* path, const char* method, uint32_t line) {
    return place_java_frame(JavaFrame{path, method, line}, root, cache, lines);
  };
  // The declaration at or above the smallest executed line, not the frame's own line.
  EXPECT_EQ(place("src/com/acme/Parser.java", "parse", 9),
            (FunctionKey{"src/com/acme/Parser.java", "parse", 4}));
  EXPECT_EQ(place("src/com/acme/Parser.java", "lambda$main$0", 9),
            (FunctionKey{"src/com/acme/Parser.java", "(anonymous) lambda$main$0", 0}));
  // An unreadable file reads as empty: the line table's line stays.
  EXPECT_EQ(place("src/com/acme/Gone.java", "gone", 41),
            (FunctionKey{"src/com/acme/Gone.java", "gone", 40}));
  // A frame outside the repository stays an empty entry.
  EXPECT_EQ(place_java_frame(std::nullopt, root, cache, lines), std::nullopt);
}

}  // namespace
}  // namespace zelvane::profile
