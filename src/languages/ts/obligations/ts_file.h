// The exports reader of a TS/JS file for the obligations scan: what the file exports (its
// functions, ES-module export statements and CommonJS assignments), the exports it knows exist
// but cannot list, its relative `export * from` targets, the parts it did not read, the places
// that throw, exit with a failure code or reject, and its syntax errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "languages/ts/obligations/named_nodes.h"
#include "model/file_risks.h"
#include "obligations/file_surface.h"
#include "syntax/grammar.h"

namespace zelvane::obligations {

/// The brackets a file may nest before it is refused unread.
inline constexpr std::uint32_t kMaxBracketDepth = 1000;

/// What the TS/JS file `path` (its name decides how it is parsed) with the text `source` offers.
/// A file nesting brackets deeper than `kMaxBracketDepth` is not parsed and gives one gap; the
/// read runs on a stack sized from the text. Never fails on the file: what it cannot read
/// becomes a gap, a caveat or the syntax-error count.
FileSurface ts_file_exports_entry(std::string_view path, std::string_view source);

/// The read itself, on the calling thread's stack.
FileSurface read_ts_module_exports(std::string_view path, std::string_view source);

/// The read of a text already parsed from the file `path`; `nodes`, when given, are the named
/// nodes of `tree` as `ts::ts_named_nodes` lists them.
FileSurface read_ts_module_exports(std::string_view path, const syntax::SyntaxTree& tree,
                                   const ts::TsNamedNodes* nodes = nullptr);

/// What the scan reads of one TS/JS file: its exports and its imports (none when it cannot be
/// parsed), and the tree they were read from (none when the file was not parsed), for the other
/// readers of the file.
struct TsFileReading {
  FileSurface surface;
  std::vector<model::ImportRef> imports;
  std::optional<syntax::SyntaxTree> tree;
  /// The named nodes of `tree`, listed once for all the readers of the file.
  ts::TsNamedNodes nodes;
};

/// `ts_file_exports_entry` and the file's imports from one parse, on the calling thread's stack.
TsFileReading read_ts_file(std::string_view path, std::string_view source);

}  // namespace zelvane::obligations
