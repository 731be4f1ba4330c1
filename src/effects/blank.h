// Blanking of string literals and comments per language, so that text searches for calls never
// match inside them, and the token-boundary rule every such search applies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/language.h"

namespace zelvane::effects {

/// `text` with the contents of its comments and string literals overwritten (ASCII by spaces,
/// other bytes by "?"), line feeds, quotes and interpolated code kept: same length, same lines.
std::string blank_strings_and_comments(Language language, std::string_view text);

/// Whether a match of `pattern` at byte `position` of `text` starts a token.
bool at_token_start(std::string_view text, std::size_t position, std::string_view pattern);

/// True for letters and digits (ASCII or Unicode), "_" and "$".
bool is_word_char(char32_t c);

/// The character that ends right before byte `position` of UTF-8 `text`; 0 at the start.
char32_t char_before(std::string_view text, std::size_t position);

/// The character that starts at byte `position` of UTF-8 `text`; 0 at the end.
char32_t char_at(std::string_view text, std::size_t position);

}  // namespace zelvane::effects
