#include "model/language.h"

#include <array>

namespace zelvane {
namespace {

struct Facts {
  std::string_view name;
  std::string_view display;
  std::span<const std::string_view> extensions;
};

constexpr std::string_view kTs[] = {"ts",  "mts", "cts", "js",     "mjs",  "cjs",
                                    "tsx", "jsx", "vue", "svelte", "astro"};
constexpr std::string_view kPython[] = {"py"};
constexpr std::string_view kC[] = {"c", "h"};
constexpr std::string_view kGo[] = {"go"};
constexpr std::string_view kRuby[] = {"rb"};
constexpr std::string_view kJava[] = {"java"};
constexpr std::string_view kKotlin[] = {"kt"};
constexpr std::string_view kPhp[] = {"php"};
constexpr std::string_view kCSharp[] = {"cs"};
constexpr std::string_view kPowerShell[] = {"ps1", "psm1"};
constexpr std::string_view kSwift[] = {"swift"};

constexpr std::array<Facts, 11> kFacts = {{
    {"ts", "TypeScript/JavaScript", kTs},
    {"python", "Python", kPython},
    {"c", "C", kC},
    {"go", "Go", kGo},
    {"ruby", "Ruby", kRuby},
    {"java", "Java", kJava},
    {"kotlin", "Kotlin", kKotlin},
    {"php", "PHP", kPhp},
    {"csharp", "C#", kCSharp},
    {"powershell", "PowerShell", kPowerShell},
    {"swift", "Swift", kSwift},
}};

const Facts& facts(Language language) {
  return kFacts[static_cast<std::size_t>(language)];
}

}  // namespace

std::string_view language_name(Language language) {
  return facts(language).name;
}

std::string_view display_name(Language language) {
  return facts(language).display;
}

std::span<const std::string_view> extensions(Language language) {
  return facts(language).extensions;
}

std::optional<Language> language_of_extension(std::string_view extension) {
  for (Language language : kLanguages) {
    for (std::string_view known : extensions(language)) {
      if (known == extension) return language;
    }
  }
  return std::nullopt;
}

std::optional<Language> parse_language_name(std::string_view name) {
  for (Language language : kLanguages) {
    if (language_name(language) == name) return language;
  }
  return std::nullopt;
}

std::optional<std::string_view> file_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

bool has_extension_of(Language language, std::string_view file_name) {
  std::optional<std::string_view> extension = file_extension(file_name);
  if (!extension) return false;
  for (std::string_view known : extensions(language)) {
    if (known == *extension) return true;
  }
  return false;
}

}  // namespace zelvane
