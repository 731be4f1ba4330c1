/*
 * Turns the text of one TS/JS module into a `FileSurface`. The raw text is first checked for
 * bracket nesting, so a file past the limit never reaches the parser. A parsed file is then read
 * by three readers: the unit reader lists functions, `StatementPass` reads the export statements,
 * and `TsFileExportsVisitor` visits the top-level statements for further exports, caveats, gaps
 * and error sites. Their exports are joined in that order and merged by name, so the order of
 * joining decides which content survives. `StatementPass` borrows the collector, the declared
 * names and the unit names, which have to be filled before its first read.
 */
#include "languages/ts/obligations/ts_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include "base/error.h"
#include "languages/ts/front/exports.h"
#include "languages/ts/front/module_exports.h"
#include "languages/ts/front/scan.h"
#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/imports.h"
#include "languages/ts/obligations/shared_helpers.h"
#include "languages/ts/obligations/syntax.h"
#include "languages/ts/obligations/ts_file_visitor.h"
#include "obligations/big_stack.h"
#include "syntax/grammar.h"

namespace zelvane::obligations {
namespace {

using syntax::node_kind;

// What a top-level name is declared as.
struct DeclaredKind {
  // Decides the detail of a local `export { name }`: a variable gives "value", an enum "enum", a
  // function no detail, and a class is listed through its body.
  enum class Kind { Value, Function, Class, Enum } kind = Kind::Value;
  // Stays a null node for the other kinds, so check for `Class` before using it. The node points
  // into the parsed tree, which has to outlive the map.
  TSNode class_body{};  // for a class
};

// What each byte does to the nesting of brackets: opens one (1), closes one (-1) or neither.
constexpr std::array<std::int8_t, 256> kBracketSteps = [] {
  // The braces zero the table, so a byte that is no bracket keeps step 0 and is skipped by the
  // depth count.
  std::array<std::int8_t, 256> steps{};
  for (unsigned char open : {'(', '[', '{'})
    steps[open] = 1;
  for (unsigned char close : {')', ']', '}'})
    steps[close] = -1;
  return steps;
}();

// The opening brackets of `source`, counted in one pass free of branches, which the compiler
// runs over many bytes at a time.
std::size_t opening_brackets(std::string_view source) {
  std::size_t count = 0;
  // The bitwise `|` keeps the short-circuit jumps of `||` out of the loop. At most one comparison
  // holds for a character, so each one adds 0 or 1.
  for (char c : source)
    count += static_cast<std::size_t>((c == '(') | (c == '[') | (c == '{'));
  return count;
}

// The line of the first bracket past the limit, when the text nests brackets too deeply. The
// lines are counted only then: most files never get there. A text with no more opening
// brackets than the limit cannot nest deeper, which most files show at once.
std::optional<std::uint32_t> bracket_overflow_line(std::string_view source) {
  // Exactly 1000 opening brackets end here. A text with 2000 pairs of `()` side by side goes on to
  // the depth count, which never passes 1 and also ends in no line.
  if (opening_brackets(source) <= kMaxBracketDepth) return std::nullopt;
  std::uint32_t depth = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Where plain `char` is signed, a byte above 127 would be a negative value and index outside
    // the table; the cast maps it to 128..255.
    std::int8_t step = kBracketSteps[static_cast<unsigned char>(source[i])];
    if (step == 0) continue;
    if (step > 0) {
      // The depth is raised before the comparison, so 1000 brackets open at once are accepted and
      // the 1001st is reported.
      if (++depth > kMaxBracketDepth) {
        auto newlines =
            static_cast<std::uint64_t>(std::count(source.begin(), source.begin() + i, '\n'));
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(newlines + 1, UINT32_MAX));
      }
    } else if (depth > 0) {
      // A closing bracket at depth 0 is ignored. Otherwise the unsigned depth would wrap, and
      // after a stray `))` the next opening bracket would look far past the limit.
      --depth;
    }
  }
  return std::nullopt;
}

// The name of an export specifier's part as written: an identifier's text or a string's value.
std::string specifier_name(TSNode node, std::string_view source) {
  // A string whose value cannot be read gives an empty name rather than dropping the specifier.
  if (node_kind(node) == "string") return ts::ts_string_value(node, source).value_or("");
  return std::string(syntax::node_text(node, source));
}

// The bare `class` kind is a class used as an expression, as in `export = class {}`.
bool is_class_kind(std::string_view kind) {
  return kind == "class_declaration" || kind == "class" || kind == "abstract_class_declaration";
}

