// The literals a function's body compares values against: the strings and numbers on one side of
// an equality or membership test, in the arms of a case or match, or handed to a comparing call
// (`equals`, `startsWith`, ...). The input generator offers them to the function's parameters,
// since a function that answers otherwise only for a few literal inputs is seldom hit by values
// drawn from the parameters' types alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "syntax/grammar.h"

namespace zelvane::lang {

/// The most literals taken from one function.
inline constexpr std::size_t kComparedLiteralsCap = 32;

/// The node kinds through which one language's grammar writes what the collection looks for.
struct LiteralSyntax {
  /// Nodes of a function's definition (the one whose span holds the function's line is read).
  std::vector<std::string_view> functions;
  /// String literals, and the named children that hold their plain text; a string with any
  /// other named child (an escape, an interpolation) is left out, save those in `string_marks`.
  std::vector<std::string_view> strings;
  std::vector<std::string_view> string_parts;
  std::vector<std::string_view> string_marks;
  /// Number literals (integral or not, as their text says).
  std::vector<std::string_view> numbers;
  /// Binary expressions, tested by their operator token.
  std::vector<std::string_view> binaries;
  /// Nodes whose children are the values of a case, `when` or `match` arm.
  std::vector<std::string_view> cases;
  /// When given, only the children of a case node under one of these fields are its values
  /// (the others are its body).
  std::vector<std::string_view> case_fields;
  /// Calls, and the node holding a call's arguments.
  std::vector<std::string_view> calls;
  std::vector<std::string_view> arguments;
  /// Nodes passed through on the way up from a literal: collections, argument lists,
  /// parentheses, patterns, member accesses.
  std::vector<std::string_view> through;
  /// Prefix operators; a literal under one whose text starts with "-" is negated.
  std::vector<std::string_view> unaries;
};

/// The string and number literals (as JSON strings, integers and floats) that the body of the
/// innermost function of `syntax.functions` whose span holds `line` compares against, in source
/// order, each once, at most `kComparedLiteralsCap`. None when no function holds the line.
/// Never fails.
std::vector<json::Value> collect_compared_literals(const syntax::SyntaxTree& tree,
                                                   std::uint32_t line, const LiteralSyntax& syntax);

}  // namespace zelvane::lang
