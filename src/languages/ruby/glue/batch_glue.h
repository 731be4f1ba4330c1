// Batch classes of a Ruby unit: a Ruby class per batch in the wrapper file, and the magnus
// class behind it in the extension.
#pragma once

#include <string>
#include <variant>

#include "codegen/common/batch_plan.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Ruby classes appended to the wrapper file, or the refusal; empty without batches.
std::variant<std::string, BatchRefusal> ruby_batch_glue(const model::Manifest& manifest,
                                                        const model::PortScan& scan);

/// The magnus classes and the lines that register them in the extension's `init`.
struct MagnusBatchGlue {
  std::string classes;
  std::string registrations;
};

/// The extension's half of every batch, or the refusal.
std::variant<MagnusBatchGlue, BatchRefusal> magnus_batch_glue(const model::Manifest& manifest,
                                                              const model::PortScan& scan);

}  // namespace zelvane::codegen