// Arrow functions are not among these: `read_export_assignment` tests for them itself, and
// `read_default` lists one as a `default` without detail.
bool is_function_kind(std::string_view kind) {
  return syntax::one_of(kind, {"function_declaration", "generator_function_declaration",
                               "function_expression", "function", "generator_function"});
}

// The top-level declared names of the file.
std::map<std::string, DeclaredKind> declared_names(TSNode program, std::string_view source) {
  // Direct statements of the program are looked at, not what an export statement wraps, so `export
  // class C {}` leaves `C` out of the map. When a name is recorded twice, the later declaration
  // overwrites the earlier one.
  std::map<std::string, DeclaredKind> declared;
  for (TSNode statement : ::zelvane::ts::code_children(program)) {
    std::string_view kind = node_kind(statement);
    if (kind == "lexical_declaration" || kind == "variable_declaration") {
      // The initialiser is not looked at: in `const v = 1, g = () => 1` both names become `Value`,
      // although `g` holds a function. A target can be a pattern binding several names, hence the
      // list.
      for (const ts::TsDeclarator& declarator : ts::ts_declarators(statement)) {
        std::vector<std::string> names;
        ::zelvane::ts::collect_binding_names(declarator.target, source, names, 0);
        for (std::string& name : names)
          declared[std::move(name)] = {DeclaredKind::Kind::Value};
      }
    } else if (kind == "function_declaration" || kind == "generator_function_declaration") {
      if (std::optional<TSNode> name = ts::ts_field(statement, ts::TsField::Name))
        declared[std::string(syntax::node_text(*name, source))] = {DeclaredKind::Kind::Function};
    } else if (kind == "class_declaration" || kind == "abstract_class_declaration") {
      // Both parts are needed: the name is the key, and the body is what the members are later
      // listed from.
      std::optional<TSNode> name = ts::ts_field(statement, ts::TsField::Name);
      std::optional<TSNode> body = ts::ts_field(statement, ts::TsField::Body);
      if (name && body)
        declared[std::string(syntax::node_text(*name, source))] = {DeclaredKind::Kind::Class,
                                                                   *body};
    } else if (kind == "enum_declaration") {
      if (std::optional<TSNode> name = ts::ts_field(statement, ts::TsField::Name))
        declared[std::string(syntax::node_text(*name, source))] = {DeclaredKind::Kind::Enum};
    }
  }
  return declared;
}

// The export statements of the file, read into `collector` in statement order.
class StatementPass {
 public:
  // Keeps references, so the three arguments must outlive the pass. The collector's `source` and
  // `line_starts` must be set before the first `read`, which takes the text and the line from
  // them.
  StatementPass(::zelvane::ts::ModuleExportsCollector& collector,
                const std::map<std::string, DeclaredKind>& declared,
                const std::unordered_set<std::string>& function_names)
      : collector_(collector), declared_(declared), function_names_(function_names) {}

  // Relative `export * from` targets in statement order. They go to the surface's own list and get
  // no caveat.
  std::vector<LineNote> star_reexports;

  // Sorts one export statement by its shape, and the order of the tests matters. `export * as ns
  // from` is taken out first, so a source without a clause can then only be a plain `export *`.
  // After the clause forms, what is left is a default, a declaration or `export =`.
  void read(TSNode statement) {
    std::string_view source = collector_.source;
    std::uint32_t line = ts::line_of_offset(collector_.line_starts, ts_node_start_byte(statement));
    // A type exists only for the type checker, so such a statement adds neither an export nor a
    // note, even when it is an `export type * from`.
    if (::zelvane::ts::is_type_only_statement(statement, source)) return;
    std::optional<TSNode> specifier_node = ts::ts_field(statement, ts::TsField::Source);
    std::optional<std::string> specifier =
        specifier_node ? ts::ts_string_value(*specifier_node, source) : std::nullopt;
    std::optional<TSNode> clause = syntax::first_child_of_kind(statement, "export_clause");
    std::optional<TSNode> namespace_export =
        syntax::first_child_of_kind(statement, "namespace_export");
    if (namespace_export) {
      std::optional<TSNode> alias = syntax::first_child_node(*namespace_export);
      note(line, fmt::format("`export * as {} from '{}'` re-exports names this scan does not list",
                             alias ? specifier_name(*alias, source) : std::string(),
                             specifier.value_or("")));
      return;
    }
    if (specifier_node && !clause) {
      std::string text = specifier.value_or("");
      // The slash is part of the test: `'./a'` is kept as a target, while `'.'` and `'pkg'` become
      // notes.
      if (text.starts_with("./") || text.starts_with("../")) {
        star_reexports.push_back({line, text});
      } else {
        note(line,
             fmt::format("`export * from '{}'` re-exports names this scan does not list", text));
      }
      return;
    }
    if (clause) return read_clause(*clause, specifier, line);
    bool is_default = ::zelvane::ts::has_token(statement, "default");
    std::optional<TSNode> declaration = ts::ts_field(statement, ts::TsField::Declaration);
    std::optional<TSNode> value = ts::ts_field(statement, ts::TsField::Value);
    // When the statement has neither a declaration nor a value, a null node is passed on and
    // `default` is still listed.
    if (is_default)
      return read_default(declaration ? *declaration : value.value_or(TSNode{}), line);
    if (declaration) {
      ::zelvane::ts::read_export_declaration(collector_, *declaration, "", true, line);
      return;
    }
    if (::zelvane::ts::has_token(statement, "=")) {
      std::optional<TSNode> expression = syntax::first_child_node(statement);
      if (expression) read_export_assignment(*expression, line);
    }
    // `export as namespace X` and the rest offer nothing.
  }

