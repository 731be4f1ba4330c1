// The per-file reader of TypeScript and JavaScript sources for the obligations scan: the
// commands, flags and positionals declared through commander, yargs and node's `parseArgs`, the
// environment variables read, and a caveat for every place where such a list cannot be complete.
#pragma once

#include <string_view>

#include "languages/ts/obligations/named_nodes.h"
#include "obligations/facts.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts::cli {

/// What one TS/JS file (`path` relative to the repository) offers on its command line and in its
/// environment. The source type follows the file name (TypeScript for a name the parser does not
/// know). Never fails: what cannot be read becomes a caveat or is left out. Keeps nothing between
/// calls; callers run it on a stack that grows with the text (see `big_stack.h`).
FactsReading scan_cli_and_routes(std::string_view path, std::string_view source);

/// The grammar `scan_cli_and_routes` parses the file `path` with.
syntax::Grammar scan_grammar(std::string_view path);

/// The same over a tree parsed from the file's text with `scan_grammar(path)`.
FactsReading scan_cli_and_routes(std::string_view path, const syntax::SyntaxTree& tree);

/// The same with the named nodes of the tree, listed by `ts_named_nodes`.
FactsReading scan_cli_and_routes(std::string_view path, const syntax::SyntaxTree& tree,
                                 const TsNamedNodes& nodes);

}  // namespace zelvane::obligations::ts::cli
