// Whether case arguments, written with the value markers of recorded cases, fit the declared
// TypeScript-style types of a function's parameters: the held-out inputs stay inside what the
// original's signature allows, so a port is never blamed for an argument it rules out.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "front_end/common/type_text.h"
#include "json/value.h"
#include "model/exported_fn.h"

namespace zelvane::harness {

/// Checks nested deeper than this accept the value unchecked.
inline constexpr std::size_t kMaxFitDepth = 9;

/// A function's declared parameters and the type declarations of its source file, with their
/// types parsed once (`declared_function`); a check parses them itself when they are missing.
struct DeclaredFunction {
  std::vector<model::Param> params;
  std::vector<model::TypeDecl> declarations;
  std::vector<ts::TsType> types;                               // of each parameter
  std::vector<std::optional<ts::TsType>> parsed_declarations;  // ts::declared_type of each
};

/// A function's declaration with its parameters' types and its type declarations parsed.
DeclaredFunction declared_function(std::vector<model::Param> params,
                                   std::vector<model::TypeDecl> declarations);

/// Function name to its declared parameters.
using DeclaredTypes = std::unordered_map<std::string, DeclaredFunction>;

/// Whether `value` fits `type`. "$undefined" fits only undefined, the always-fitting types and
/// unions or references holding one; "$num" counts as a number and "$utf16" as a string. A
/// reference that does not resolve, and the names `pypath` and `pybytes`, fit anything.
bool value_fits_ts_type(const json::Value& value, const ts::TsType& type,
                        std::span<const model::TypeDecl> declarations, std::size_t depth);

/// Whether each positional argument fits its parameter; rest parameters, optional parameters
/// given null or "$undefined", and surplus or missing arguments are not checked.
bool args_fit_params(const json::Array& args, std::span<const model::Param> params,
                     std::span<const model::TypeDecl> declarations);

/// `args_fit_params` for `fn` of `table`; true when the table is empty or lacks `fn`.
bool args_fit_function(const DeclaredTypes& table, const std::string& fn, const json::Array& args);

/// Whether a recorded case of `fn` can be perturbed: it has arguments (or named ones) to change
/// and they fit the declared types.
bool case_fits_declared_types(const DeclaredTypes& table, const std::string& fn,
                              const json::Value& case_value);

}  // namespace zelvane::harness
