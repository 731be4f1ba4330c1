/*
 * Gathers the generated pieces of a Java binding into one `BindingEntries`. The text of src/lib.rs
 * grows in a local string, from the JSON bridge through the typed glue and wire calls to any
 * batches, while Java sources and src/wire.rs go straight into the file list. The string is handed
 * over only after the batch step, the last to append to it.
 */
#include "languages/java/glue/bindings.h"

#include <fmt/format.h>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/json_bridge.h"
#include "codegen/common/wire_module.h"
#include "languages/java/glue/batch_glue.h"
#include "languages/java/glue/drop_in.h"
#include "languages/java/glue/jni_glue.h"
#include "languages/java/glue/names.h"
#include "languages/java/glue/native_class.h"
#include "languages/java/glue/wire_calls.h"

namespace zelvane::codegen {

std::span<const JavaSupportFile> java_support_files() {
  // Static storage keeps the returned span valid after the function ends.
  static constexpr JavaSupportFile kFiles[] = {
      {"ZelvaneJson.java", Template::kLanguagesJavaGlueZelvaneJsonJava},
      {"ZelvaneWire.java", Template::kLanguagesJavaGlueZelvaneWireJava},
      {"ZelvaneError.java", Template::kLanguagesJavaGlueZelvaneErrorJava},
  };
  return kFiles;
}

BindingEntries java_binding_entries(const model::Manifest& manifest, const model::PortScan& scan) {
  BindingEntries out;
  const std::span<const model::PortFn> functions = scan.functions;
  std::string lib_rs = json_bridge_dispatcher(manifest, functions);
  lib_rs += jni_call_entry(manifest);
  lib_rs += jni_glue_source(manifest, functions);
  for (const JavaWireCall& call : java_wire_call(manifest, functions))
    lib_rs += call.rust;
  out.files.push_back({"src/wire.rs", std::string(wire_support_module())});
  for (paths::CrateFile& file : java_wrapper_source(manifest, functions))
    out.files.push_back(std::move(file));
  if (!manifest.batches.empty()) {
    // A refused batch does not stop generation: its message, quoted as a Rust string, becomes a
    // `compile_error!`, so building the crate reports it.
    auto glue = jni_batch_glue(manifest, scan);
    if (auto* text = std::get_if<std::string>(&glue))
      lib_rs += *text;
    else
      lib_rs +=
          fmt::format("\ncompile_error!({});\n", debug_quote(std::get<BatchRefusal>(glue).message));
    // A refusal here just adds no classes.
    if (auto files = java_batch_glue(manifest, scan);
        auto* made = std::get_if<paths::CrateFileList>(&files))
      for (paths::CrateFile& file : *made)
        out.files.push_back(std::move(file));
  }
  out.lib_rs = std::move(lib_rs);
  out.files.push_back({fmt::format("java/zelvane/{}.java", java_native_class(manifest)),
                       java_native_class_source(manifest, functions)});
  for (const JavaSupportFile& file : java_support_files())
    out.files.push_back(
        {fmt::format("java/zelvane/{}", file.name), std::string(template_text(file.text))});
  return out;
}

}  // namespace zelvane::codegen
