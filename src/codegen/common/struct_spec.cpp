/*
 * Splits a by-value struct descriptor into its name and its ordered fields, giving up on the whole
 * text as soon as one part does not fit.
 */
#include "codegen/common/struct_spec.h"

#include "base/text.h"

namespace zelvane::codegen {
namespace {

constexpr std::string_view kStructPrefix = "struct:";

}  // namespace

std::optional<StructSpec> parse_struct_type_spec(std::string_view text) {
  if (!text.starts_with(kStructPrefix)) return std::nullopt;
  text.remove_prefix(kStructPrefix.size());
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  StructSpec spec{std::string(text.substr(0, colon)), {}};
  for (std::string_view piece : split_on(text.substr(colon + 1), ',')) {
    piece = trim(piece);
    // The last space divides type from name, so "unsigned int x" gives "unsigned int" and "x".
    std::size_t space = piece.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    spec.fields.push_back(
        {std::string(piece.substr(0, space)), std::string(piece.substr(space + 1))});
  }
  return spec;
}

}  // namespace zelvane::codegen
