// The Ruby wrapper of a crate, `ruby/<crate ident>.rb`: the unit's module functions with their
// receivers, names and parameter lists, each calling the crate's magnus extension and delivering
// changed arguments, printed text and errors as the original does.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// "ruby/<crate ident>.rb".
std::string ruby_wrapper_path(const model::Manifest& manifest);

/// The receiver and method of an export: its prototype (else its name) before the first "(",
/// split at the last "."; without a "." the receiver "Object" and the export's name.
std::pair<std::string, std::string> signature_receiver(const model::ExportedFn& function);

/// The prototype's text after its first "(", one final ")" dropped; empty without a prototype
/// or a "(".
std::string signature_params_text(const model::ExportedFn& function);

/// One "module <prefix>; end unless defined?(::<prefix>)" line per "::" prefix of `name`.
std::string ruby_module_prelude(std::string_view name);

/// The `ZelvaneEffects` module text, shared with the shadow module.
std::string_view ruby_effects_source();

/// The whole wrapper file.
std::string ruby_wrapper_source(const model::Manifest& manifest,
                                std::span<const model::PortFn> functions);

}  // namespace zelvane::codegen
