/*
 * Answers a request for Swift bindings with the not-generated result for the manifest's language,
 * and derives the wrapper's path from the crate name.
 */
#include "codegen/swift/bindings.h"

#include <fmt/format.h>

#include "base/names.h"

namespace zelvane::codegen {

BindingEntries swift_binding_entries(const model::Manifest& manifest,
                                     const model::PortScan& /*scan*/) {
  return bindings_not_generated(display_name(manifest.language));
}

std::string swift_wrapper_path(const model::Manifest& manifest) {
  return fmt::format("swift/{}.swift", pascal_case(manifest.crate_name));
}

}  // namespace zelvane::codegen
