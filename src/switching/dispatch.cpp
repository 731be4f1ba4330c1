#include "switching/dispatch.h"

#include "switching/disable_command.h"
#include "switching/switch_on.h"

namespace zelvane::switching {

std::optional<ModuleProbe> module_probe(const model::Manifest& manifest,
                                        const std::filesystem::path& crate,
                                        const std::vector<std::string>& functions) {
  switch (manifest.language) {
    case Language::Ts:
      return ts_module_probe(crate, functions);
    case Language::Python:
      return python_module_probe(manifest, crate, functions);
    case Language::PowerShell:
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::Java:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::Swift:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> language_enable_refusal(const model::Manifest& manifest,
                                                   const std::filesystem::path& crate_dir,
                                                   std::string_view in_place) {
  switch (manifest.language) {
    case Language::Java:
    case Language::Kotlin:
      return jvm_enable_refusal(in_place, display_name(manifest.language));
    case Language::Php:
      return php_enable_refusal(manifest, crate_dir, in_place);
    case Language::CSharp:
      return csharp_enable_refusal(manifest, crate_dir, in_place);
    case Language::Swift:
      return swift_enable_refusal(manifest, crate_dir, in_place);
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::PowerShell:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> plain_declaration_pattern(Language language, std::string_view escaped) {
  switch (language) {
    case Language::Python:
      return python_declaration_pattern(escaped);
    case Language::PowerShell:
      return powershell_declaration_pattern(escaped);
    case Language::Ts:
      return ts_declaration_pattern(escaped);
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::Java:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::Swift:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> block_body(const model::Manifest& manifest,
                                    const std::filesystem::path& crate,
                                    const std::filesystem::path& folder, const std::string& file,
                                    std::string_view base,
                                    const std::vector<std::string>& functions) {
  switch (manifest.language) {
    case Language::Python:
      return python_block_body(manifest, crate, folder, functions);
    case Language::PowerShell:
      return powershell_block_body(manifest, crate, folder);
    case Language::Ts:
      return ts_block_body(manifest, crate, folder, file, base, functions);
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::Java:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::Swift:
      break;
  }
  return {};
}

size_t block_insertion_offset(Language language, std::string_view base) {
  switch (language) {
    case Language::Python:
      return python_main_guard_offset(base);
    case Language::PowerShell:
      return powershell_insertion_offset(base).value_or(base.size());
    case Language::Ts:
      return ts_insertion_offset(base);
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::Java:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::Swift:
      break;
  }
  return base.size();
}

bool block_switches_function(Language language, std::string_view block,
                             const std::optional<std::string_view>& python_names,
                             std::string_view loader, std::string_view name) {
  switch (language) {
    case Language::Python:
      return python_block_switches(python_names, name);
    case Language::PowerShell:
      return true;
    case Language::Ts:
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::Java:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::Swift:
      return ts_block_switches(block, loader, name);
  }
  return false;
}

ShadowModule shadow_module_of(const model::Manifest& manifest) {
  if (manifest.language == Language::Python) return ShadowModule::Python;
  if (manifest.kind == model::BindingKind::CAbi) return ShadowModule::C;
  switch (manifest.language) {
    case Language::Java:
    case Language::Kotlin:
      return ShadowModule::Java;
    case Language::Go:
      return ShadowModule::Go;
    case Language::Ruby:
      return ShadowModule::Ruby;
    case Language::Php:
      return ShadowModule::Php;
    case Language::CSharp:
      return ShadowModule::CSharp;
    case Language::PowerShell:
      return ShadowModule::PowerShell;
    case Language::Swift:
      return ShadowModule::Swift;
    case Language::Ts:
    case Language::Python:
    case Language::C:
      break;
  }
  return ShadowModule::Ts;
}

}  // namespace zelvane::switching
