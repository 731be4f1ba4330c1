// The `sitecustomize.py` that captures the calls a Python test suite makes to a unit's exported
// functions: an import hook wraps them when their modules load.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::harness {

/// The capture module's text, its value codec taken from the Python driver's text.
std::string python_capture_shim();

/// The capture module's text with the value codec cut from `driver_text` (from `def enc(` up to
/// the line starting `def dec(`), or an identity `enc` when either line is missing.
std::string python_capture_shim(std::string_view driver_text);

/// The driver's value encoder `enc` with `enc_str`, `standard_value` and what they need: the text
/// from `def enc(` up to the line that starts `def dec(`; a stand-in that returns values unchanged
/// when `driver_text` lacks either.
std::string_view python_value_codec(std::string_view driver_text);

}  // namespace zelvane::harness
