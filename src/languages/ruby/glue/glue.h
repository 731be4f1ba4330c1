// The magnus extension glue of a Ruby crate: src/lib.rs with one Ruby module function per port
// function, values converted directly (dynamic ones through the crate's rbconv module), errors
// raised as the Ruby exception they name and panics kept out of Ruby.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The names every Ruby text of a crate shares, derived from its crate name.
struct RubyNames {
  /// The crate name with every "-" written "_" ("text_kit").
  std::string ident;
  /// "ZelvaneNative" and the Pascal-case join of the ident ("ZelvaneNativeTextKit").
  std::string module;
};

RubyNames ruby_names(const model::Manifest& manifest);

/// Whether a port function changes a parameter in place (a `&mut` one, the stdout sink
/// included), so that its native function answers [ret, after, text, failure].
bool is_ruby_effect_function(const model::PortFn& function);

/// Whether the glue takes a parameter of Rust type `ty`, or the strings it holds
/// (`Vec<String>`, `HashMap<String, _>`, ...), as UTF-8 text only, raising a TypeError for a
/// Ruby string in another encoding.
bool ruby_takes_text_only(std::string_view ty);

/// Whether the parameter itself is the text (`String`, `Option<String>`).
bool ruby_takes_text_directly(std::string_view ty);

/// The src/lib.rs text (before the allocator block) for the port's functions.
std::string ruby_rust_glue(const model::Manifest& manifest,
                           std::span<const model::PortFn> functions);

/// The fixed text of src/rbconv.rs.
std::string_view ruby_rbconv_source();

}  // namespace zelvane::codegen
