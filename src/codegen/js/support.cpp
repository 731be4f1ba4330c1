/*
 * Gives access to two Rust support sources embedded in the program, returned as views of their
 * text.
 */
#include "codegen/js/support.h"

#include "base/embedded.h"

namespace zelvane::codegen {

std::string_view js_support_source() {
  return embedded_file("codegen/js/templates/js.rs");
}

std::string_view utf16_support_source() {
  return embedded_file("codegen/js/templates/utf16.rs");
}

}  // namespace zelvane::codegen
