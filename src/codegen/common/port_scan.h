// Reading a unit crate's `src/port.rs` back into a `PortScan`, and the questions the binding
// generators ask of a scan.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The public functions, ported classes, struct names, batch index types and JSON flag of a
/// `src/port.rs` text. Never fails: text it cannot read is passed over.
model::PortScan scan_port_source(std::string_view text);

/// Gives each scanned function whose name matches no export the name of the first export whose
/// Rust name equals its own.
void match_port_names(const model::Manifest& manifest, std::vector<model::PortFn>& functions);

/// The parameters of `export_fn` that the port changes in place, each with its ordinal among them.
std::vector<std::pair<size_t, model::Param>> in_place_params(
    const model::ExportedFn& export_fn, std::span<const model::PortFn> functions);

/// A function of the port that is still only a placeholder, and the message its placeholder
/// gives (the text of its string literal as written; empty when it has none).
struct StubbedFunction {
  std::string name;  // the source name
  std::string message;
};

/// The unit's functions whose port in the `src/port.rs` text is still only a placeholder
/// (`unimplemented!(...)` or `todo!(...)` as its whole body), in file order. Never fails: text it
/// cannot read is passed over.
std::vector<StubbedFunction> stubbed_port_functions(const model::Manifest& manifest,
                                                    std::string_view text);

/// Their source names.
std::vector<std::string> stubbed_functions(const model::Manifest& manifest, std::string_view text);

/// Whether a function, constructor or method of the scan goes through the JSON path.
bool port_needs_json(const model::PortScan& scan);

/// (arity word, name) of every string-typed parameter of the scan's functions, constructors and
/// methods, stdout sinks left out.
std::vector<std::pair<std::string, std::string>> port_string_params(const model::PortScan& scan);

/// "one" for `String`, "list" for `Vec<String>`, "optional" for `Option<String>`, white space
/// ignored; none for any other type.
std::optional<std::string_view> param_arity_word(std::string_view type_text);

/// A port parameter as the bindings pass it: `by_mut` when its type began with "&mut ", which is
/// then removed from `ty`.
struct PlainParam {
  std::string name;
  std::string ty;
  bool by_mut = false;
};

/// The parameters in order without every stdout sink (`stdout: &mut String`).
std::vector<PlainParam> params_without_stdout(std::span<const model::PortParam> params);

}  // namespace zelvane::codegen
