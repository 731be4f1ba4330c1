// Names and type mappings the JVM binding generators share: the native class, JNI symbol
// escaping, the Java types that cross JNI as they are, and which call path each function takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// "<Pascal>Native" of the crate name ("my-unit_lib" gives "MyUnitLibNative").
std::string java_native_class(const model::Manifest& manifest);

/// The name of the library cargo builds: the crate name with every "-" as "_".
std::string java_library_name(const model::Manifest& manifest);

/// `text` as a JNI symbol part: ASCII letters and digits stay, "_" is "_1", every other UTF-16
/// code unit "_0" and four lower-case hex digits.
std::string jni_escape(std::string_view text);

/// How one Java type crosses JNI without JSON.
struct JniMapping {
  std::string_view jni_type;     // in the Rust signature
  std::string_view port_type;    // the port's Rust type
  std::string_view arg_format;   // the argument passed to the port, "{}" the parameter
  std::string_view result_expr;  // the JNI result made from `out`
  std::string_view error_value;  // returned after an error
};

/// The mapping of a trimmed Java type ("int", ..., "String"); none for any other type.
std::optional<JniMapping> jni_type_of_java(std::string_view java_type);

/// The reference type of a Java primitive ("int" gives "Integer"); other texts unchanged.
std::string java_boxed_type(std::string_view java_type);

/// "<native_type> <name>" of each parameter ("Object" without a type), joined with ", ".
std::string java_param_decls(const model::ExportedFn& function);

/// The parameter names joined with ", ".
std::string java_arg_names(const model::ExportedFn& function);

/// The lines a port's Java caller opens with that refuse an argument holding a lone surrogate,
/// which a Rust `String` cannot hold, with an IllegalArgumentException that says so: one per
/// parameter the port takes as `String`, `Option<String>` or `Vec<String>`.
std::string java_lone_surrogate_checks(const model::ExportedFn& function,
                                       const model::PortFn& port);

/// The function's prototype, else its name.
std::string java_doc_name(const model::ExportedFn& function);

/// The original's class and method of an exported function.
struct JavaQualifiedName {
  std::string package;  // empty in the default package
  std::string simple;   // the class's simple name; empty when the name has no class
  std::string method;
  /// "<package>.<simple>", or the simple name alone.
  std::string qualified_class() const;
};

/// The doc name cut at its first "(" and split at its last "."; without a "." the class is
/// empty and the method is the whole `name`.
JavaQualifiedName java_qualified_name(const model::ExportedFn& function);

/// Whether some parameter type of `function` begins with "&mut ".
bool has_mut_param(const model::PortFn& function);

/// The port function of the export's name; none when the port has none.
const model::PortFn* port_fn_named(std::span<const model::PortFn> functions, std::string_view name);

/// The exported function that `port` serves without JSON and without the wire, when their
/// signatures match under `jni_type_of_java`; none otherwise.
const model::ExportedFn* typed_jni_match(std::span<const model::ExportedFn> exports,
                                         const model::PortFn& port);

/// The Java result type of an export: its `native_return`, "void" when absent.
std::string java_return_type(const model::ExportedFn& function);

}  // namespace zelvane::codegen
