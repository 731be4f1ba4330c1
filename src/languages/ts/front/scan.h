// The risk scan of one TS/JS file: its imports, host runtimes, lines of code, loops, parse
// errors, the lines of constructs that are risky to port, and the decoded inputs of its exports.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "languages/ts/front/syntax.h"
#include "model/file_risks.h"

namespace zelvane::ts {

/// Scans `text`, parsed with the source kind of `path` (the default kind when the name gives
/// none). A text with syntax errors is scanned from what the parser produced; throws Error when
/// it cannot be parsed at all.
model::FileRisks scan_ts_file(std::string_view path, std::string_view text);

/// `scan_ts_file` over a text already parsed from the file `path`.
model::FileRisks scan_ts_tree(const syntax::SyntaxTree& tree, std::string_view path = {});

/// The host runtime importing `specifier` implies: `node` for Node built-ins and "node:" names,
/// `editor` for "vscode", `ui` for the UI frameworks; none otherwise.
std::optional<model::Runtime> runtime_of_import(std::string_view specifier);

/// Node's built-in modules, by the names an import gives them without the `node:` prefix.
std::span<const std::string_view> node_builtin_modules();

/// The names the module's top-level `var` and `let` declarations bind to plain identifiers.
std::set<std::string, std::less<>> collect_module_mutable_names(TSNode program,
                                                                std::string_view source);

/// The value of an argument that is a plain string literal; none otherwise.
std::optional<std::string> ts_string_literal_text(std::optional<TSNode> argument,
                                                  std::string_view source);

}  // namespace zelvane::ts
