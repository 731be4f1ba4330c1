// Type texts of the unit manifest turned into the Rust types of port signatures, default values
// into Rust expressions, and the wire class of a Rust type text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/exported_fn.h"

namespace zelvane::surface {

/// The ten Rust types a port signature uses; `Vec` and `Option` hold an inner type.
struct RustType {
  enum class Kind { String, F64, I64, Bool, Bytes, Path, Unit, Vec, Option, Json };
  Kind kind = Kind::Json;
  std::shared_ptr<const RustType> inner;

  static RustType of(Kind kind) { return RustType{kind, nullptr}; }
  static RustType vec(RustType inner) {
    return {Kind::Vec, std::make_shared<RustType>(std::move(inner))};
  }
  static RustType option(RustType inner) {
    return {Kind::Option, std::make_shared<RustType>(std::move(inner))};
  }
  friend bool operator==(const RustType& a, const RustType& b);
};

/// The Rust type of a TypeScript-style type text. Nesting deeper than 64 levels gives `Json`.
RustType ts_type_to_rust(std::string_view text);

/// The Rust text of a type ("String", "Vec<f64>", "serde_json::Value", ...).
std::string render_rust_type(const RustType& type);

/// The type of a manifest parameter as a port parameter (rest and optional applied).
RustType param_rust_type(const model::Param& param);

/// A Rust expression for a default value written in the source program, or none.
std::optional<std::string> pyo3_value_expr(std::string_view text);

/// The wire class of a Rust type text: 0 plain, 1 JSON, 2 UTF-16 code units.
int wire_kind_of_rust_type(std::string_view text);

/// The owned type a shared borrow is decoded into before the port borrows it: "String" for
/// `&str`, "Vec<T>" for `&[T]`, `T` for any other `&T`; none for a type that is not a shared
/// borrow (`&mut` included).
std::optional<std::string> owned_form_of_borrow(std::string_view text);

/// Whether an identifier token of the text is exactly `Value` or `serde_json`.
bool mentions_json_value(std::string_view text);

/// Whether the trimmed text is a quoted string literal type.
bool is_string_literal_type(std::string_view text);

}  // namespace zelvane::surface