 private:
  void add(std::string name, std::optional<std::string> detail, std::uint32_t line) {
    collector_.exports.push_back({std::move(name), std::move(detail), line});
  }
  void note(std::uint32_t line, std::string text) {
    collector_.notes.push_back({line, std::move(text)});
  }
  // Gives null for a name missing from the map, such as an imported one. The pointer refers into
  // the map and is valid as long as the entry stays there.
  const DeclaredKind* declared(std::string_view name) const {
    auto at = declared_.find(std::string(name));
    return at == declared_.end() ? nullptr : &at->second;
  }

  // Adds `default` with the name of the function, class or identifier as its detail. A class also
  // gets its members listed under `default`; a nameless one, as in `export default class extends
  // Base`, has no detail.
  void read_default(TSNode node, std::uint32_t line) {
    std::string_view source = collector_.source;
    if (ts_node_is_null(node)) return add("default", std::nullopt, line);
    std::string_view kind = node_kind(node);
    // An interface has no value at run time, so `export default interface I {}` offers nothing.
    if (kind == "interface_declaration") return;
    std::optional<TSNode> name = ts::ts_field(node, ts::TsField::Name);
    std::optional<std::string> name_text =
        name ? std::optional<std::string>(syntax::node_text(*name, source)) : std::nullopt;
    if (is_class_kind(kind)) {
      add("default", name_text, line);
      if (std::optional<TSNode> body = ts::ts_field(node, ts::TsField::Body))
        ::zelvane::ts::list_class_members(collector_, *body, "default");
      return;
    }
    if (is_function_kind(kind)) return add("default", name_text, line);
    if (kind == "identifier") {
      std::string identifier(syntax::node_text(node, source));
      add("default", identifier, line);
      // The detail is the identifier whether or not the file declares it. Members follow just for
      // a recorded class: `class C { m() {} }` with `export default C` gives `default` and
      // `default.m`.
      const DeclaredKind* known = declared(identifier);
      if (known && known->kind == DeclaredKind::Kind::Class)
        ::zelvane::ts::list_class_members(collector_, known->class_body, "default");
      return;
    }
    add("default", std::nullopt, line);
  }

