// The shape of one value on the binary wire, as the generators of wire code describe it. Never
// written into a crate: the crates carry `wire::Schema` expressions made from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelvane::codegen {

/// The kinds of wire values, in the order of the crate's `wire::Schema`.
enum class WireKind : std::uint8_t {
  I64,
  F64,
  Bool,
  Str,
  List,
  Map,
  Struct,
  Opt,
  Tuple,
  Num,
  Str16,
  OptJs,
  Obj,
  Map16,
  Dyn,
};

struct WireField;

/// One value shape. `items` holds the item of List, Map, Opt, OptJs and Map16, or the items of
/// a Tuple; `fields` the fields of Struct and Obj (at most 255 for Obj) in declared order.
struct WireType {
  WireKind kind = WireKind::Dyn;
  std::vector<WireType> items;
  std::vector<WireField> fields;
  /// The source language that built a List, Map or Opt ("ts" for TypeScript types).
  std::string origin;
  /// OptJs only: whether `null`, and whether `undefined`, stands for its missing value.
  bool null_allowed = false;
  bool undefined_allowed = false;

  friend bool operator==(const WireType& a, const WireType& b);
};

/// A field of a Struct or Obj.
struct WireField {
  std::string key;
  WireType type;

  friend bool operator==(const WireField& a, const WireField& b) {
    return a.key == b.key && a.type == b.type;
  }
};

inline bool operator==(const WireType& a, const WireType& b) {
  return a.kind == b.kind && a.items == b.items && a.fields == b.fields && a.origin == b.origin &&
         a.null_allowed == b.null_allowed && a.undefined_allowed == b.undefined_allowed;
}

/// A kind without inner types (I64, F64, Bool, Str, Num, Str16, Dyn).
inline WireType wire_of(WireKind kind) {
  WireType type;
  type.kind = kind;
  return type;
}

/// List, Map or Opt of `item`, built by the generator of `origin`.
inline WireType wire_wrap(WireKind kind, WireType item, std::string origin) {
  WireType type = wire_of(kind);
  type.items.push_back(std::move(item));
  type.origin = std::move(origin);
  return type;
}

inline WireType wire_map16(WireType item) {
  WireType type = wire_of(WireKind::Map16);
  type.items.push_back(std::move(item));
  return type;
}

inline WireType wire_opt_js(WireType item, bool null_allowed, bool undefined_allowed) {
  WireType type = wire_of(WireKind::OptJs);
  type.items.push_back(std::move(item));
  type.null_allowed = null_allowed;
  type.undefined_allowed = undefined_allowed;
  return type;
}

inline WireType wire_tuple(std::vector<WireType> items) {
  WireType type = wire_of(WireKind::Tuple);
  type.items = std::move(items);
  return type;
}

/// Struct or Obj with `fields`.
inline WireType wire_record(WireKind kind, std::vector<WireField> fields) {
  WireType type = wire_of(kind);
  type.fields = std::move(fields);
  return type;
}

}  // namespace zelvane::codegen
