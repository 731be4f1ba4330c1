#include "bridge/binding_files.h"

#include <utility>

#include "base/embedded.h"
#include "base/error.h"
#include "bridge/crate_files.h"
#include "codegen/csharp/bindings.h"
#include "codegen/go/bindings.h"
#include "codegen/java/bindings.h"
#include "codegen/php/bindings.h"
#include "codegen/powershell/bindings.h"
#include "codegen/ruby/bindings.h"
#include "codegen/swift/bindings.h"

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
  codegen::BindingEntries generated;
  switch (manifest.language) {
    case Language::Ts:
    case Language::Python:
    case Language::C:
      bail("no wrapper generator for {}", display_name(manifest.language));
    case Language::Go:
      generated = codegen::go_binding_entries(manifest, scan);
      break;
    case Language::Java:
    case Language::Kotlin:
      generated = codegen::java_binding_entries(manifest, scan);
      break;
    case Language::Ruby:
      generated = codegen::ruby_binding_entries(manifest, scan);
      break;
    case Language::Php:
      generated = codegen::php_binding_entries(manifest, scan);
      break;
    case Language::CSharp:
      generated = codegen::csharp_binding_entries(manifest, scan);
      break;
    case Language::PowerShell:
      generated = codegen::powershell_binding_entries(manifest, scan);
      break;
    case Language::Swift:
      generated = codegen::swift_binding_entries(manifest, scan);
      break;
  }
  return assemble_language_bindings(manifest, std::move(generated));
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
  return embedded_file("bridge/templates/build-dynamic-lookup.rs");
}

}  // namespace zelvane::bridge
