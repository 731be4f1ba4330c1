// The per-file Python reader of the obligations scan: parses one file, fills its context in a
// fixed order of passes, lets every reader of commands, flags, routes and environment reads look
// at it, and hands back what they found.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "languages/python/obligations/tree_nodes.h"
#include "model/file_risks.h"
#include "obligations/facts.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::python {

/// The commands, flags, routes and environment reads of one Python file (`path` relative to the
/// repository, "/"-separated), the places the readers could not enumerate, the imported outside
/// modules no reader knows, and the detectors that recognised something. A text that cannot be
/// parsed gives an empty reading. Never fails; keeps nothing between calls.
FactsReading scan_python_facts(std::string_view path, std::string_view source);

/// The same over a tree already parsed from the file's text. With `imports`, appends to it the
/// file's imports as `front_end::python_scan_imports` lists them, read in the same walk; with
/// `nodes`, hands over the file's nodes as that walk recorded them, in the memory `nodes` held
/// before where it is large enough.
FactsReading scan_python_facts(std::string_view path, const syntax::SyntaxTree& tree,
                               std::vector<model::ImportRef>* imports = nullptr,
                               PyTreeNodes* nodes = nullptr);

/// Whether an imported top-level module is one that no table of the readers knows: neither the
/// standard library, the frameworks the readers follow, the common libraries, nor `extra`.
bool python_known_import(std::string_view module,
                         std::initializer_list<std::span<const std::string_view>> extra);

}  // namespace zelvane::obligations::python
