// The `src/lib.rs` of a C unit crate: every exported C function provided again under its own
// name and signature (and under a `zelvane_` name for shadow builds), converting the raw C
// arguments into the safe values the port in `src/port.rs` takes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "languages/c/glue/param_kinds.h"
#include "model/exported_fn.h"
#include "model/manifest.h"

namespace zelvane::codegen {

/// The text of `src/lib.rs` for the manifest's C functions, against the port text `port_text`
/// (which decides, per string parameter, whether the port reads it as `CChars`). Throws Error
/// for a function whose parameter kinds `c_param_kinds` refuses.
std::string c_abi_module_source(const model::Manifest& manifest, std::string_view port_text);

/// The expression that passes parameter `index` of `fn` to the port; none for a `Len`.
/// `as_chars` reads a `String` parameter as `CChars` instead of as bytes. Throws
/// std::out_of_range when `fn` has no parameter `index`.
std::optional<std::string> c_abi_arg_expr(const model::ExportedFn& fn, std::size_t index,
                                          bool as_chars);

/// An `OutPtr` parameter as the body handles it: its Rust name (`slot`), its C name (`plain`),
/// the byte pointer of the parameter it points into (`base`) and the closure that tells whether
/// an offset lies within that parameter (`fits`).
struct OutPtrSlot {
  std::string slot;
  std::string plain;
  std::string base;
  std::string fits;
};

/// The slot of parameter `index` of `fn` when it is an `OutPtr` into a parameter of `fn`; none
/// otherwise. Throws std::out_of_range when `fn` has no parameter `index`.
std::optional<OutPtrSlot> c_outptr_slot(const model::ExportedFn& fn, std::size_t index);

/// The lines before the port call that read each out-pointer as an offset.
std::string outptr_prelude(std::span<const OutPtrSlot> slots);

/// The lines after the port call that write each offset back into its out-pointer.
std::string outptr_write_back(std::span<const OutPtrSlot> slots);

/// One "    pub <field>: <type>,\n" line per field of the struct.
std::string rust_struct_fields(const StructSpec& spec);

}  // namespace zelvane::codegen
