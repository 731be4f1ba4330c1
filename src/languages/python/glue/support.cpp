/*
 * Looks up the two Rust support modules among the embedded templates and returns their text.
 */
#include "languages/python/glue/support.h"

#include "base/embedded.h"

namespace zelvane::codegen {

std::string_view pyconv_source() {
  return template_text(Template::kLanguagesPythonGluePyconvRs);
}

std::string_view pynum_source() {
  return template_text(Template::kLanguagesPythonGluePynumRs);
}

}  // namespace zelvane::codegen
