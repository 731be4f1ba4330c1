// TypeScript type texts read into parsed types, and references resolved against declarations.
#include "front_end/common/type_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::ts {
namespace {

// A compact form of a parsed type: kinds in lower case, literals quoted, containers with their
// parts in brackets.
std::string show(const TsType& type) {
  // Recurses through `show`, so nested types print at whatever depth they have. The separator goes
  // in front of each item after the first, which leaves an empty list as empty text and `tuple()`
  // for a tuple without items.
  auto list = [](const std::vector<TsType>& items) {
    std::string out;
    for (const TsType& item : items)
      out += (out.empty() ? "" : ", ") + show(item);
    return out;
  };
  switch (type.kind) {
    case TsTypeKind::String:
      return "string";
    case TsTypeKind::Number:
      return "number";
    case TsTypeKind::Integer:
      return "int";
    case TsTypeKind::Boolean:
      return "boolean";
    case TsTypeKind::Null:
      return "null";
    case TsTypeKind::Undefined:
      return "undefined";
    // The text goes between the quotes without escaping, so the source 'a\'b' shows as 'a'b', and
    // a double-quoted literal shows in single quotes too.
    case TsTypeKind::StringLiteral:
      return "'" + type.text + "'";
    // Both kinds share the `lit` prefix, so the shown form alone does not tell which of the two
    // the parser chose.
    case TsTypeKind::NumberLiteral:
    case TsTypeKind::BooleanLiteral:
      return "lit " + type.text;
    case TsTypeKind::Array:
      return "array(" + list(type.items) + ")";
    case TsTypeKind::Union:
      return "union(" + list(type.items) + ")";
    case TsTypeKind::Tuple:
      return "tuple(" + list(type.items) + ")";
    case TsTypeKind::Reference:
      return type.items.empty() ? "ref " + type.text
                                : "ref " + type.text + "<" + list(type.items) + ">";
    // Members come first in source order and the index signature last, wherever it stood in the
    // source. Names are printed bare, so the quoted member 'b c'? appears as `b c?`.
    case TsTypeKind::Object: {
      std::string out = "{";
      for (const TsMember& member : type.members)
        out += " " + member.name + (member.optional ? "?" : "") + ": " + show(member.type) + ";";
      if (!type.index.empty()) out += " [index]: " + show(type.index.front()) + ";";
      return out + " }";
    }
    case TsTypeKind::Unknown:
      return "unknown";
  }
  // Reached only by a value that is none of the enumerators, since every listed kind returns from
  // the switch.
  return "?";
}

// One row of a table test: `text` is the source of a type, and `want` is the `show` form expected
// of the result, after parsing alone or after parsing and resolving.
struct Case {
  std::string text;
  std::string want;
};

// The rows from `any` on pin what falls back to `unknown`: types outside the listed forms, such as
// functions and intersections, the empty text, a text that goes on after the type, and one that
// breaks off. A method inside an object is different: it keeps its name there and only its type is
// unknown.
TEST(ParseTsType, Forms) {
  const Case cases[] = {
      {"string", "string"},
      {"number", "number"},
      {"boolean", "boolean"},
      {"void", "undefined"},
      {"undefined", "undefined"},
      {"null", "null"},
      {"'a\\'b'", "'a'b'"},
      {"\"x\"", "'x'"},
      {"42", "lit 42"},
      {"-1", "lit -1"},
      {"true", "lit true"},
      {"string[]", "array(string)"},
      {"readonly number[][]", "array(array(number))"},
      {"(string | null)[]", "array(union(string, null))"},
      {"string | null | undefined", "union(string, null, undefined)"},
      {"| 'a' | 'b'", "union('a', 'b')"},
      {"{ a: number; 'b c'?: string[]; f(x: number): void }",
       "{ a: number; b c?: array(string); f: unknown; }"},
      {"{ [key: string]: boolean }", "{ [index]: boolean; }"},
      {"[number, string]", "tuple(number, string)"},
      {"Map<string, number[]>", "ref Map<string, array(number)>"},
      {"ns.Point", "ref ns.Point"},
      {"((number))", "number"},
      {"any", "unknown"},
      {"object", "unknown"},
      {"(a: number) => void", "unknown"},
      {"A & B", "unknown"},
      {"{ (x: number): string }", "unknown"},
      {"{ [K in Keys]: string }", "unknown"},
      {"", "unknown"},
      {"string; type X = number", "unknown"},
      {"number[", "unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(parse_ts_type(c.text)), c.want) << c.text;
}

// The two depths lie on either side of the 64-level limit: 60 pairs of parentheses still unwrap to
// `string`, while 70 give `unknown`.
TEST(ParseTsType, NestingIsBounded) {
  auto nested = [](int levels) {
    return std::string(levels, '(') + "string" + std::string(levels, ')');
  };
  EXPECT_EQ(show(parse_ts_type(nested(60))), "string");
  EXPECT_EQ(show(parse_ts_type(nested(70))), "unknown");
  // A long union is a deep chain in the syntax tree, walked without recursion.
  std::string wide = "'a0'";
  // Starts at 1 because 'a0' is already in place, so the union ends up with 20000 members, the
  // last of them 'a19999'.
  for (int i = 1; i < 20000; ++i)
    wide += " | 'a" + std::to_string(i) + "'";
  TsType type = parse_ts_type(wide);
  // The two ASSERT checks end the test on failure, so `back()` is not called on an empty list.
  ASSERT_EQ(type.kind, TsTypeKind::Union);
  ASSERT_EQ(type.items.size(), 20000u);
  EXPECT_EQ(type.items.back().text, "a19999");
}

TEST(ResolveTypeReference, BuiltInsAndDeclarations) {
  // In the rows that resolve, true goes with the bare right-hand side of an alias and false with a
  // whole interface declaration. `Pair` carries false with a text that is no interface, so its
  // reference has to stay. `interfaceLike` shows that a name beginning with that word is still
  // read as an alias.
  const std::vector<model::TypeDecl> declarations = {
      {"Point", "interface Point {\n  x: number\n  y?: number\n}", false},
      {"Labelled", "interface Labelled extends Point { label: string }", false},
      {"Boxed", "interface Boxed<T> { value: T }", false},
      {"Name", "string", true},
      {"Pair", "[A, B]", false},
      {"interfaceLike", "number", true},
  };
  // Resolving goes one step: `Readonly<Point>` gives `ref Point`, not the members of Point.
  // `Partial<Point>` has to look Point up, because it marks each member optional. `Record<Name,
  // number>` stays whole although Name is an alias of string, and `Array` without an argument
  // stays a reference.
  const Case cases[] = {
      {"Array<string>", "array(string)"},
      {"ReadonlyArray<number>", "array(number)"},
      {"Set<boolean>", "array(boolean)"},
      {"ReadonlySet<string>", "array(string)"},
      {"Promise<string[]>", "array(string)"},
      {"Readonly<Point>", "ref Point"},
      {"NonNullable<string | null | undefined>", "string"},
      {"NonNullable<string | number | null>", "union(string, number)"},
      {"Partial<{ a: string }>", "{ a?: string; }"},
      {"Partial<Point>", "{ x?: number; y?: number; }"},
      {"Record<string, number>", "{ [index]: number; }"},
      {"Record<'a' | 'b', boolean>", "{ a: boolean; b: boolean; }"},
      {"Record<Name, number>", "ref Record<ref Name, number>"},
      {"int", "int"},
      {"Point", "{ x: number; y?: number; }"},
      {"Name", "string"},
      {"interfaceLike", "number"},
      {"Labelled", "ref Labelled"},
      {"Boxed<string>", "ref Boxed<string>"},
      {"Pair", "ref Pair"},
      {"Missing", "ref Missing"},
      {"Array", "ref Array"},
      {"string", "string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(resolve_type_reference(parse_ts_type(c.text), declarations)), c.want) << c.text;
}

}  // namespace
}  // namespace zelvane::ts
