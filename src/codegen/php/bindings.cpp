/*
 * Answers with the shared "not generated" entries, naming the manifest's language and leaving the
 * scan unread.
 */
#include "codegen/php/bindings.h"

namespace zelvane::codegen {

BindingEntries php_binding_entries(const model::Manifest& manifest,
                                   const model::PortScan& /*scan*/) {
  return bindings_not_generated(display_name(manifest.language));
}

}  // namespace zelvane::codegen
