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
  std::string ret;                                          // "void" for `Unit`
  bool instance = false;                                    // an object member without @JvmStatic
};

/// The kept functions of the file class or object `simple` of `source` (a Kotlin file) beside
/// `ported`: forwarded only those whose JVM method has the plain signature of their declaration (no
/// receiver, type parameters, defaults, varargs, `suspend` or `@JvmName`) and whose every type
/// has a Java counterpart. `simple` names an object of the file or else its file class; none for
/// a class.
/// The kept functions a drop-in class forwards, and the names of the public ones it cannot.
struct KotlinKept {
  std::vector<KotlinKeptFn> forwarded;
  std::vector<std::string> missing;
};

KotlinKept kotlin_kept_functions(std::string_view source, std::string_view simple,
                                 const std::vector<std::string>& ported);

/// The Java members that forward `kept` to the original class `simple`, loaded apart from the
/// drop-in class from the rest of the class path; empty without kept functions.
std::string kotlin_kept_forwards(std::string_view simple, const std::vector<KotlinKeptFn>& kept);

/// Java's bindings of a Kotlin unit, whose drop-in classes also forward the kept functions.
BindingEntries kotlin_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
