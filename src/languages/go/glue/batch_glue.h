// Batch classes of a Go unit: the Go type the original's callers use (`New...`, `Run`, `Rank`,
// `Close`), its C declarations, and the exported Rust functions behind them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "codegen/common/batch_plan.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// One other parameter of a batched Go function, under the names the glue gives it: the
/// original's and the port's, each renamed where it would hide a name the glue uses on its side.
struct GoBatchParam {
  std::string name;       // the Go parameter's name
  std::string rust_name;  // the port parameter's name, as the exported Rust function takes it
  std::string go_type;
  std::string c_type;  // "int64_t", "double", "bool" or "string"
  std::string rust_type;
};

/// A manifest batch checked against the Go signature.
struct GoBatch {
  BatchPlan plan;
  std::vector<GoBatchParam> others;
  const model::ExportedFn* export_fn = nullptr;
  std::string item_go;
  std::string item_c;
  std::string result_go;
  std::string result_c;
  bool has_error = false;
};

/// The batches in manifest order, or the message refusing the first that cannot be one.
std::variant<std::vector<GoBatch>, BatchRefusal> go_batch_plans(const model::Manifest& manifest,
                                                                const model::PortScan& scan);

/// The Go types and their helpers, appended to the wrapper package; empty without batches.
std::variant<std::string, BatchRefusal> go_batch_glue(const model::Manifest& manifest,
                                                      const model::PortScan& scan);

/// The C declarations of the batch functions for the cgo preamble; empty without batches or
/// when a batch is refused.
std::string c_batch_header(const model::Manifest& manifest, const model::PortScan& scan);

/// The exported Rust functions, appended to src/lib.rs; empty without batches.
std::variant<std::string, BatchRefusal> cgo_batch_glue(const model::Manifest& manifest,
                                                       const model::PortScan& scan);

}  // namespace zelvane::codegen
