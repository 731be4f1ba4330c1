/*
 * Turns one TS/JS text into a `FileRisks` with a single walk of its syntax tree. `scan_ts_file`
 * parses and hands over to `scan_ts_tree`, which takes its counts from the root and the text, then
 * lets the visitor write its findings into the same result while the walk keeps the chain of nodes
 * above each visit. Runtimes come last, because they are derived from the imports gathered by
 * then. The name tables and small readers above the scan answer questions about import specifiers,
 * top-level bindings and string arguments.
 */
#include "languages/ts/front/scan.h"

#include <algorithm>
#include <vector>

#include "languages/ts/front/decoded.h"
#include "languages/ts/front/risk_visitor.h"

namespace zelvane::ts {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

// Matched against the part of a specifier before its first slash, so an entry must hold no slash:
// `fs` already covers `fs/promises`.
constexpr std::string_view kNodeBuiltins[] = {"assert",
                                              "async_hooks",
                                              "buffer",
                                              "child_process",
                                              "cluster",
                                              "console",
                                              "constants",
                                              "crypto",
                                              "dgram",
                                              "diagnostics_channel",
                                              "dns",
                                              "domain",
                                              "events",
                                              "fs",
                                              "http",
                                              "http2",
                                              "https",
                                              "inspector",
                                              "module",
                                              "net",
                                              "os",
                                              "path",
                                              "perf_hooks",
                                              "process",
                                              "punycode",
                                              "querystring",
                                              "readline",
                                              "repl",
                                              "stream",
                                              "string_decoder",
                                              "sys",
                                              "timers",
                                              "tls",
                                              "trace_events",
                                              "tty",
                                              "url",
                                              "util",
                                              "v8",
                                              "vm",
                                              "wasi",
                                              "worker_threads",
                                              "zlib"};

// Matched against the whole specifier, unlike the Node names: a subpath such as
// `react/jsx-runtime` needs an entry of its own to count.
constexpr std::string_view kUiModules[] = {"vue",       "nuxt",      "#app",     "react",
                                           "preact",    "svelte",    "solid-js", "#imports",
                                           "react-dom", "vue-router"};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const std::string_view> node_builtin_modules() {
  return kNodeBuiltins;
}

// The checks run from the prefix to the tables, and the first match decides. A specifier without a
// slash is its own first segment, since `substr` with `npos` takes everything.
std::optional<model::Runtime> runtime_of_import(std::string_view specifier) {
  std::string_view first = specifier.substr(0, specifier.find('/'));
  // The prefix alone decides, so `node:test` is Node although `test` is not in the table.
  if (specifier.size() > 4 && specifier.starts_with("node:")) return model::Runtime::Node;
  // `path/posix` is cut to `path` and matches; `./fs` is cut to `.` and does not, so a relative
  // file named like a built-in stays out.
  if (listed(kNodeBuiltins, first)) return model::Runtime::Node;
  if (specifier == "vscode") return model::Runtime::Editor;
  if (listed(kUiModules, specifier)) return model::Runtime::Ui;
  return std::nullopt;
}

// Looks at the direct statements of the program, so a `let` inside a function is not gathered. The
// names are copied out of `source`, and the transparent comparator lets a caller look one up by
// `string_view` without building a string.
std::set<std::string, std::less<>> collect_module_mutable_names(TSNode program,
                                                                std::string_view source) {
  std::set<std::string, std::less<>> names;
  for (TSNode statement : code_children(program)) {
    TSNode declaration = statement;
    // `export let x = 0` wraps its declaration in an export statement, so it is unwrapped first; a
    // form without one, such as `export { x }`, binds nothing new and is skipped.
    if (node_kind(statement) == "export_statement") {
      std::optional<TSNode> inner = child_by_field(statement, "declaration");
      if (!inner) continue;
      declaration = *inner;
    }
    std::string_view kind = node_kind(declaration);
    // The grammar gives `var` a node kind of its own but shares `lexical_declaration` between
    // `let` and `const`, so the keyword has to be read to leave `const` out.
    bool mutable_kind =
        kind == "variable_declaration" ||
        (kind == "lexical_declaration" && field_token(declaration, "kind") == "let");
    if (!mutable_kind) continue;
    for (TSNode declarator : code_children(declaration)) {
      std::optional<TSNode> name = child_by_field(declarator, "name");
      // A destructuring pattern is not an identifier: `let a = 1, { b } = o` yields `a` and leaves
      // `b` out.
      if (name && node_kind(*name) == "identifier") names.emplace(node_text(*name, source));
    }
  }
  return names;
}

// Takes an optional so that a call's missing argument can be passed straight in and comes back as
// none.
std::optional<std::string> ts_string_literal_text(std::optional<TSNode> argument,
                                                  std::string_view source) {
  if (!argument) return std::nullopt;
  return string_value(*argument, source);
}

// The parsed tree is a temporary that lives until `scan_ts_tree` returns, which is long enough for
// the views taken from it there.
model::FileRisks scan_ts_file(std::string_view path, std::string_view text) {
  return scan_ts_tree(syntax::parse_source(ts_grammar(path), std::string(text)), path);
}

// `path` is consulted just for whether JSX is an error here; the tree's grammar was chosen before.
model::FileRisks scan_ts_tree(const syntax::SyntaxTree& parsed, std::string_view path) {
  std::string_view source = parsed.source();
  TSNode program = parsed.root();
  ModuleMutableNames mutable_names(program, source);
  std::vector<std::uint32_t> line_starts = line_starts_of(source);

  // The error count is assigned before the walk because the visitor adds to it; assigning
  // afterwards would drop the JSX errors.
  model::FileRisks out;
  // Counted as `count_ts_syntax_errors` does, the JSX expressions during the walk below.
  out.parse_errors = syntax::count_syntax_errors(program);
  out.loc = syntax::count_code_lines(source, syntax::kSlashCommentMarkers);
  // Holds references to `line_starts`, `mutable_names` and `out`, so those locals must exist
  // before it and outlast the walk.
  JsApiUseVisitor visitor{source, line_starts, mutable_names, out, jsx_is_syntax_error(path)};
  // One walk of the whole program into every node, so every visit sees the nodes above it (the
  // anonymous nodes with children among them, as `walk_named` passes through them); the program
  // itself and its top-level comments are not visited.
  std::vector<TSNode> ancestors{program};
  // Relies on parents being entered before their children. At depth 1 the resize leaves just the
  // program; entering a child at depth 2 then keeps the program and its parent, and the next node
  // at depth 1 drops that whole branch again.
  auto visit_entered = [&](TSNode node, std::uint32_t depth, bool named, TSSymbol symbol) {
    ancestors.resize(depth);
    if (named && !(depth == 1 && node_kind(node) == "comment"))
      visitor.visit(node, symbol, syntax::Ancestors(ancestors));
    // Pushed after the visit, so a node is not listed among its own ancestors, and pushed for
    // unnamed nodes too, so the vector's length keeps matching the depth.
    ancestors.push_back(node);
  };
  syntax::for_each_entered(program, visit_entered);
  // A plain text test that spares most of the decoder work when no decoder name occurs. A name
  // inside a comment passes as well, which costs time but adds no finding by itself.
  if (names_a_decoder(source)) {
    for (const ExportedFunction& function : collect_exported_functions(program, source)) {
      std::vector<model::DecodedInput> inputs = track_decoded_inputs(function, source, line_starts);
      std::move(inputs.begin(), inputs.end(), std::back_inserter(out.decoded_inputs));
    }
  }
  // Type-only imports count here like the others, as the flag is not consulted.
  for (const model::ImportRef& import : out.imports) {
    if (std::optional<model::Runtime> runtime = runtime_of_import(import.specifier))
      out.runtimes.insert(*runtime);
  }
  return out;
}

}  // namespace zelvane::ts
