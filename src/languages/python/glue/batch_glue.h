// The PyO3 classes of a unit's batches: each holds its items in Rust and maps the port function
// over them on all cores without the interpreter lock.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

struct PyBatchGlue {
  std::string text;
  /// The class names, in manifest order, for the module's registration lines.
  std::vector<std::string> classes;
};

/// The classes of every batch, or the first refusal of a batch entry.
std::variant<PyBatchGlue, std::string> pyo3_batch_glue(const model::Manifest& manifest,
                                                       const model::PortScan& scan);

}  // namespace zelvane::codegen
