/*
 * Turns type texts into `TsType` trees and replaces references by the types they stand for.
 * Reading is left to the front end registered for the type text language; without a reader the
 * results are `Unknown`. Resolving tries built-in names first, then the given declarations, and
 * hands back the reference itself when it cannot do better.
 */
#include "front_end/common/type_text.h"

#include <optional>
#include <utility>

#include "front_end/front_row.h"

namespace zelvane::ts {
namespace {

TsType of_kind(TsTypeKind kind, std::string text = {}) {
  TsType type;
  type.kind = kind;
  type.text = std::move(text);
  return type;
}

bool is_nullish(const TsType& type) {
  return type.kind == TsTypeKind::Null || type.kind == TsTypeKind::Undefined;
}

// The reading of `text` by the front end of the language whose syntax type texts are written in;
// `Unknown` without one.
TsType read_type_text(std::string_view text, TypeTextForm form) {
  const std::optional<front_end::ReadTypeTextFn>& read =
      front_end::front_row(kTypeTextLanguage).read_type_text.get();
  return read ? (*read)(text, form) : TsType{};
}

}  // namespace

// Items and members compare in order, so two unions listing the same types in a different order
// are not equal.
bool operator==(const TsType& a, const TsType& b) {
  return a.kind == b.kind && a.text == b.text && a.items == b.items && a.members == b.members &&
         a.index == b.index;
}

TsType parse_ts_type(std::string_view text) {
  return read_type_text(text, TypeTextForm::Type);
}

std::optional<TsType> declared_type(const model::TypeDecl& declaration) {
  std::string_view text = declaration.text;
  // The word has nine letters, so index 9 must hold a blank: an alias text such as "interfaceKind"
  // is not taken for an interface. The size check keeps that index in range.
  bool interface = text.starts_with("interface") && text.size() > 9 &&
                   (text[9] == ' ' || text[9] == '\t' || text[9] == '\n');
  if (interface) {
    TsType type = read_type_text(text, TypeTextForm::Interface);
    if (type.kind == TsTypeKind::Unknown) return std::nullopt;
    return type;
  }
  // An alias that is not plain gives none, while a plain one whose text cannot be read still gives
  // a type, of kind `Unknown`.
  if (!declaration.plain_alias) return std::nullopt;
  return parse_ts_type(text);
}

TsType resolve_type_reference(const TsType& reference,
                              std::span<const model::TypeDecl> declarations) {
  return resolve_type_reference(reference, declarations, {});
}

// Takes one step only: the result may itself be a reference. Built-in names apply only with the
// argument count tested, so a declared `Promise` is reached when it is used with no argument or
// with two.
TsType resolve_type_reference(const TsType& reference,
                              std::span<const model::TypeDecl> declarations,
                              std::span<const std::optional<TsType>> parsed) {
  if (reference.kind != TsTypeKind::Reference) return reference;
  const std::string& name = reference.text;
  const std::vector<TsType>& arguments = reference.items;
  if (arguments.empty() && name == "int") return of_kind(TsTypeKind::Integer);
  if (arguments.empty() && name == "TemplateStringsArray") {
    TsType array = of_kind(TsTypeKind::Array);
    array.items.push_back(of_kind(TsTypeKind::String));
    return array;
  }
  if (arguments.size() == 1) {
    if (name == "Array" || name == "ReadonlyArray" || name == "Set" || name == "ReadonlySet") {
      TsType array = of_kind(TsTypeKind::Array);
      array.items.push_back(arguments.front());
      return array;
    }
    if (name == "Promise" || name == "Readonly") return arguments.front();
    if (name == "NonNullable") {
      const TsType& inner = arguments.front();
      if (inner.kind != TsTypeKind::Union) return inner;
      TsType kept = of_kind(TsTypeKind::Union);
      for (const TsType& member : inner.items) {
        if (!is_nullish(member)) kept.items.push_back(member);
      }
      // `NonNullable<string | null>` leaves one member and becomes plain string rather than a
      // union of one. If nothing is left, the reference stays.
      if (kept.items.size() == 1) return kept.items.front();
      return kept.items.empty() ? reference : kept;
    }
    if (name == "Partial") {
      // The argument is resolved first, since `Partial<Props>` needs the members behind `Props`.
      // The result is a copy, so marking its members optional leaves the declaration's parsed type
      // unchanged.
      TsType inner = resolve_type_reference(arguments.front(), declarations, parsed);
      if (inner.kind != TsTypeKind::Object) return reference;
      for (TsMember& member : inner.members)
        member.optional = true;
      return inner;
    }
  }
  if (arguments.size() == 2 && name == "Record") {
    const TsType& key = arguments[0];
    TsType object = of_kind(TsTypeKind::Object);
    if (key.kind == TsTypeKind::String || key.kind == TsTypeKind::Number) {
      object.index.push_back(arguments[1]);
      return object;
    }
    // `Record<"a" | "b", number>` becomes an object with required members a and b, both number.
    // One key that is not a string literal leaves the whole reference unresolved.
    std::vector<TsType> keys = key.kind == TsTypeKind::Union ? key.items : std::vector{key};
    for (const TsType& k : keys) {
      if (k.kind != TsTypeKind::StringLiteral) return reference;
      object.members.push_back({k.text, false, arguments[1]});
    }
    return object;
  }
  for (std::size_t i = 0; i < declarations.size(); ++i) {
    if (declarations[i].name != name) continue;
    // `parsed` is used only when it matches `declarations` in length, index for index; otherwise,
    // as in the shorter overload, the text is read again. The first declaration of the name
    // decides, even when it gives no type.
    std::optional<TsType> type =
        parsed.size() == declarations.size() ? parsed[i] : declared_type(declarations[i]);
    return type ? std::move(*type) : reference;
  }
  return reference;
}

}  // namespace zelvane::ts
