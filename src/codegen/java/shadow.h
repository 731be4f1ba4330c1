// The shadow classes of a JVM unit: `<Simple>Shadow` beside each original class with exported
// static methods, which runs the original, the port or both as the property "zelvane.mode" says,
// returning the original's result and counting and reporting where the port differs.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"
#include "paths/atomic_write.h"

namespace zelvane::codegen {

/// "expected" and the names of the changed parameters, joined with ", ".
std::string shadow_compare_list(std::span<const std::string> mutated);

/// The shadow class files: `shadow/<package path>/<Simple>Shadow.java` with their texts.
paths::CrateFileList java_shadow_source(const model::Manifest& manifest,
                                        std::span<const model::PortFn> functions);

}  // namespace zelvane::codegen
