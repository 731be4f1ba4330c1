/*
 * Turns exported-function records and project listings into line-based text for comparison with
 * golden files. Each record starts with an unindented header line, and its details follow indented
 * by two spaces. Unset optional fields and empty lists add nothing, so a new line in the output
 * means a newly filled field. Records keep the order of the input; nothing is sorted here.
 */
#include "support/exports_dump.h"

#include <fmt/format.h>

namespace zelvane::testing {

std::string dump_functions(std::span<const model::ExportedFn> functions) {
  std::string out;
  for (const model::ExportedFn& f : functions) {
    out += fmt::format("fn {} ({}:{}) -> {}", f.name, f.file, f.line, f.returns);
    if (f.native_return) out += fmt::format(" [{}]", *f.native_return);
    if (f.is_async) out += " async";
    out += "\n";
    if (f.prototype) out += fmt::format("  prototype: {}\n", *f.prototype);
    for (const model::Param& p : f.params) {
      out += fmt::format("  param {}: {}", p.name, p.ts_type);
      if (p.native_type) out += fmt::format(" [{}]", *p.native_type);
      out += "\n";
    }
    if (f.blocker) out += fmt::format("  blocker: {}\n", *f.blocker);
    if (!f.mutates.empty()) out += fmt::format("  mutates: {}\n", fmt::join(f.mutates, ", "));
    if (f.prints) out += "  prints\n";
    if (!f.calls.empty()) out += fmt::format("  calls: {}\n", fmt::join(f.calls, ", "));
  }
  return out;
}

std::string dump_project_sources(const model::ProjectSources& sources) {
  std::string out;
  for (const model::SourcePackage& p : sources.packages) {
    out += fmt::format("package \"{}\" dir=\"{}\" root=\"{}\"\n", p.name, p.dir, p.src_dir);
    if (!p.dependencies.empty())
      out += fmt::format("  deps: {}\n", fmt::join(p.dependencies, ", "));
    if (!p.dev_dependencies.empty())
      out += fmt::format("  test deps: {}\n", fmt::join(p.dev_dependencies, ", "));
  }
  // The kind appears as its enum number, so renumbering the enumerators changes the golden text.
  for (const model::SourceFile& f : sources.files)
    out += fmt::format("file {} package={} kind={}\n", f.path, f.package, static_cast<int>(f.kind));
  return out;
}

}  // namespace zelvane::testing
