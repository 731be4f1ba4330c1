// The Ruby shadow module of a unit: required after the original files, it prepends to each
// receiver a method that runs the original, the port or both (ZELVANE_MODE) and reports where
// they differ.
#pragma once

#include <string>
#include <string_view>

#include "model/manifest.h"

namespace zelvane::codegen {

/// The `ZelvaneCodec` module text, shared with the Ruby driver.
std::string_view ruby_codec_source();

/// The shadow text; `require_path` is the extension's path relative to the shadow file's folder.
std::string ruby_shadow_source(const model::Manifest& manifest, std::string_view require_path);

}  // namespace zelvane::codegen
