// The surface driver: looks at every node of a Python file once, in document order, keeps the
// file's value bindings up to date and hands each construct to the reader that owns it.
#pragma once

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Reads one node of the file (called for every node, in document order), whose parent is
/// `parent` (a null node at the root).
void py_surface_node(PyFileContext& context, TSNode node, TSNode parent, PyKind kind);

/// Reads every node of the file with `py_surface_node`, in document order: the nodes the file's
/// tables recorded, or, before the tables are built, the tree's.
void py_surface_walk(PyFileContext& context);

/// Whether an expression is a string literal beginning with "/", or a set, tuple or list that
/// holds one.
bool py_is_path_literal(const PyFileContext& context, TSNode expr);

/// Whether every base of a class's `superclasses` list is `object` (true for an empty list).
bool py_bases_all_object(const PyFileContext& context, TSNode superclasses);

/// Whether one of a class's bases is a request handler of the standard library's servers.
bool py_is_http_request_handler(const PyFileContext& context, const std::vector<TSNode>& bases);

}  // namespace zelvane::obligations::python
