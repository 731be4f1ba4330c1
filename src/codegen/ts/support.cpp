/*
 * Exposes two embedded Rust support templates for JavaScript, selected by template id.
 */
#include "codegen/js/support.h"

#include "base/embedded.h"

namespace zelvane::codegen {

std::string_view js_support_source() {
  return template_text(Template::kCodegenJsJsRs);
}

std::string_view utf16_support_source() {
  return template_text(Template::kCodegenJsUtf16Rs);
}

}  // namespace zelvane::codegen
