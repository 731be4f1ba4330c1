// What a C unit's parameters are, read from the kind texts the C front end writes into the
// manifest ("string", "len:0", "struct:Point:int x,int y", ...), and the C and Rust type texts
// the C generators derive from them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/common/struct_spec.h"
#include "model/exported_fn.h"
#include "model/manifest.h"

namespace zelvane::codegen {

/// The kind of one C parameter. `target` is the index of the parameter a `Len` measures or an
/// `OutPtr` points into; 0 for the other kinds.
struct CParamKind {
  enum class Tag { Plain, String, Bytes, Buffer, Len, Out, Struct, OutPtr };
  Tag tag = Tag::Plain;
  std::size_t target = 0;
  friend bool operator==(const CParamKind&, const CParamKind&) = default;
};

/// The kind of `param`, read from its `ts_type`; any text the grammar does not know is `Plain`.
CParamKind parse_c_param_kind(const model::Param& param);

/// The kinds of every parameter of `fn`, in order. Throws Error when an `OutPtr` or a "ptr:<n>"
/// return names a parameter that is missing or is no string, bytes or buffer parameter, or when
/// a "ptr:<n>" function does not return a pointer: the generated code could not be built.
std::vector<CParamKind> c_param_kinds(const model::ExportedFn& fn);

/// The parameter the returned pointer points into, from `returns` "ptr:<n>"; none otherwise.
std::optional<std::size_t> return_offset_target(const model::ExportedFn& fn);

/// The Rust name of a struct: its name without a leading "struct ", trimmed.
std::string struct_rust_name(const StructSpec& spec);

/// Every struct the exports pass or return, first occurrence of each name first.
std::vector<StructSpec> c_struct_specs(const model::Manifest& manifest);

/// The Rust length expression of pointer parameter `index`: "crate::__zelvane_c_abi::len(<n>)"
/// for its first `Len` partner, "0" when it has none.
std::string c_len_arg(const model::ExportedFn& fn, std::size_t index);

/// The C type of a parameter: its `native_type`, "int" when absent.
std::string_view c_param_type(const model::Param& param);

/// A C declaration of `declarator` with `type`, the stars moved onto the declarator
/// ("char **" and "end" give "char **end").
std::string c_declaration(std::string_view type, std::string_view declarator);

/// The type without its trailing stars and without "const" words ("const unsigned char *"
/// gives "unsigned char").
std::string c_base_type(std::string_view type);

/// The C prototype of `fn` under `name`: "char *find(const char *s, int c)", "void f(void)".
std::string c_prototype(const model::ExportedFn& fn, std::string_view name);

/// The Rust FFI type of a C scalar ("std::ffi::c_int", "usize"); "()" for any other type.
std::string rust_scalar_type(std::string_view type);

/// The Rust type a pointer of C type `type` points at: "std::ffi::c_void" for void,
/// "std::ffi::c_char" for char, else the scalar type of the base.
std::string rust_pointee_type(std::string_view type);

/// The Rust return type of the exported function ("*mut std::ffi::c_char", "crate::Point");
/// none for void.
std::optional<std::string> rust_return_type(const model::ExportedFn& fn);

/// The Rust type of `param` (of kind `kind`) in the signature of the exported `extern "C"`
/// function.
std::string c_abi_param_type(const model::Param& param, const CParamKind& kind);

/// The Rust type of `param` (of kind `kind`) in the port stub; none for a `Len`, which is not a
/// parameter of the stub.
std::optional<std::string> port_stub_param_type(const model::Param& param, const CParamKind& kind);

/// A text as it may stand inside a generated line comment: line breaks and other control
/// characters become spaces.
std::string comment_text(std::string_view text);

}  // namespace zelvane::codegen
