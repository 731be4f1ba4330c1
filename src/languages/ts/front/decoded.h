// Decoded-input tracking: which parameters of a module's exported functions reach a decoding
// call (JSON.parse, atob, decodeURIComponent, URLSearchParams, Buffer.from with a binary
// encoding) inside the function, directly or through a local variable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "languages/ts/front/syntax.h"
#include "model/file_risks.h"

namespace zelvane::ts {

/// One exported function of a module, under its exported name.
struct ExportedFunction {
  std::string exported_name;
  bool arrow = false;
  TSNode function{};
};

/// The module's exported functions: exported declarations in statement order, then the
/// entries of local export lists that name a top-level function.
std::vector<ExportedFunction> collect_exported_functions(TSNode program, std::string_view source);

/// Whether `text` names a decoder `track_decoded_inputs` follows: code whose text names none
/// decodes nothing.
bool names_a_decoder(std::string_view text);

/// The decoded inputs of one exported function, at most one per parameter.
std::vector<model::DecodedInput> track_decoded_inputs(
    const ExportedFunction& function, std::string_view source,
    const std::vector<std::uint32_t>& line_starts);

/// The names an expression uses (references only), in walk order, duplicates kept.
std::vector<std::string> collect_names(TSNode expression, std::string_view source);

}  // namespace zelvane::ts
