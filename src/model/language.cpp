#include "model/language.h"

#include <array>

namespace zelvane {
namespace {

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

constexpr std::string_view kHashComments[] = {"#"};
constexpr std::string_view kRubyComments[] = {"#", "=begin"};
constexpr std::string_view kPhpComments[] = {"//", "#", "/*", "* ", "*/"};
constexpr std::string_view kPowerShellComments[] = {"#", "<#"};
constexpr std::string_view kSlashComments[] = {"//", "/*", "* ", "*/"};

}  // namespace

constexpr std::array<LanguageFacts, std::size(kLanguages)> kLanguageFacts = {{
    {
        .language = Language::Ts,
        .name = "ts",
        .display_name = "TypeScript/JavaScript",
        .short_name = "TS",
        .extensions = kTs,
        .program = "node",
        .ecosystem = "npm",
        .bridge = model::BridgeKind::NapiRs,
        .bridge_name = "napi-rs",
        .entry_pattern = R"(^#!.*\bnode\b)",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = true,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::Python,
        .name = "python",
        .display_name = "Python",
        .short_name = "Python",
        .extensions = kPython,
        .program = "",
        .ecosystem = "PyPI",
        .bridge = model::BridgeKind::Pyo3,
        .bridge_name = "PyO3",
        .entry_pattern = R"(if\s+__name__\s*==\s*['"]__main__['"])",
        .comment_starts = kHashComments,
        .hash_comments = true,
        .slash_comments = false,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = true,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = true,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::C,
        .name = "c",
        .display_name = "C",
        .short_name = "C",
        .extensions = kC,
        .program = "cc",
        .ecosystem = "system libraries",
        .bridge = model::BridgeKind::CAbi,
        .bridge_name = "C ABI",
        .entry_pattern = R"(\bint\s+main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::Go,
        .name = "go",
        .display_name = "Go",
        .short_name = "Go",
        .extensions = kGo,
        .program = "go",
        .ecosystem = "Go modules",
        .bridge = model::BridgeKind::Cgo,
        .bridge_name = "cgo",
        .entry_pattern = R"(^func\s+main\s*\(\s*\))",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = true,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::Ruby,
        .name = "ruby",
        .display_name = "Ruby",
        .short_name = "Ruby",
        .extensions = kRuby,
        .program = "ruby",
        .ecosystem = "gems",
        .bridge = model::BridgeKind::Fiddle,
        .bridge_name = "magnus",
        .entry_pattern = R"(^#!.*\bruby\b|\bARGV\b|__FILE__\s*==\s*\$0)",
        .comment_starts = kRubyComments,
        .hash_comments = true,
        .slash_comments = false,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = true,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::Java,
        .name = "java",
        .display_name = "Java",
        .short_name = "Java",
        .extensions = kJava,
        .program = "javac",
        .ecosystem = "Maven",
        .bridge = model::BridgeKind::Jni,
        .bridge_name = "JNI",
        .entry_pattern = R"(public\s+static\s+void\s+main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = true,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = true,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = true,
    },
    {
        .language = Language::Kotlin,
        .name = "kotlin",
        .display_name = "Kotlin",
        .short_name = "Kotlin",
        .extensions = kKotlin,
        .program = "kotlinc",
        .ecosystem = "Maven",
        .bridge = model::BridgeKind::Jni,
        .bridge_name = "JNI",
        .entry_pattern = R"(\bfun\s+main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = true,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = true,
    },
    {
        .language = Language::Php,
        .name = "php",
        .display_name = "PHP",
        .short_name = "PHP",
        .extensions = kPhp,
        .program = "php",
        .ecosystem = "Composer",
        .bridge = model::BridgeKind::PhpFfi,
        .bridge_name = "PHP FFI (C ABI)",
        .entry_pattern = R"(^#!.*\bphp\b|\$argv\b|PHP_SAPI\s*===?\s*['"]cli['"])",
        .comment_starts = kPhpComments,
        .hash_comments = true,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::CSharp,
        .name = "csharp",
        .display_name = "C#",
        .short_name = "C#",
        .extensions = kCSharp,
        .program = "dotnet",
        .ecosystem = "NuGet",
        .bridge = model::BridgeKind::DotnetFfi,
        .bridge_name = "P/Invoke (C ABI)",
        .entry_pattern = R"(\bstatic\s+(?:async\s+)?(?:void|int|Task(?:<int>)?)\s+Main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = false,
        .captures_tests = false,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::PowerShell,
        .name = "powershell",
        .display_name = "PowerShell",
        .short_name = "PowerShell",
        .extensions = kPowerShell,
        .program = "pwsh",
        .ecosystem = "the PowerShell Gallery",
        .bridge = model::BridgeKind::PwshFfi,
        .bridge_name = "PowerShell P/Invoke (C ABI)",
        .entry_pattern = R"((?i)^#!.*\bpwsh\b|\$args\b|^\s*param\s*\()",
        .comment_starts = kPowerShellComments,
        .hash_comments = true,
        .slash_comments = false,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = false,
        .captures_tests = false,
        .crate_key_before_colon = false,
    },
    {
        .language = Language::Swift,
        .name = "swift",
        .display_name = "Swift",
        .short_name = "Swift",
        .extensions = kSwift,
        .program = "swiftc",
        .ecosystem = "Swift packages",
        .bridge = model::BridgeKind::SwiftFfi,
        .bridge_name = "Swift module map (C ABI)",
        .entry_pattern = R"((?m)^\s*@main\b|\bCommandLine\.arguments\b)",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = false,
        .captures_tests = false,
        .crate_key_before_colon = false,
    },
}};

namespace {

// A row out of place would give one language another's facts.
constexpr bool rows_in_value_order() {
  for (std::size_t i = 0; i < kLanguageFacts.size(); ++i) {
    if (kLanguageFacts[i].language != kLanguages[i]) return false;
    if (static_cast<std::size_t>(kLanguages[i]) != i) return false;
  }
  return true;
}
static_assert(rows_in_value_order());

}  // namespace

const LanguageFacts& facts_of(Language language) {
  return kLanguageFacts[static_cast<std::size_t>(language)];
}

std::string_view language_name(Language language) {
  return facts_of(language).name;
}

std::string_view display_name(Language language) {
  return facts_of(language).display_name;
}

std::span<const std::string_view> extensions(Language language) {
  return facts_of(language).extensions;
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
