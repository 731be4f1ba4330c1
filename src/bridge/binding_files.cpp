#include "bridge/binding_files.h"

#include <utility>

#include "base/embedded.h"
#include "base/error.h"
#include "bridge/crate_files.h"
#include "codegen/dispatch.h"

namespace zelvane::bridge {
namespace {

// Whether the crate's glue reaches the port through the binary wire module.
bool uses_wire(Language language) {
  return facts_of(language).binary_wire;
}

std::string with_wire_module(std::string lib_rs) {
  constexpr std::string_view kPort = "pub mod port;";
  const size_t at = lib_rs.find(kPort);
  if (at != std::string::npos) lib_rs.insert(at + kPort.size(), "\npub mod wire;");
  return lib_rs;
}

}  // namespace

LanguageBindings write_language_bindings(const model::Manifest& manifest,
                                         const model::PortScan& scan) {
  return assemble_language_bindings(manifest, codegen::language_binding_entries(manifest, scan));
}

LanguageBindings assemble_language_bindings(const model::Manifest& manifest,
                                            codegen::BindingEntries generated) {
  LanguageBindings out;
  if (generated.lib_rs) {
    std::string lib_rs = std::move(*generated.lib_rs);
    if (uses_wire(manifest.language)) lib_rs = with_wire_module(std::move(lib_rs));
    out.files.push_back({"src/lib.rs", allocator_block(lib_rs, manifest)});
  }
  // The fixed files that belong to the language, before its wrappers. The binary wire module of
  // Go and JVM crates, Ruby's value conversions and the JVM support classes come with those
  // languages' generators, which call into them.
  if (manifest.language == Language::Ruby)
    out.files.push_back({"build.rs", std::string(dynamic_lookup_build_script())});
  for (paths::CrateFile& file : generated.files)
    out.files.push_back(std::move(file));
  out.notes = std::move(generated.notes);
  return out;
}

std::string_view dynamic_lookup_build_script() {
  return template_text(Template::kBridgeBuildDynamicLookupRs);
}

}  // namespace zelvane::bridge
