/*
 * Decides from the Rust type text alone, through `surface::wire_kind_of_rust_type`, whether values
 * have to travel as JSON. Results and parameters are held to different tests, so a type can need
 * JSON in one place and not in the other. Both public functions share `any_json_param` for the
 * parameter side.
 */
#include "languages/ts/glue/needs_json.h"

#include <algorithm>

#include "base/text.h"
#include "surface/type_mapping.h"

namespace zelvane::codegen {
namespace {

bool any_json_param(const model::PortFn& function) {
  return std::any_of(function.params.begin(), function.params.end(), [](const model::PortParam& p) {
    return surface::wire_kind_of_rust_type(p.ty) == 1;
  });
}

}  // namespace

bool fn_needs_json(const model::PortFn& function) {
  bool by_mut =
      std::any_of(function.params.begin(), function.params.end(),
                  [](const model::PortParam& p) { return trim_start(p.ty).starts_with("&mut "); });
  // This comes before the result is looked at: `&mut Vec<f32>` with a `Value` result still answers
  // false.
  if (by_mut) return false;
  return surface::wire_kind_of_rust_type(function.returns) != 0 || any_json_param(function);
}

bool class_needs_json(const model::PortClass& port_class) {
  // The constructor's result is the instance itself (`Self`), which crosses as the native
  // object; another result type is read by its wire class.
  std::string_view own = trim(port_class.constructor.returns);
  if (own != "Self" && own != port_class.rust_name && surface::wire_kind_of_rust_type(own) != 0)
    return true;
  if (any_json_param(port_class.constructor)) return true;
  // Methods have no `&mut` exception here, unlike free functions. A class without methods is
  // decided by its constructor alone.
  return std::any_of(port_class.methods.begin(), port_class.methods.end(),
                     [](const model::PortMethod& m) {
                       return surface::wire_kind_of_rust_type(m.function.returns) != 0 ||
                              any_json_param(m.function);
                     });
}

}  // namespace zelvane::codegen
