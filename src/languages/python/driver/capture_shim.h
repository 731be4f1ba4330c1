// The `sitecustomize.py` that captures the calls a Python test suite makes to a unit's exported
// functions: an import hook wraps them when their modules load.
#pragma once

#include <string>

namespace zelvane::harness {

/// The capture module's text, with the value codec the Python driver records with.
std::string python_capture_shim();

}  // namespace zelvane::harness
