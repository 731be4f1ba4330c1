// Small detectors shared by the language scanners: regex features the Rust `regex` crate lacks,
// whether a text uses regular expressions at all, and Python code that numba, Cython or JAX
// already compile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"

namespace zelvane::risks {

/// True when the pattern needs a backtracking engine: the sticky flag, lookaround, a named or
/// numbered backreference outside a character class.
bool regex_needs_fancy(std::string_view pattern, std::string_view flags);

/// True when the pattern holds a class or boundary escape (\b \B \d \D \s \S \w \W), whose
/// meaning differs between engines.
bool regex_unsupported_escape(std::string_view pattern);

/// True when an `i` flag without `u` or `v` meets an unescaped k, K, s or S, letters Rust's
/// case folding also matches to the Kelvin sign and the long s.
bool regex_ascii_case_fold(std::string_view pattern, std::string_view flags);

/// Whether the text uses regular expressions, by the language's plain substrings.
bool scan_regex_calls(Language language, std::string_view source);

/// The compiler a Python decorator hands its function to: "Cython", "JAX" or "numba"; none for
/// any other decorator.
std::optional<std::string_view> native_extension_note(std::string_view decorator);

/// A Python function defined under a compiling decorator.
struct PortabilitySignal {
  std::string name;
  std::uint32_t line = 0;
  std::string tool;
};

/// The Python functions defined under a numba, Cython or JAX decorator, in source order.
std::vector<PortabilitySignal> portability_signals(std::string_view source);

}  // namespace zelvane::risks
