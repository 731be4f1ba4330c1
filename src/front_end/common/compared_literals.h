// The literals a function's body compares values against: the strings and numbers on one side of
// an equality or membership test, in the arms of a case or match, or handed to a comparing call
// (`equals`, `startsWith`, ...). The input generator offers them to the function's parameters,
// since a function that answers otherwise only for a few literal inputs is seldom hit by values
// drawn from the parameters' types alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "syntax/grammar.h"

namespace zelvane::front_end {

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
  /// Character literals, and regular-expression literals.
  std::vector<std::string_view> chars;
  std::vector<std::string_view> regexes;
  /// Bindings of a name to a value (a module constant, a pattern compiled once): the literals
  /// of one the body names count as the body's.
  std::vector<std::string_view> bindings;
  /// Arithmetic nodes other than `binaries`, tested for a division by their operator token.
  std::vector<std::string_view> arithmetic;
  /// Calls whose string arguments are sets of characters (`tr`, `strspn`, `strchr`, ...): each
  /// character of such a literal is one the code treats apart, as a regex class member is.
  std::vector<std::string_view> char_set_calls;
  /// Member accesses (`Integer.MAX_VALUE`) that may name a constant of `named_numbers`, and those
  /// constants by their text and value: a bound written by name is a bound all the same.
  std::vector<std::string_view> member_accesses;
  std::vector<std::pair<std::string_view, std::int64_t>> named_numbers;
};

/// The most values `collect_body_literals` takes of each kind.
inline constexpr std::size_t kBodyLiteralsCap = 48;

/// A name a file takes from another file of its package: the name it goes by in the file, the
/// name the other file defines it by (empty for the file's default export), and that file's path
/// relative to the package's root.
struct ImportedName {
  std::string local;
  std::string name;
  std::string file;
};

/// What a file takes from the package's other files, and the name its default export is defined
/// by (empty when it has none).
struct FileImports {
  std::vector<ImportedName> imports;
  std::string default_export;
};

/// A file of the package that helpers are looked up in: its tree and what it imports.
struct HelperFile {
  const syntax::SyntaxTree* tree = nullptr;
  FileImports imports;
};

/// Opens the file at a root-relative path for its helpers; none when it cannot be read or
/// parsed. What it gives stays valid for the whole collection.
using OpenHelperFile = std::function<const HelperFile*(const std::string& file)>;

/// What a function is written with, from its body, the bodies of the functions it calls (and they
/// call, three calls deep), in its file or imported from another file of its package, and the
/// values bound to the names they use: the input
/// generator builds values around them, since a bound, a limit or a character the code tests is
/// where a port most often errs.
struct BodyLiterals {
  /// Every number literal (integral or not, as its text says), each once, in the order found.
  std::vector<json::Value> numbers;
  /// Every string and character literal (escapes read), the literal runs, the characters, the
  /// class members and range bounds of the regular expressions among them, the characters of a
  /// literal handed to a call of `LiteralSyntax::char_set_calls`, and the characters beside a
  /// one-character literal (a range bound), each once, in the order found.
  std::vector<std::string> texts;
  /// Whether a binary expression divides or takes a remainder.
  bool divides = false;
  /// What the function's own body does with its names, from its text: (name, member) for each
  /// `name.member` or `name->member`, and (function, name) for each `function(name` call, in
  /// order, each once, at most `kBodyLiteralsCap` of each. A `$` of a name is left out.
  std::vector<std::pair<std::string, std::string>> members;
  std::vector<std::pair<std::string, std::string>> calls;
};

/// The string and number literals (as JSON strings, integers and floats) that the body of the
/// innermost function of `syntax.functions` whose span holds `line` compares against, in source
/// order, each once, at most `kComparedLiteralsCap`. None when no function holds the line.
/// Never fails.
std::vector<json::Value> collect_compared_literals(const syntax::SyntaxTree& tree,
                                                   std::uint32_t line, const LiteralSyntax& syntax);

/// The literals of the innermost function of `syntax.functions` whose span holds `line`, of the
/// functions it calls by name that the same tree defines or that `imports` (the names the tree
/// takes from other files, opened with `open`) lead to, and of the bindings of `syntax.bindings`
/// of the names they use. Empty when no function holds the line. Never fails.
BodyLiterals collect_body_literals(const syntax::SyntaxTree& tree, std::uint32_t line,
                                   const LiteralSyntax& syntax,
                                   std::span<const ImportedName> imports = {},
                                   const OpenHelperFile& open = {});

/// The characters and literal runs a regular expression's `pattern` names: a sample of each
/// class escape (ASCII and not), each member and range bound of a bracket class with the
/// characters just outside each range, and each run of plain characters; the counts of its
/// repetition braces go to `counts`. Never fails.
std::vector<std::string> regex_pattern_texts(std::string_view pattern,
                                             std::vector<std::int64_t>& counts);

}  // namespace zelvane::front_end
