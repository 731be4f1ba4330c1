#include "lang/lang.h"

#include <fmt/format.h>

#include "base/error.h"
#include "effects/time_env.h"
#include "lang/c/front_end.h"
#include "lang/csharp/front_end.h"
#include "lang/go/front_end.h"
#include "lang/java/front_end.h"
#include "lang/swift/front_end.h"
#include "lang/ts/sources.h"

namespace zelvane::lang {

bool analysis_available(Language language) {
  switch (language) {
    case Language::Python:
    case Language::Ruby:
    case Language::PowerShell:
    case Language::Go:
    case Language::Swift:
    case Language::Kotlin:
    case Language::Php:
    case Language::C:
    case Language::CSharp:
    case Language::Java:
    case Language::Ts:
      return true;
  }
  return false;
}

std::string analysis_unavailable_message(Language language) {
  return fmt::format("analysis of {} repositories is not available in this build yet",
                     display_name(language));
}

model::ImportKind classify_import(Language language, std::string_view importer,
                                  std::string_view specifier, const model::FileTable& files,
                                  const model::ProjectSources& sources,
                                  std::optional<PythonImportContext>& python_context) {
  switch (language) {
    case Language::Python:
      if (!python_context) python_context = python_import_context(files, sources);
      return python_import_kind(importer, specifier, files, *python_context);
    case Language::Ruby:
      return ruby_import_kind(importer, specifier, files, sources);
    case Language::PowerShell:
      return powershell_import_kind(importer, specifier, files);
    case Language::Go:
      return go_import_kind(specifier, files, sources.packages);
    case Language::Swift:
      return swift_import_kind(specifier, files, sources.packages);
    case Language::Kotlin:
      return kotlin_import_kind(specifier, files, sources);
    case Language::Php:
      return php_import_kind(importer, specifier, files, sources);
    case Language::C:
      return c_import_kind(importer, specifier, files);
    case Language::CSharp:
      return csharp_import_kind(specifier, files, sources.packages);
    case Language::Java:
      return java_import_kind(specifier, files, sources.packages);
    case Language::Ts:
      return model::ImportUnknown{};
  }
  return model::ImportUnknown{};
}

namespace {

model::FileRisks scan_language_risks(Language language, std::string_view text) {
  switch (language) {
    case Language::Python:
      return python_scan_file(text);
    case Language::Ruby:
      return ruby_scan_file(text);
    case Language::PowerShell:
      return powershell_scan_file(text);
    case Language::Go:
      return go_scan_file(text);
    case Language::Swift:
      return swift_scan_file(text);
    case Language::Kotlin:
      return kotlin_scan_file(text);
    case Language::Php:
      return php_scan_file(text);
    case Language::C:
      return c_scan_file(text);
    case Language::CSharp:
      return csharp_scan_file(text);
    case Language::Java:
      return java_scan_file(text);
    case Language::Ts:
      return {};
  }
  return {};
}

}  // namespace

model::FileRisks scan_file_risks(Language language, std::string_view text) {
  model::FileRisks risks = scan_language_risks(language, text);
  effects::scan_time_env_reads(language, text, risks);
  return risks;
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_unit_functions(
    Language language, std::string_view path, std::string_view text) {
  switch (language) {
    case Language::Python:
      return python_list_functions(path, text);
    case Language::Ruby:
      return {ruby_list_functions(path, text), {}};
    case Language::PowerShell:
      return {powershell_list_functions(path, text), {}};
    case Language::Go:
      return {go_list_functions(path, text), {}};
    case Language::Swift:
      return {swift_list_functions(path, text), {}};
    case Language::Kotlin:
      return {kotlin_list_functions(path, text), {}};
    case Language::Php:
      return {php_list_functions(path, text), {}};
    case Language::C:
      return {c_list_functions(path, text), {}};
    case Language::CSharp:
      return {csharp_list_functions(path, text), {}};
    case Language::Java:
      return {java_list_functions(path, text), {}};
    case Language::Ts:
      return {};
  }
  return {};
}

model::ProjectSources list_project_sources(Language language, const std::filesystem::path& root) {
  switch (language) {
    case Language::Python:
      return python_list_sources(root);
    case Language::Ruby:
      return ruby_list_sources(root);
    case Language::PowerShell:
      return powershell_list_sources(root);
    case Language::Go:
      return go_list_sources(root);
    case Language::Swift:
      return swift_list_sources(root);
    case Language::Kotlin:
      return kotlin_list_sources(root);
    case Language::Php:
      return php_list_sources(root);
    case Language::C:
      return c_list_sources(root);
    case Language::CSharp:
      return csharp_list_sources(root);
    case Language::Java:
      return java_list_sources(root);
    case Language::Ts:
      return ts::list_ts_sources(root);
  }
  throw Error(analysis_unavailable_message(language));
}

std::optional<crates::CrateMatch> dependency_crate_entry(Language language, std::string_view name) {
  switch (language) {
    case Language::Ts:
      return crates::lookup_crate_entry("ts", name);
    case Language::Python:
      return crates::lookup_crate_entry("python", name);
    case Language::C:
      return crates::lookup_crate_entry("c", name);
    case Language::Go:
      return crates::lookup_crate_entry("go", name);
    case Language::Ruby:
      return crates::lookup_crate_entry("ruby", name);
    case Language::Java:
      return crates::lookup_crate_entry("java", name.substr(0, name.find(':')));
    case Language::Kotlin:
      return crates::lookup_crate_entry("kotlin", name.substr(0, name.find(':')));
    case Language::Php:
      return crates::lookup_crate_entry("php", name);
    case Language::CSharp:
      return crates::lookup_crate_entry("csharp", name);
    case Language::PowerShell:
      return crates::lookup_crate_entry("powershell", name);
    case Language::Swift:
      return crates::lookup_crate_entry("swift", name);
  }
  return std::nullopt;
}

}  // namespace zelvane::lang
