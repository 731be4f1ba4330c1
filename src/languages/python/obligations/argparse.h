// The argparse reader: parsers, subparsers, their options and positionals, `parents=` links and
// the calls whose effect on the command line cannot be followed.
#pragma once

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Reads one call of the file (every call, in document order) for what it does to an argparse
/// parser: records commands and caveats at once and flags in the parser's entry (or at once when
/// the parser is not known).
void read_argparse_parser(PyFileContext& context, TSNode call);

/// Whether the receiver of a method call, resolved to `value`, may be an argparse object.
bool argparse_may_be_parser(PyFileContext& context, TSNode receiver, const PyValue& value);

/// Whether `name` is one of the four parse methods.
bool is_argparse_parse_method(std::string_view name);

/// Turns the parsers' flags, their own and those inherited through `parents=`, into flag items;
/// takes the parser table out of the context.
void emit_argparse_flags(PyFileContext& context);

}  // namespace zelvane::obligations::python