  // Adds one entry per specifier under its exported name. With a module specifier the names belong
  // to that module, so the local declarations are not consulted: `export { a as b } from './m'`
  // gives `b` with "re-export of a from './m'".
  void read_clause(TSNode clause, const std::optional<std::string>& specifier, std::uint32_t line) {
    std::string_view source = collector_.source;
    for (TSNode entry : ::zelvane::ts::code_children(clause)) {
      // An entry marked `type` inside an otherwise ordinary clause, as `T` in `export { type T, x
      // }`, is skipped on its own.
      if (node_kind(entry) != "export_specifier" || ::zelvane::ts::has_token(entry, "type"))
        continue;
      std::optional<TSNode> local = ts::ts_field(entry, ts::TsField::Name);
      if (!local) continue;
      std::optional<TSNode> alias = ts::ts_field(entry, ts::TsField::Alias);
      std::string local_name = specifier_name(*local, source);
      std::string exported = alias ? specifier_name(*alias, source) : local_name;
      if (specifier) {
        add(exported, fmt::format("re-export of {} from '{}'", local_name, *specifier), line);
        continue;
      }
      // The unit reader has already recorded this function. A second entry of the same name would
      // replace its content and line in the merge. The test comes after the re-export branch, so a
      // re-exported name is never dropped here.
      if (function_names_.contains(exported)) continue;
      // The lookup takes the local name, since `export { x as y }` declares nothing called `y`.
      const DeclaredKind* known = declared(local_name);
      if (!known) {
        // No recorded declaration, as for an imported name, so nothing more exact can be said.
        add(exported, "binding", line);
      } else if (known->kind == DeclaredKind::Kind::Class) {
        ::zelvane::ts::push_class_export(collector_, known->class_body, exported, line);
      } else if (known->kind == DeclaredKind::Kind::Value) {
        add(exported, "value", line);
      } else if (known->kind == DeclaredKind::Kind::Enum) {
        add(exported, "enum", line);
      } else {
        // A function the unit reader does not list under this exported name.
        add(exported, std::nullopt, line);
      }
    }
  }

  void read_export_assignment(TSNode expression, std::uint32_t line) {
    std::string_view source = collector_.source;
    std::string_view kind = node_kind(expression);
    // A function, class or object written in place gives one `default` entry. The keys of the
    // object and the methods of the class are not listed here.
    if (is_function_kind(kind) || kind == "arrow_function" || is_class_kind(kind) ||
        kind == "object") {
      return add("default", "export =", line);
    }
    if (kind == "identifier") {
      std::string identifier(syntax::node_text(expression, source));
      add("default", fmt::format("export = {}", identifier), line);
      const DeclaredKind* known = declared(identifier);
      if (known && known->kind == DeclaredKind::Kind::Class)
        ::zelvane::ts::list_class_members(collector_, known->class_body, "default");
      return;
    }
    // Something like `export = make()` adds no export; the note is its only trace.
    note(line, "`export =` of an expression the scan cannot read");
  }

  ::zelvane::ts::ModuleExportsCollector& collector_;
  const std::map<std::string, DeclaredKind>& declared_;
  const std::unordered_set<std::string>& function_names_;
};

}  // namespace

// The bracket check is a plain loop and can run on the caller's stack. The parse and the reading
// of the tree run on the stack sized from the text.
FileSurface ts_file_exports_entry(std::string_view path, std::string_view source) {
  if (std::optional<std::uint32_t> line = bracket_overflow_line(source)) {
    FileSurface refused;
    refused.gaps.push_back(
        {*line, fmt::format("the file nests brackets deeper than {} levels: it is not read",
                            kMaxBracketDepth)});
    return refused;
  }
  return run_on_big_stack(source.size(), [&] { return read_ts_module_exports(path, source); });
}

// Ends in one of three ways: a file refused for its nesting has a gap and the imports of the
// separate scan; a failed parse has a gap and no imports; otherwise surface, imports, nodes and
// tree are filled from one parse.
TsFileReading read_ts_file(std::string_view path, std::string_view source) {
  TsFileReading reading;
  if (std::optional<std::uint32_t> line = bracket_overflow_line(source)) {
    reading.surface.gaps.push_back(
        {*line, fmt::format("the file nests brackets deeper than {} levels: it is not read",
                            kMaxBracketDepth)});
    // A refused file still has its imports looked for. If that scan fails as well, the list is
    // left empty and the nesting gap remains.
    try {
      reading.imports = ::zelvane::ts::scan_ts_file(path, source).imports;
    } catch (const Error&) {
      reading.imports.clear();
    }
    return reading;
  }
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(::zelvane::ts::ts_grammar(path), std::string(source)));
  } catch (const Error& e) {
    reading.surface.gaps.push_back(
        {1, fmt::format("the file could not be parsed: {}", e.render())});
    return reading;
  }
  // The nodes are listed first because both the surface and the imports are read from them.
  reading.nodes = ts::ts_named_nodes(tree->root(), tree->source().size());
  reading.surface = read_ts_module_exports(path, *tree, &reading.nodes);
  reading.imports = ts::collect_import_refs(reading.nodes, tree->source());
  // Moved last, after the readers that go through `tree`. The nodes belong to this tree, so
  // `nodes` and `tree` have to be kept together.
  reading.tree = std::move(tree);
  return reading;
}

