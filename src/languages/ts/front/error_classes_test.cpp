/*
 * Checks error class detection first within single texts, then across several modules. The inputs
 * place derived classes before their bases, so a single pass in order would not find them all.
 */
#include "languages/ts/front/error_classes.h"

#include <gtest/gtest.h>

namespace zelvane::ts {
namespace {

// Each expected list is in source order, which differs from discovery order in the second case.
// The text is streamed into the assertion so that a failure shows which input it came from.
TEST(TsErrorClasses, ClassesThatReachABuiltInErrorClass) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"export class CodeError extends Error {\n  constructor(m) { super(m) }\n}\n"
       "export class LengthError extends CodeError {}\n",
       {"CodeError", "LengthError"}},
      // Declared in either order, generic or extending a dotted base.
      {"class B extends A {}\nclass A<T> extends RangeError {}\nclass C extends errors.TypeError "
       "{}\n",
       {"B", "A", "C"}},
      // Neither plain classes nor a built-in's name declared again count.
      {"class Shape {}\nclass Box extends Shape {}\nclass TypeError extends Error {}\n"
       "const klass = 1; const myclass = class extends Error {}\n",
       {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(declared_error_classes(c.text), c.want) << c.text;
}

TEST(TsErrorClasses, UnitClassesExtendOneAnothersAcrossModules) {
  const std::vector<std::string> texts = {"export class Narrow extends Base {}\n",
                                          "export class Base extends Error {}\n",
                                          "class Other extends Narrow {}\n"};
  // The first pass finds Base alone. The second adds Narrow, and then Other in the same pass,
  // because Narrow is known by the time the third text is read.
  EXPECT_EQ(unit_error_classes(texts), (std::vector<std::string>{"Base", "Narrow", "Other"}));
  const std::vector<std::string> known = {"Base"};
  EXPECT_EQ(declared_error_classes(texts[0], known), (std::vector<std::string>{"Narrow"}));
  // Passing Base as known does not remove it from the classes its own text declares.
  EXPECT_EQ(declared_error_classes(texts[1], known), (std::vector<std::string>{"Base"}));
}

}  // namespace
}  // namespace zelvane::ts
