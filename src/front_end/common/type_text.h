// Type texts, which every language writes in TypeScript's form, read into the few forms the
// binding generators convert, and type references resolved against the interfaces and aliases of
// a source file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/exported_fn.h"
#include "model/language.h"

namespace zelvane::ts {

/// The language whose type syntax the type texts are written in, whatever the unit's language:
/// its front-end row reads them (`FrontRow::read_type_text`).
inline constexpr Language kTypeTextLanguage = Language::Ts;

/// How a type text is read: as the right-hand side of a type alias, or as a whole interface
/// declaration.
enum class TypeTextForm : std::uint8_t { Type, Interface };

/// The forms of a parsed type. `Undefined` stands for `void` as well; `Integer` is what the
/// name `int` resolves to; everything else that is not listed is `Unknown`.
enum class TsTypeKind : std::uint8_t {
  String,
  Number,
  Integer,
  Boolean,
  Null,
  Undefined,
  StringLiteral,
  NumberLiteral,
  BooleanLiteral,
  Array,
  Union,
  Object,
  Tuple,
  Reference,
  Unknown,
};

struct TsMember;

/// One parsed type.
struct TsType {
  TsTypeKind kind = TsTypeKind::Unknown;
  /// The value of a literal type (`a` for 'a', `1`, `true`) or the name of a reference (`Foo`,
  /// `ns.Foo`).
  std::string text;
  /// The element of an array, the members of a union, the items of a tuple or the type
  /// arguments of a reference.
  std::vector<TsType> items;
  /// The members of an object type, in source order.
  std::vector<TsMember> members;
  /// The value type of an object type's index signature: empty or one type.
  std::vector<TsType> index;

  friend bool operator==(const TsType& a, const TsType& b);
};

/// One member of an object type: a property, or a method (whose type is `Unknown`).
struct TsMember {
  std::string name;
  bool optional = false;
  TsType type;

  friend bool operator==(const TsMember& a, const TsMember& b) = default;
};

/// The type `text` stands for, read as the right-hand side of "type __T = <text>;". A text that
/// does not parse as one type, or nests deeper than 64 levels, gives `Unknown`. Never fails.
TsType parse_ts_type(std::string_view text);

/// The type a reference stands for: the built-in generics (Array, ReadonlyArray, Set and
/// ReadonlySet as arrays; Promise, Readonly and NonNullable as their argument, the last without
/// null and undefined; Partial with every member optional; Record as an object), the name `int`
/// as `Integer`, and the interfaces (without type parameters or `extends`) and type aliases of
/// `declarations`. Any other type, or a reference it cannot resolve, is returned unchanged.
TsType resolve_type_reference(const TsType& reference,
                              std::span<const model::TypeDecl> declarations);

/// What `resolve_type_reference` makes of a reference to `declaration` (parsed with tree-sitter):
/// its interface or alias type, or none where the reference stays as it is.
std::optional<TsType> declared_type(const model::TypeDecl& declaration);

/// `resolve_type_reference` with `parsed` holding `declared_type` of each of `declarations`, in
/// their order, parsed once beforehand.
TsType resolve_type_reference(const TsType& reference,
                              std::span<const model::TypeDecl> declarations,
                              std::span<const std::optional<TsType>> parsed);

}  // namespace zelvane::ts
