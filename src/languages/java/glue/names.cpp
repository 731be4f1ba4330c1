/*
 * Derives the names and type mappings that the JVM generators must agree on, and decides which
 * port functions can be called without JSON. `typed_jni_match` makes that decision by combining
 * `has_mut_param` with the table in `jni_type_of_java`; the glue writer later relies on its
 * checks. The name helpers split an export's prototype into package, class and method, and escape
 * symbol parts. There is no shared state, and returned pointers refer to elements of the caller's
 * spans, so they last only as long as those do.
 */
#include "languages/java/glue/names.h"

#include <fmt/format.h>

#include "base/names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"

namespace zelvane::codegen {

std::string java_native_class(const model::Manifest& manifest) {
  // The JVM's native class follows the same rule as the C# one.
  return csharp_native_class(manifest);
}

std::string java_library_name(const model::Manifest& manifest) {
  std::string name = manifest.crate_name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

std::string jni_escape(std::string_view text) {
  std::string out;
  // Escapes one UTF-16 unit. The underscore needs its own escape because it introduces all the
  // others: `_` gives `_1`, while `.` (0x2e) gives `_0002e`.
  const auto unit = [&](char32_t u) {
    const bool ascii_alnum =
        (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    if (ascii_alnum)
      out += static_cast<char>(u);
    else if (u == '_')
      out += "_1";
    else
      out += fmt::format("_0{:04x}", static_cast<unsigned>(u));
  };
  for (size_t at = 0; at < text.size();) {
    const DecodedChar decoded = decode_utf8(text, at);
    // Advancing by at least one byte keeps the loop moving even if the decoder reports a length of
    // zero.
    at += std::max<size_t>(decoded.length, 1);
    const char32_t c = decoded.code_point;
    if (c >= 0x10000) {
      // JNI escapes UTF-16 units, so a code point beyond the BMP is split into a surrogate pair.
      // For U+1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// Integer types widen to `i64` and floating types to `f64` on the port side, then are cast back
// for the result. `char`, arrays and object types other than `String` have no entry, which keeps
// functions using them off the typed path. The views point at string literals, so a mapping may be
// kept freely.
std::optional<JniMapping> jni_type_of_java(std::string_view java_type) {
  const std::string_view t = trim(java_type);
  if (t == "int")
    return JniMapping{"jni::sys::jint", "i64", "i64::from({})", "out as jni::sys::jint", "0"};
  if (t == "long") return JniMapping{"jni::sys::jlong", "i64", "{}", "out", "0"};
  if (t == "short")
    return JniMapping{"jni::sys::jshort", "i64", "i64::from({})", "out as jni::sys::jshort", "0"};
  if (t == "byte")
    return JniMapping{"jni::sys::jbyte", "i64", "i64::from({})", "out as jni::sys::jbyte", "0"};
  if (t == "float")
    return JniMapping{"jni::sys::jfloat", "f64", "f64::from({})", "out as jni::sys::jfloat", "0.0"};
  if (t == "double") return JniMapping{"jni::sys::jdouble", "f64", "{}", "out", "0.0"};
  // A JNI boolean is an integer in Rust, so it is compared with zero on the way in and converted
  // from `bool` on the way out.
  if (t == "boolean")
    return JniMapping{"jni::sys::jboolean", "bool", "{} != 0", "jni::sys::jboolean::from(out)",
                      "0"};
  // The argument is the bare name because the generated function has by then rebound it to a Rust
  // `String`.
  if (t == "String")
    return JniMapping{"jni::objects::JString<'local>", "String", "{}",
                      "java_string(&mut env, &out)", "std::ptr::null_mut()"};
  return std::nullopt;
}

std::string java_boxed_type(std::string_view java_type) {
  static constexpr std::pair<std::string_view, std::string_view> kBoxed[] = {
      {"int", "Integer"}, {"long", "Long"},   {"byte", "Byte"},     {"char", "Character"},
      {"short", "Short"}, {"float", "Float"}, {"double", "Double"}, {"boolean", "Boolean"},
  };
  // The comparison is exact, without trimming, so a primitive with spaces around it comes back
  // unchanged.
  for (const auto& [primitive, boxed] : kBoxed)
    if (java_type == primitive) return std::string(boxed);
  return std::string(java_type);
}

std::string java_param_decls(const model::ExportedFn& function) {
  std::vector<std::string> decls;
  for (const model::Param& param : function.params)
    decls.push_back(fmt::format("{} {}", param.native_type.value_or("Object"), param.name));
  return join(decls, ", ");
}

std::string java_arg_names(const model::ExportedFn& function) {
  std::vector<std::string> names;
  for (const model::Param& param : function.params)
    names.push_back(param.name);
  return join(names, ", ");
}

std::string java_lone_surrogate_checks(const model::ExportedFn& function,
                                       const model::PortFn& port) {
  std::string out;
  // Stops at the shorter list, so a port parameter with no Java counterpart gets no check.
  for (std::size_t i = 0; i < port.params.size() && i < function.params.size(); ++i) {
    // Whitespace is removed first, so `Option< String >` is recognised too. The message counts
    // arguments from 1, hence `i + 1`.
    const std::string type = strip_whitespace(port.params[i].ty);
    if (type != "String" && type != "Option<String>" && type != "Vec<String>") continue;
    out += fmt::format(
        "        if (zelvane.ZelvaneWire.illFormed({})) throw new "
        "IllegalArgumentException(\"argument {} "
        "of {} has a lone surrogate, which a Rust String cannot hold\");\n",
        function.params[i].name, i + 1, port.name);
  }
  return out;
}

std::string java_doc_name(const model::ExportedFn& function) {
  return function.prototype.value_or(function.name);
}

std::string JavaQualifiedName::qualified_class() const {
  return package.empty() ? simple : package + "." + simple;
}

// For "a.b.Util.sortAll(int[] xs)" the cut leaves "a.b.Util.sortAll", the last dot gives the
// method `sortAll` and the owner "a.b.Util", and the owner's last dot gives package "a.b" and
// class `Util`.
JavaQualifiedName java_qualified_name(const model::ExportedFn& function) {
  std::string doc = java_doc_name(function);
  // The cut must come before the search for the last dot, since a parameter type such as
  // `java.util.List` has dots of its own.
  if (const size_t paren = doc.find('('); paren != std::string::npos) doc.resize(paren);
  JavaQualifiedName out;
  const size_t dot = doc.rfind('.');
  if (dot == std::string::npos) {
    out.method = function.name;
    return out;
  }
  out.method = doc.substr(dot + 1);
  const std::string owner = doc.substr(0, dot);
  const size_t owner_dot = owner.rfind('.');
  if (owner_dot == std::string::npos) {
    out.simple = owner;
  } else {
    out.package = owner.substr(0, owner_dot);
    out.simple = owner.substr(owner_dot + 1);
  }
  return out;
}

bool has_mut_param(const model::PortFn& function) {
  for (const model::PortParam& param : function.params)
    if (trim_start(param.ty).starts_with("&mut ")) return true;
  return false;
}

const model::PortFn* port_fn_named(std::span<const model::PortFn> functions,
                                   std::string_view name) {
  for (const model::PortFn& function : functions)
    if (function.name == name) return &function;
  return nullptr;
}

// Accepts a port function only if every parameter and the result map exactly. On refusal the
// caller gets null and the function has to be reached another way.
const model::ExportedFn* typed_jni_match(std::span<const model::ExportedFn> exports,
                                         const model::PortFn& port) {
  // The mapping passes values one way, so a change made through `&mut` would have no route back to
  // the Java caller.
  if (has_mut_param(port)) return nullptr;
  const model::ExportedFn* match = nullptr;
  for (const model::ExportedFn& candidate : exports)
    if (candidate.name == port.name) {
      // The first export of the name decides; a later one with the same name is not tried when
      // this one fails the checks below.
      match = &candidate;
      break;
    }
  if (match == nullptr || match->params.size() != port.params.size()) return nullptr;
  for (size_t i = 0; i < port.params.size(); ++i) {
    const std::optional<std::string>& type = match->params[i].native_type;
    if (!type) return nullptr;
    const std::optional<JniMapping> mapping = jni_type_of_java(*type);
    // The port type is compared as text: `int` needs exactly `i64`, and `i32` is refused, because
    // the generated argument expression yields an `i64`.
    if (!mapping || mapping->port_type != port.params[i].ty) return nullptr;
  }
  // An absent return type is unknown, not void, so it is refused here although `java_return_type`
  // prints it as "void".
  if (!match->native_return) return nullptr;
  const std::string_view returns = trim(*match->native_return);
  // Void has no entry in the mapping table and is settled here, against the port's unit type.
  if (returns == "void") return port.returns == "()" ? match : nullptr;
  const std::optional<JniMapping> mapping = jni_type_of_java(returns);
  if (!mapping || mapping->port_type != port.returns) return nullptr;
  return match;
}

std::string java_return_type(const model::ExportedFn& function) {
  return function.native_return.value_or("void");
}

}  // namespace zelvane::codegen
