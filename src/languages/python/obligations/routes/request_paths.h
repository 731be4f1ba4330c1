// Request paths matched by hand: a web program without a routing framework that tests the raw
// request path (`self.path`, `environ['PATH_INFO']`, `scope['path']`) dispatches on routes that
// cannot be enumerated.
#pragma once

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Whether the expression, or one inside it, is the raw request path (at most 400 nodes looked
/// at).
bool py_refers_to_request_path(const PyFileContext& context, TSNode node);
/// The route caveat "the path is matched by hand", once per function.
void py_matched_by_hand_note(PyFileContext& context, TSNode node);
/// Assignments that copy the request path into a name, `match` statements on it and comparisons
/// of it with a path literal.
void py_check_request_path_node(PyFileContext& context, TSNode node, PyKind kind);
/// A string or regular-expression test of the request path written as a call.
void py_check_hand_matched_call(PyFileContext& context, TSNode call);

}  // namespace zelvane::obligations::python
