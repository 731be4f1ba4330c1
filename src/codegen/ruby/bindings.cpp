#include "codegen/ruby/bindings.h"

namespace zelvane::codegen {

BindingEntries ruby_binding_entries(const model::Manifest& manifest,
                                    const model::PortScan& /*scan*/) {
  return bindings_not_generated(display_name(manifest.language));
}

}  // namespace zelvane::codegen
