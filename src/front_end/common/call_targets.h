// The call targets of a function body in the grammars whose calls are `call_expression` nodes
// with the callee as first child (Swift, Kotlin).
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

namespace zelvane::front_end {

/// Appends to `targets` each call target of `node`'s subtree ("print", "self.save"), once, in
/// order of first appearance; callees that are not dotted names are left out.
void collect_call_targets(TSNode node, std::string_view source, std::vector<std::string>& targets);

}  // namespace zelvane::front_end
