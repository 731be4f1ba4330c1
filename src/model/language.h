// The languages a repository can be analysed as, with the facts each carries: its name in JSON
// and on the command line, its display name and its source file extensions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelvane {

/// One byte naming a repository's language; the order matters (dispatch and census ties).
enum class Language : std::uint8_t {
  Ts = 0,
  Python = 1,
  C = 2,
  Go = 3,
  Ruby = 4,
  Java = 5,
  Kotlin = 6,
  Php = 7,
  CSharp = 8,
  PowerShell = 9,
  Swift = 10,
};

/// Every language, in value order.
inline constexpr Language kLanguages[] = {
    Language::Ts,     Language::Python,     Language::C,      Language::Go,
    Language::Ruby,   Language::Java,       Language::Kotlin, Language::Php,
    Language::CSharp, Language::PowerShell, Language::Swift,
};

/// The name used in JSON and on the command line ("ts", "python", ... "swift").
std::string_view language_name(Language language);

/// The name shown to people ("TypeScript/JavaScript", "Python", "C#", ...).
std::string_view display_name(Language language);

/// The source file extensions, without the dot, in table order.
std::span<const std::string_view> extensions(Language language);

/// The first language whose extensions hold `extension` exactly (case-sensitive); none for any
/// other text, the empty text included.
std::optional<Language> language_of_extension(std::string_view extension);

/// The language named exactly `name` (case-sensitive, no aliases); none otherwise.
std::optional<Language> parse_language_name(std::string_view name);

/// The extension of a file name as the language tables compare it: the text after the last dot,
/// none when there is no dot or the only dot is the first character.
std::optional<std::string_view> file_extension(std::string_view file_name);

/// Whether the extension of `file_name` (as `file_extension` takes it) is one of `language`'s.
bool has_extension_of(Language language, std::string_view file_name);

}  // namespace zelvane