FileSurface read_ts_module_exports(std::string_view path, std::string_view source) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(::zelvane::ts::ts_grammar(path), std::string(source)));
  } catch (const Error& e) {
    FileSurface surface;
    surface.gaps.push_back({1, fmt::format("the file could not be parsed: {}", e.render())});
    return surface;
  }
  // Without a node list the visitor walks the tree itself; the result is meant to be the same.
  return read_ts_module_exports(path, *tree);
}

FileSurface read_ts_module_exports(std::string_view path, const syntax::SyntaxTree& parsed,
                                   const ts::TsNamedNodes* nodes) {
  FileSurface surface;
  const syntax::SyntaxTree* tree = &parsed;
  std::string_view text = tree->source();
  ts::TsPartsMemo parts(tree->root().tree);
  surface.syntax_errors = ::zelvane::ts::count_ts_syntax_errors(*tree, path);
  // The pinned grammar reads the valid `export type * from "m"` as an error node holding
  // `type`; such a statement is no syntax error of the file.
  for (TSNode statement : ::zelvane::ts::code_children(tree->root())) {
    // The source is required, so a broken export statement without a `from` part keeps its errors
    // in the count.
    if (node_kind(statement) != "export_statement" || !ts::ts_field(statement, ts::TsField::Source))
      continue;
    for (TSNode child : ::zelvane::ts::code_children(statement)) {
      // Takes one off the count for each childless error node whose text is exactly `type`. The
      // check for a count above zero keeps it from wrapping.
      if (ts_node_is_error(child) && ts_node_named_child_count(child) == 0 &&
          syntax::node_text(child, text) == "type" && surface.syntax_errors > 0)
        --surface.syntax_errors;
    }
  }
  ts::LineStarts line_starts = ts::ts_line_starts(text);

  // The functions the unit reader lists.
  std::vector<SurfaceExport> unit_records;
  // The set lets export clauses skip these functions, and the records open the merged list.
  std::unordered_set<std::string> unit_names;
  for (const model::ExportedFn& fn : ::zelvane::ts::read_ts_exports(path, *tree, false)) {
    unit_names.insert(fn.name);
    unit_records.push_back({fn.name, std::nullopt, fn.line});
  }

  TSNode program = tree->root();
  std::map<std::string, DeclaredKind> declared = declared_names(program, text);

  ::zelvane::ts::ModuleExportsCollector collector;
  collector.source = text;
  collector.line_starts = line_starts;
  StatementPass pass(collector, declared, unit_names);
  std::vector<TSNode> statements = ::zelvane::ts::code_children(program);
  for (TSNode statement : statements) {
    if (node_kind(statement) == "export_statement") pass.read(statement);
  }

  // With the class names the visitor can tell that `module.exports.Engine = Engine` exports a
  // class and add a caveat about its methods.
  std::set<std::string> class_names;
  for (const auto& [name, kind] : declared) {
    if (kind.kind == DeclaredKind::Kind::Class) class_names.insert(name);
  }
  TsFileExportsVisitor visitor(text, line_starts, std::move(class_names), nodes);
  // Export statements are visited here too, since a function or class inside one can hold error
  // sites.
  for (TSNode statement : statements)
    visitor.visit_top_level_statement(statement);

  // Gathered before the visitor's exports are moved away. A unit record with the same name is
  // dropped before the merge; otherwise the name would keep the unit record's place in the order.
  std::unordered_set<std::string> visitor_names;
  for (const SurfaceExport& e : visitor.exports)
    visitor_names.insert(e.name);
  std::vector<SurfaceExport> all;
  for (SurfaceExport& e : unit_records) {
    if (!visitor_names.contains(e.name)) all.push_back(std::move(e));
  }
  for (::zelvane::ts::ModuleExport& e : collector.exports)
    all.push_back({std::move(e.name), std::move(e.kind), e.line});
  for (SurfaceExport& e : visitor.exports)
    all.push_back(std::move(e));
  surface.exports = upsert_by_name(std::move(all));
  // Caveats of export statements come first, then the visitor's; the two groups are not sorted
  // together by line.
  for (::zelvane::ts::ExportNote& note : collector.notes)
    surface.caveats.push_back({note.line, std::move(note.text)});
  for (LineNote& note : visitor.caveats)
    surface.caveats.push_back(std::move(note));
  surface.star_reexports = std::move(pass.star_reexports);
  surface.gaps = std::move(visitor.gaps);
  surface.error_paths = std::move(visitor.error_paths);
  return surface;
}

}  // namespace zelvane::obligations
