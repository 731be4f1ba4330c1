// What one Python source file offers to its importers, read on its syntax tree without running
// it: the public functions, classes, methods, class attributes and module-level names, each with
// a label saying how it was found, the places where that list may be incomplete, the relative
// star re-exports for the scan to follow, and the places where the module fails on purpose.
#pragma once

#include <string_view>

#include "languages/python/obligations/module_surface.h"
#include "languages/python/obligations/tree_nodes.h"
#include "obligations/file_surface.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::python {

/// The public names of the file at repository-relative `path` with text `source`; modules whose
/// first dotted segment is in `local_modules` (or that are relative) belong to the repository.
/// Never fails: a file the parser rejects gives one syntax error and nothing else.
FileSurface python_public_names(std::string_view path, std::string_view source,
                                const LocalModules& local_modules);

/// The same on a file parsed already; with `nodes`, the file's nodes as a first walk over the
/// tree recorded them, gone through instead of walking the tree again.
FileSurface python_public_names(std::string_view path, const syntax::SyntaxTree& tree,
                                const LocalModules& local_modules,
                                const PyTreeNodes* nodes = nullptr);

}  // namespace zelvane::obligations::python
