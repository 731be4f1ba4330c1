/*
 * Hands out two embedded Rust modules as their template text, with no placeholders filled in.
 */
#include "codegen/common/js_support.h"

#include "base/embedded.h"

namespace zelvane::codegen {

std::string_view js_support_source() {
  return template_text(Template::kLanguagesTsGlueJsRs);
}

std::string_view utf16_support_source() {
  return template_text(Template::kLanguagesTsGlueUtf16Rs);
}

}  // namespace zelvane::codegen
