/*
 * Decides whether JSON arguments fit parsed TypeScript types. The public functions find or parse
 * the parameter types, args_fit pairs arguments with parameters, and fits walks down value and
 * type together, adding one to the depth at each step. What cannot be judged is accepted: an
 * unknown function, a reference that does not resolve, a value at the depth limit.
 * case_fits_declared_types is stricter in one respect, as it also turns down a case that has no
 * arguments to change.
 */
#include "harness/inputs/declared_types.h"

#include <algorithm>

#include "json/write.h"

namespace zelvane::harness {
namespace {

using ts::TsType;
using ts::TsTypeKind;

// The marker name of a one-entry object whose key starts with "$", else empty.
std::string_view marker_name(const json::Value& value) {
  // {"$num": "NaN"} gives "num", while {"$": 1} and an object with two entries give nothing. The
  // result points into the value's own key and is valid only while that value lives.
  if (!value.is_object() || value.as_object().size() != 1) return {};
  const std::string& key = value.as_object().begin()->first;
  if (key.size() < 2 || key[0] != '$') return {};
  return std::string_view(key).substr(1);
}

// The two names count only when written without type arguments; with arguments they are resolved
// like other references.
bool always_fits(const TsType& type) {
  return type.kind == TsTypeKind::Unknown ||
         (type.kind == TsTypeKind::Reference && type.items.empty() &&
          (type.text == "pypath" || type.text == "pybytes"));
}

// Stands in for an object member that is absent, so that its type decides whether absence is
// allowed.
const json::Value kUndefined = json::Object{{"$undefined", true}};

// The type declarations a check resolves references against, and, when as many, each one's
// type parsed beforehand.
struct Scope {
  std::span<const model::TypeDecl> declarations;
  std::span<const std::optional<TsType>> parsed;
};

// Declared ahead because the helpers below and this function call each other.
bool fits(const json::Value& value, const TsType& type, const Scope& scope, std::size_t depth);

bool fits_reference(const json::Value& value, const TsType& type, const Scope& scope,
                    std::size_t depth) {
  if (always_fits(type)) return true;
  const TsType resolved = ts::resolve_type_reference(type, scope.declarations, scope.parsed);
  // A reference that does not resolve comes back as it went in: it is not checked.
  if (resolved == type) return true;
  // Following a reference costs one level, so a declaration that refers to itself ends at the
  // depth limit instead of recursing without end.
  return fits(value, resolved, scope, depth + 1);
}

bool fits_union(const json::Value& value, const TsType& type, const Scope& scope,
                std::size_t depth) {
  if (type.items.empty()) return true;
  return std::any_of(type.items.begin(), type.items.end(),
                     [&](const TsType& member) { return fits(value, member, scope, depth + 1); });
}

bool fits_object(const json::Value& value, const TsType& type, const Scope& scope,
                 std::size_t depth) {
  // A marker such as {"$num": "1"} stands for another kind of value. Without this test it would
  // fit {a?: number}, which has no required member to miss.
  if (!value.is_object() || !marker_name(value).empty()) return false;
  const json::Object& object = value.as_object();
  for (const ts::TsMember& member : type.members) {
    // A missing required member is judged as undefined: {} fits {a: number | undefined} but not
    // {a: number}. An optional one may be missing whatever its type, but is checked when present.
    const json::Value* got = object.find(member.name);
    if (got != nullptr) {
      if (!fits(*got, member.type, scope, depth + 1)) return false;
    } else if (!member.optional && !fits(kUndefined, member.type, scope, depth + 1)) {
      return false;
    }
  }
  // Without an index signature, extra keys are let through unchecked.
  if (type.index.empty()) return true;
  for (const auto& [key, item] : object) {
    // Declared members were checked against their own types and are kept from the index type. For
    // {a: number; [k: string]: string}, the value {"a": 1, "x": "y"} fits although `a` is no
    // string.
    const bool declared = std::any_of(type.members.begin(), type.members.end(),
                                      [&](const ts::TsMember& m) { return m.name == key; });
    if (!declared && !fits(item, type.index.front(), scope, depth + 1)) return false;
  }
  return true;
}

bool fits(const json::Value& value, const TsType& type, const Scope& scope, std::size_t depth) {
  if (depth >= kMaxFitDepth) return true;
  const std::string_view marker = marker_name(value);
  // The undefined marker is settled first, and just four kinds of type can take it. A union or
  // reference passes it on to its members or its resolved type.
  if (marker == "undefined") {
    switch (type.kind) {
      case TsTypeKind::Undefined:
      case TsTypeKind::Unknown:
        return true;
      case TsTypeKind::Union:
        return fits_union(value, type, scope, depth);
      case TsTypeKind::Reference:
        return fits_reference(value, type, scope, depth);
      default:
        return false;
    }
  }
  switch (type.kind) {
    case TsTypeKind::Unknown:
      return true;
    case TsTypeKind::Null:
      return value.is_null();
    case TsTypeKind::Undefined:
      // The marker was handled above, so whatever gets here is some other value.
      return false;
    case TsTypeKind::String:
      return value.is_string() || marker == "utf16";
    case TsTypeKind::Number:
    case TsTypeKind::Integer:
      return value.is_number() || marker == "num";
    case TsTypeKind::Boolean:
      return value.is_bool();
    case TsTypeKind::StringLiteral:
      // A literal is compared with a plain string; the utf16 marker, which the String case
      // accepts, does not match one.
      return value.is_string() && value.as_string() == type.text;
    case TsTypeKind::NumberLiteral: {
      if (!value.is_number()) return false;
      // std::stod throws when the text holds no number or one outside the range of double; such a
      // literal type fits no value.
      try {
        return value.as_f64() == std::stod(type.text);
      } catch (const std::exception&) {
        return false;
      }
    }
    case TsTypeKind::BooleanLiteral:
      return value.is_bool() && value.as_bool() == (type.text == "true");
    case TsTypeKind::Union:
      return fits_union(value, type, scope, depth);
    case TsTypeKind::Array:
      if (!value.is_array()) return false;
      if (type.items.empty()) return true;
      return std::all_of(value.as_array().begin(), value.as_array().end(),
                         [&](const json::Value& item) {
                           return fits(item, type.items.front(), scope, depth + 1);
                         });
    case TsTypeKind::Tuple: {
      if (!value.is_array()) return false;
      const json::Array& items = value.as_array();
      // Only the positions that both have are compared, so ["a", 1, true] and ["a"] both fit
      // [string, number].
      const std::size_t n = std::min(items.size(), type.items.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (!fits(items[i], type.items[i], scope, depth + 1)) return false;
      }
      return true;
    }
    case TsTypeKind::Object:
      return fits_object(value, type, scope, depth);
    case TsTypeKind::Reference:
      return fits_reference(value, type, scope, depth);
  }
  // Each case above returns, so this is reached only by a kind that has no case, which is then
  // accepted.
  return true;
}

// Whether each positional argument fits its parameter, whose type is `types[i]`.
bool args_fit(const json::Array& args, std::span<const model::Param> params,
              std::span<const TsType> types, const Scope& scope) {
  // `types` must be at least as long as this common length, since it is indexed alongside
  // `params`.
  const std::size_t n = std::min(args.size(), params.size());
  for (std::size_t i = 0; i < n; ++i) {
    const model::Param& param = params[i];
    if (param.rest) continue;
    // Null is let through for an optional parameter even where its type does not include null.
    if (param.optional && (args[i].is_null() || marker_name(args[i]) == "undefined")) continue;
    // The depth starts again at 0 for each argument.
    if (!fits(args[i], types[i], scope, 0)) return false;
  }
  return true;
}

// The types of a function's parameters, parsed once when it was declared or else now.
struct ParamTypes {
  // Filled only when the function came without parsed types; `types` then points here, and
  // otherwise into the function itself.
  std::vector<TsType> parsed_now;
  std::span<const TsType> types;
  Scope scope;

