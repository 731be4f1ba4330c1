// What a unit crate's `src/port.rs` declares, read back from its text: the public functions, the
// ported classes and a few facts the binding generators ask about. Every generator of glue,
// wrappers and loaders works from one of these, never from the manifest alone.
#pragma once

#include <string>
#include <vector>

namespace zelvane::model {

/// One parameter of a port function: `name` without a leading `mut `, `ty` the trimmed Rust type
/// text (it may begin with "&mut ").
struct PortParam {
  std::string name;
  std::string ty;
};

/// One function, constructor or method of the port.
struct PortFn {
  /// The name in the source program.
  std::string name;
  /// The Rust name as written (may carry the raw-identifier prefix "r#").
  std::string rust_name;
  /// The typed parameters, `self` forms excluded.
  std::vector<PortParam> params;
  /// The result type: the `Ok` type of a `Result`, "()" when none is declared.
  std::string returns = "()";
  /// The declared result was a `Result`.
  bool fallible = false;
  /// The error type of a `Result` as written, empty when the result is not one.
  std::string error_type;
  bool is_async = false;
};

struct PortMethod {
  PortFn function;
  bool mut_self = false;
};

/// A ported class: a struct with the class marker and an `impl` block with `pub fn new`.
struct PortClass {
  /// The class name in the source program.
  std::string name;
  std::string rust_name;
  PortFn constructor;
  std::vector<PortMethod> methods;
};

struct PortScan {
  std::vector<PortFn> functions;
  std::vector<PortClass> classes;
  /// Every public struct of the file, in file order.
  std::vector<std::string> structs;
  /// Types whose `impl` block defines a public `rank` method.
  std::vector<std::string> ranked_types;
  /// The file mentions `Value` or `serde_json`.
  bool marker_mode = false;
};

/// The support modules a crate's glue can lean on: `src/utf16.rs` and `src/js.rs`.
struct CrateModules {
  bool utf16 = false;
  bool js = false;
};

}  // namespace zelvane::model
