#include "bridge/dispatch.h"

#include "bridge/crate_files.h"
#include "bridge/readme.h"

namespace zelvane::bridge {

std::string native_cargo_toml(const model::Manifest& manifest) {
  switch (manifest.language) {
    case Language::Ruby:
      return ruby_cargo_toml(manifest);
    case Language::Java:
    case Language::Kotlin:
      return jvm_cargo_toml(manifest);
    case Language::Go:
      return go_cargo_toml(manifest);
    case Language::Swift:
      return swift_cargo_toml(manifest);
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Php:
    case Language::CSharp:
    case Language::PowerShell:
      break;
  }
  return plain_ffi_cargo_toml(manifest);
}

std::string no_shadow_paragraph(const model::Manifest& manifest) {
  switch (manifest.language) {
    case Language::Php:
      return php_no_shadow_paragraph(manifest);
    case Language::CSharp:
      return csharp_no_shadow_paragraph(manifest);
    case Language::PowerShell:
      return powershell_no_shadow_paragraph(manifest);
    case Language::Swift:
      return swift_no_shadow_paragraph(manifest);
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::Java:
    case Language::Kotlin:
      break;
  }
  return "";
}

}  // namespace zelvane::bridge