  // A copy's `types` would still point into the vector of the object it was copied from, so
  // copying is ruled out.
  ParamTypes(const ParamTypes&) = delete;
  ParamTypes& operator=(const ParamTypes&) = delete;
  explicit ParamTypes(const DeclaredFunction& fn) {
    scope.declarations = fn.declarations;
    // The parsed list is used only when it matches the declarations one for one. Otherwise
    // `parsed` stays empty and references are resolved from the declarations alone.
    if (fn.parsed_declarations.size() == fn.declarations.size())
      scope.parsed = fn.parsed_declarations;
    if (fn.types.size() == fn.params.size()) {
      types = fn.types;
      return;
    }
    for (const model::Param& param : fn.params)
      parsed_now.push_back(ts::parse_ts_type(param.ts_type));
    // Taken after the loop, because growing the vector moves its elements and would leave an
    // earlier span dangling.
    types = parsed_now;
  }
};

}  // namespace

DeclaredFunction declared_function(std::vector<model::Param> params,
                                   std::vector<model::TypeDecl> declarations) {
  // The arguments are moved in here, so the loops below read them from `fn`. Both keep the order,
  // as types are later matched to parameters by index.
  DeclaredFunction fn{.params = std::move(params), .declarations = std::move(declarations)};
  for (const model::Param& param : fn.params)
    fn.types.push_back(ts::parse_ts_type(param.ts_type));
  for (const model::TypeDecl& declaration : fn.declarations)
    fn.parsed_declarations.push_back(ts::declared_type(declaration));
  return fn;
}

bool value_fits_ts_type(const json::Value& value, const TsType& type,
                        std::span<const model::TypeDecl> declarations, std::size_t depth) {
  return fits(value, type, Scope{declarations, {}}, depth);
}

bool args_fit_params(const json::Array& args, std::span<const model::Param> params,
                     std::span<const model::TypeDecl> declarations) {
  // Parses the types again at each call; a table built with declared_function avoids that for
  // repeated checks.
  std::vector<TsType> types;
  for (const model::Param& param : params)
    types.push_back(ts::parse_ts_type(param.ts_type));
  return args_fit(args, params, types, Scope{declarations, {}});
}

bool args_fit_function(const DeclaredTypes& table, const std::string& fn, const json::Array& args) {
  const auto found = table.find(fn);
  if (found == table.end()) return true;
  // Views the table's entry, so the table must not change while it is in use.
  const ParamTypes declared(found->second);
  return args_fit(args, found->second.params, declared.types, declared.scope);
}

bool case_fits_declared_types(const DeclaredTypes& table, const std::string& fn,
                              const json::Value& case_value) {
  // A case that is not an object ends up as null here and is refused next, which is why `kwargs`
  // can then be looked up without another test.
  const json::Value* args = case_value.is_object() ? case_value.find("args") : nullptr;
  if (args == nullptr || !args->is_array()) return false;
  const json::Value* kwargs = case_value.find("kwargs");
  const bool named = kwargs != nullptr && kwargs->is_object() && !kwargs->as_object().empty();
  // Comes before the table lookup, so a case without arguments is refused even when the function
  // is unknown.
  if (args->as_array().empty() && !named) return false;
  const auto found = table.find(fn);
  if (found == table.end()) return true;
  const std::span<const model::Param> params = found->second.params;
  const ParamTypes declared(found->second);
  if (!args_fit(args->as_array(), params, declared.types, declared.scope)) return false;
  if (!named) return true;
  for (const auto& [key, value] : kwargs->as_object()) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      // A name that matches no parameter is ignored and does not make the case fail.
      if (params[i].name != key) continue;
      // Wrapping the value as a single argument, with one-element views of parameter and type,
      // gives named arguments the same rest and optional rules as positional ones.
      if (!args_fit(json::Array{value}, params.subspan(i, 1), declared.types.subspan(i, 1),
                    declared.scope))
        return false;
    }
  }
  return true;
}

}  // namespace zelvane::harness
