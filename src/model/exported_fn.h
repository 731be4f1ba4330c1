// The records of a unit's exports as the unit manifest holds them: functions with their
// parameters and type texts, and classes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::model {

/// One parameter of an exported function or class constructor.
struct Param {
  std::string name;
  /// The type as a TypeScript-style text ("string", "int", "number[]", "pypath", ...).
  std::string ts_type;
  bool optional = false;
  bool rest = false;
  /// The source text of the default value.
  std::optional<std::string> default_value;
  bool keyword_only = false;
  /// The type as the source language writes it, for front ends that keep it.
  std::optional<std::string> native_type;
};

/// One exported function or method.
struct ExportedFn {
  std::string name;
  std::string file;
  std::uint32_t line = 0;
  std::vector<Param> params;
  std::string returns;
  bool is_async = false;
  bool is_generator = false;
  std::vector<std::string> type_params;
  bool uses_instanceof = false;
  /// The one reason the function cannot be bridged as it is.
  std::optional<std::string> blocker;
  std::vector<std::string> mutates;
  bool prints = false;
  std::optional<std::string> native_return;
  std::optional<std::string> prototype;
  /// The qualified names of the functions it calls (in memory only).
  std::vector<std::string> calls;
};

/// One exported class.
struct ExportedClass {
  std::string name;
  std::string file;
  std::uint32_t line = 0;
  std::vector<Param> constructor;
  std::vector<ExportedFn> methods;
  std::optional<std::string> blocker;
};

/// A type declaration of a unit (an interface, alias or class as written).
struct TypeDecl {
  std::string name;
  std::string text;
  /// A type alias without type parameters, whose name can be replaced by its text.
  bool plain_alias = false;
};

}  // namespace zelvane::model
