/*
 * Serves the wire support module's text straight from the embedded templates.
 */
#include "codegen/common/wire_module.h"

#include "base/embedded.h"

namespace zelvane::codegen {

std::string_view wire_support_module() {
  return template_text(Template::kCodegenCommonWireRs);
}

}  // namespace zelvane::codegen
