// The drop-in classes of a JVM crate: for every class of the original with exported static
// methods, a class of the same package, name and methods whose bodies call the port.
#pragma once

#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"
#include "paths/atomic_write.h"

namespace zelvane::codegen {

/// The `import java.util.<Name>;` lines of the collection names the exports' types use, sorted,
/// then a blank line; empty when they use none.
std::string java_util_imports(std::span<const model::ExportedFn> exports);

/// The exports grouped by their original class, classes in order of first appearance.
struct JavaClassGroup {
  std::string package;
  std::string simple;
  std::vector<const model::ExportedFn*> functions;
};
std::vector<JavaClassGroup> java_class_groups(const model::Manifest& manifest);

/// The path of a class file of `group` under `root` ("<root>/<package path>/<class_name>.java")
/// and the start of its text: the package line and a blank line, none in the default package.
std::pair<std::string, std::string> java_class_file_start(const JavaClassGroup& group,
                                                          std::string_view root,
                                                          std::string_view class_name);

/// The port call of a plain (no effects) method: `call_<fn>` on the direct path, else `invoke`.
std::string java_port_call(const model::Manifest& manifest, const model::ExportedFn& function,
                           const std::set<std::string>& direct);

/// The statements of an effects call, each line after `indent`: the call, the write-back of
/// every changed argument into `targets` (by parameter position), the printing when `print`, the
/// thrown error and the return.
std::string java_effects_body(const model::Manifest& manifest, const model::ExportedFn& function,
                              std::span<const model::PortFn> functions, std::string_view indent);

/// Whether the port function of the export's name changes arguments or prints.
bool java_has_effects(const model::ExportedFn& function, std::span<const model::PortFn> functions);

/// The drop-in class files: `java/<package path>/<Simple>.java` with their texts.
paths::CrateFileList java_wrapper_source(const model::Manifest& manifest,
                                         std::span<const model::PortFn> functions);

}  // namespace zelvane::codegen
