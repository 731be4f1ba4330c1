/*
 * Hands out two embedded Rust template sources for the Python bindings, each fetched by its path.
 */
#include "codegen/python/support.h"

#include "base/embedded.h"

namespace zelvane::codegen {

std::string_view pyconv_source() {
  return embedded_file("codegen/python/templates/pyconv.rs");
}

std::string_view pynum_source() {
  return embedded_file("codegen/python/templates/pynum.rs");
}

}  // namespace zelvane::codegen
