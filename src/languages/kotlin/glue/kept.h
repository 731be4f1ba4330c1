// The functions of a Kotlin class that a unit keeps in Kotlin, as its drop-in class forwards
// them to the original.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// A public function of a file class or object that the unit does not port, with the Java
/// types its JVM method takes and gives.
struct KotlinKeptFn {
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;  // Java type, name
  std::vector<std::string> classes;                         // each parameter's erased class
  std::string ret;                                          // "void" for `Unit`
  std::vector<std::string> type_params;                     // Java declarations: "T extends X"
  bool instance = false;                                    // an object member without @JvmStatic
  bool varargs = false;                                     // its last parameter is a `vararg`
  std::size_t receiver = 0;     // 1 when an extension's receiver comes first
  std::vector<bool> defaulted;  // per parameter after the receiver: has a default
  bool overloads = false;       // under @JvmOverloads
};

/// The kept functions a drop-in class forwards, and the public ones it cannot, with the reason.
struct KotlinKept {
  std::vector<KotlinKeptFn> forwarded;
  std::vector<std::pair<std::string, std::string>> missing;  // name, reason
};

/// The kept functions of the file class or object `simple` of `source` (a Kotlin file) beside
/// `ported`: forwarded those whose JVM methods the declaration shows (an extension's receiver
/// taken first, type parameters erased to their bound, a `vararg` as an array, defaults through
/// the original's `$default` form and `@JvmOverloads` forms), each type having a Java
/// counterpart; not those whose return type is inferred, `suspend` or `@JvmName` ones. `simple`
/// names an object of the file or else its file class; none for a class.
KotlinKept kotlin_kept_functions(std::string_view source, std::string_view simple,
                                 const std::vector<std::string>& ported);

/// The Java members that forward `kept` to the original class `simple`, loaded apart from the
/// drop-in class from the rest of the class path; empty without kept functions.
std::string kotlin_kept_forwards(std::string_view simple, const std::vector<KotlinKeptFn>& kept);

/// Java's bindings of a Kotlin unit, whose drop-in classes also forward the kept functions.
BindingEntries kotlin_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
