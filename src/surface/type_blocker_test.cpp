/*
 * Exercises the reasons given for refusing a signature, the two walks over type declarations and
 * the two blanking functions. Most checks run over tables that pair an input with the exact text
 * or flag expected, so a reworded reason has to be changed here as well. The declarations are
 * small source texts, some of them naming each other in a cycle or in a very long chain.
 */
#include "surface/type_blocker.h"

#include <gtest/gtest.h>

namespace zelvane::surface {
namespace {

// Builds an export with the given parameter types. The file name matters, since its extension
// decides whether class names are looked for.
model::ExportedFn function(std::string file, std::vector<std::string> params,
                           std::string returns = "string") {
  model::ExportedFn f;
  f.name = "f";
  f.file = std::move(file);
  for (std::string& type : params)
    f.params.push_back(model::Param{.name = "p", .ts_type = std::move(type)});
  f.returns = std::move(returns);
  return f;
}

TEST(TypeBlocker, Reasons) {
  // `Widget` is left undeclared on purpose: it is the class that `Box` mentions. `Loop` and `Pair`
  // name each other, so the walks must end on a cycle.
  std::vector<model::TypeDecl> decls = {
      {"Shape", "interface Shape { area(): number }"},
      {"Handler", "type Handler = { on: (e: Event) => void }"},
      {"Box", "type Box = { inner: Widget }"},
      {"Loop", "type Loop = { next: Loop; other: Pair }"},
      {"Pair", "type Pair = { a: Loop }"},
  };
  struct Case {
    model::ExportedFn fn;
    const char* want;  // empty: no reason
  } cases[] = {
      {function("a.ts", {"(x: number) => void"}), "takes or returns a function"},
      {function("a.ts", {}, "Function"), "takes or returns a function"},
      {function("a.ts", {}, "IterableIterator<number>"),
       "uses `IterableIterator`, a lazy iterator"},
      {function("a.ts", {}, "Iterable<number>"),
       "uses `Iterable`, a type the bridge cannot see through: a class or library type crosses as "
       "a plain JSON object"},
      {function("a.ts", {"Shape"}), "uses `Shape`, which has function members"},
      {function("a.ts", {"Handler"}), "uses `Handler`, which has function members"},
      {function("a.ts", {"Widget"}),
       "uses `Widget`, a type the bridge cannot see through: a class or library type crosses as a "
       "plain JSON object"},
      {function("a.ts", {"Box"}), "uses `Box`, which mentions `Widget`, a class or library type"},
      {function("a.py", {"Widget"}), ""},
      {function("a.ts", {"{ Widget: string }"}), ""},
      {function("a.ts", {"Date", "Map<string, Buffer>", "Record<string, Error>", "'Foo' | 'Bar'"}),
       ""},
      {function("a.ts", {"Loop"}), ""},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = type_blocker(c.fn, decls);
    // No reason is written as an empty string in the table but returned as an empty optional, so
    // the two cases are checked apart.
    if (std::string_view(c.want).empty()) {
      EXPECT_FALSE(got) << c.fn.params.size();
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
  // No declarations are needed here, because type parameters are tested before any lookup.
  model::ExportedFn generic = function("a.ts", {"T[]"});
  generic.type_params = {"T"};
  EXPECT_EQ(type_blocker(generic, {}), "generic over `T`: values of any shape, functions included");
  // A recorded blocker is handed back word for word, for a Python file too.
  model::ExportedFn blocked = function("a.py", {"int"});
  blocked.blocker = "takes `*args`";
  EXPECT_EQ(type_blocker(blocked, {}), "takes `*args`");
}

TEST(TypeBlocker, DeepDeclarationChainsDoNotExhaustTheStack) {
  std::vector<model::TypeDecl> decls;
  // Each type names the next one, so a recursive walk would need 100000 nested calls. The last,
  // `Type99999`, names `Type100000`, which is not declared.
  for (int i = 0; i < 100000; ++i) {
    decls.push_back({"Type" + std::to_string(i), "type Type" + std::to_string(i) + " = { a: Type" +
                                                     std::to_string(i + 1) + " }"});
  }
  std::set<std::string> visited;
  EXPECT_FALSE(type_has_function_members("Type0", decls, visited));
  // The first walk has entered all the names of the chain; kept in the set, they would make the
  // second stop at `Type0` and find nothing.
  visited.clear();
  EXPECT_EQ(find_class_mention("Type0", decls, visited), "Type100000");
}

TEST(TypeBlocker, TheFirstDeclarationOfANameWinsWhereverItStands) {
  // Names declared twice, first and second in either order, among names that sort before and
  // after them and one that is a prefix of another: the first declaration of each is read.
  const std::vector<model::TypeDecl> decls = {
      {"Zed", "type Zed = { a: number }"},    {"Shape", "type Shape = { a: number }"},
      {"Ab", "interface Ab { m(): void }"},   {"Shape", "interface Shape { area(): number }"},
      {"A", "type A = { a: number }"},        {"Zed", "interface Zed { m(): void }"},
      {"Abc", "interface Abc { m(): void }"}, {"Ab", "type Ab = { a: number }"},
  };
  struct Case {
    const char* name;
    bool function_members;
  };
  // `Ab` is first an interface with a method and later a plain type, `Shape` and `Zed` the other
  // way round, so taking the later declaration would flip all three. The unknown and the empty
  // name must not match a neighbour in the sorted index.
  for (const Case& c : std::initializer_list<Case>{{"Zed", false},
                                                   {"Shape", false},
                                                   {"Ab", true},
                                                   {"A", false},
                                                   {"Abc", true},
                                                   {"Missing", false},
                                                   {"", false}}) {
    std::set<std::string> visited;
    EXPECT_EQ(type_has_function_members(c.name, decls, visited), c.function_members) << c.name;
  }
  // The same rule seen through type_blocker, which builds its index itself.
  EXPECT_EQ(type_blocker(function("a.ts", {"Ab"}), decls), "uses `Ab`, which has function members");
  EXPECT_FALSE(type_blocker(function("a.ts", {"Shape", "Zed", "A"}), decls));
}

TEST(TypeBlocker, BlankStringLiterals) {
  // Each quoted run is three characters long and becomes three spaces, though `é` takes two bytes.
  // With the three blanks around them that makes nine.
  EXPECT_EQ(blank_string_literals("a 'b' \"é\" c"), "a         c");
}

TEST(TypeBlocker, BlankComments) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"a // The b\nc", "a         \nc"},
      {"a /** The\n b */ c", "a        \n      c"},
      // An apostrophe in a comment opens no string; a comment mark in a string is kept.
      {"// don't\nx: 'a//b'", "        \nx: 'a//b'"},
      {"a /* not closed", "a              "},
  };
  // Line breaks must survive and the length stay the same, which comparing the whole text checks
  // at once.
  for (const Case& c : cases)
    EXPECT_EQ(blank_comments(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace zelvane::surface
