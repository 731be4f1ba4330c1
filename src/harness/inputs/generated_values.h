// Generated argument lists for a parameter list, class scenarios for a ported class and values
// of C structs, drawn from the edge-value stock with the caller's draw state.
#pragma once

#include <span>

#include "codegen/common/struct_spec.h"
#include "harness/inputs/edge_values.h"
#include "json/value.h"
#include "model/exported_fn.h"

namespace zelvane::harness {

/// One argument list for `params`: a value per parameter (none for a C length parameter, 0 to
/// 2 for a rest parameter), string arguments sometimes linked to one another, trailing absent
/// arguments sometimes left off. Never fails.
json::Array gen_values_for_param(std::span<const model::Param> params,
                                 std::span<const model::TypeDecl> declarations, DrawState& state);

/// One scenario of `cls`: {"class", "ctor", "calls": [{"method", "args"}, ...]} with 0 calls
/// for a class without methods, else 1 to 12.
json::Object class_scenario(const model::ExportedClass& cls,
                            std::span<const model::TypeDecl> declarations, DrawState& state);

/// One value of a C struct: an object with one key per field, in field order.
json::Object c_struct_value(std::span<const codegen::StructField> fields, DrawState& state);

}  // namespace zelvane::harness
