/*
 * Turns the kind text of each C parameter into a tag and derives from it the C declarations and
 * the Rust types on both sides of the C boundary. parse_c_param_kind reads one parameter by
 * itself, while c_param_kinds reads a whole function and also checks that every offset refers to a
 * parameter that has memory to point into. Code that indexes by a target relies on that check
 * having run first. The type functions build on each other: trailing stars and const words come
 * off, and the front end maps the scalar that is left. Kind texts that do not parse fall back to
 * Plain, and types without a mapping become "()".
 */
#include "languages/c/glue/param_kinds.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/error.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "languages/c/front/front_end.h"

namespace zelvane::codegen {
namespace {

constexpr std::string_view kStructPrefix = "struct:";

// A parameter index: decimal digits with an optional leading "+", at most the largest u64.
std::optional<std::size_t> parse_index(std::string_view text) {
  // from_chars takes no leading "+", so one is removed here. "+2" gives 2, while "++2" still fails
  // on the second sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A parse that stops early is refused as well: "2x" reads 2 but ends before the "x". A number
  // beyond u64 sets the error instead of wrapping.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// The length of the run of "*" and " " that ends `type`.
std::size_t star_run_length(std::string_view type) {
  // For "char * *" the run is the last four characters, " * *", so cutting it off leaves "char"
  // without a trailing space.
  std::size_t at = type.size();
  while (at > 0 && (type[at - 1] == '*' || type[at - 1] == ' '))
    --at;
  return type.size() - at;
}

// The kinds whose memory an offset can refer to. Out and OutPtr are C pointers too, but they stand
// for a single slot and so are no valid target.
bool is_pointer_kind(CParamKind::Tag tag) {
  return tag == CParamKind::Tag::String || tag == CParamKind::Tag::Bytes ||
         tag == CParamKind::Tag::Buffer;
}

// The C type an out-pointer's slot points at: "char **" gives "char *".
std::string_view out_ptr_pointee(std::string_view type) {
  type = trim_end(type);
  if (type.ends_with('*')) type.remove_suffix(1);
  return trim_end(type);
}

// The kind parser tags a text as Struct by its prefix alone, so the descriptor can still be
// malformed here. It then yields "()" instead of a name.
std::string struct_type(const model::Param& param, bool qualified) {
  std::optional<StructSpec> spec = parse_struct_type_spec(param.ts_type);
  if (!spec) return "()";
  return (qualified ? "crate::" : "") + struct_rust_name(*spec);
}

}  // namespace

// The words must match exactly and in lower case, so "String" is Plain. A "len:" or "outptr:"
// whose index does not parse drops through to Plain too, and no error is raised here.
CParamKind parse_c_param_kind(const model::Param& param) {
  using Tag = CParamKind::Tag;
  std::string_view text = param.ts_type;
  if (text == "string") return {Tag::String};
  if (text == "bytes") return {Tag::Bytes};
  if (text == "buffer") return {Tag::Buffer};
  if (text == "out") return {Tag::Out};
  if (text.starts_with(kStructPrefix)) return {Tag::Struct};
  if (text.starts_with("len:")) {
    if (std::optional<std::size_t> n = parse_index(text.substr(4))) return {Tag::Len, *n};
  } else if (text.starts_with("outptr:")) {
    if (std::optional<std::size_t> n = parse_index(text.substr(7))) return {Tag::OutPtr, *n};
  }
  return {Tag::Plain};
}

// All kinds are collected before any check, because an out-pointer may refer to a parameter that
// comes after it.
std::vector<CParamKind> c_param_kinds(const model::ExportedFn& fn) {
  std::vector<CParamKind> kinds;
  for (const model::Param& param : fn.params)
    kinds.push_back(parse_c_param_kind(param));
  // The bound is tested before the lookup, since a parsed index can be as large as the text
  // allows. Callers may index the parameters by a target once this has passed.
  auto points_into = [&](std::size_t n) {
    return n < kinds.size() && is_pointer_kind(kinds[n].tag);
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // An out-pointer that names itself is refused as well: "outptr:1" on parameter 1 finds an
    // OutPtr there, which is not a pointer kind.
    if (kinds[i].tag == CParamKind::Tag::OutPtr && !points_into(kinds[i].target)) {
      bail(
          "`{}`: the parameter `{}` points into parameter {}, which is no string, bytes or "
          "buffer parameter of the function",
          fn.name, fn.params[i].name, kinds[i].target);
    }
  }
  if (std::optional<std::size_t> n = return_offset_target(fn)) {
    if (!points_into(*n)) {
      bail(
          "`{}` returns a pointer into parameter {}, which is no string, bytes or buffer "
          "parameter of the function",
          fn.name, *n);
    }
    // A missing return type counts as void, so "ptr:0" without one is refused and the message
    // shows `void`.
    std::string_view returned = fn.native_return ? std::string_view(*fn.native_return) : "void";
    if (returned.find('*') == std::string_view::npos)
      bail("`{}` returns a pointer into parameter {}, but its C return type is `{}`", fn.name, *n,
           returned);
  }
  return kinds;
}

// A "ptr:" with an unreadable index gives none, just as a text without the prefix does, so
// c_param_kinds raises no error for it.
std::optional<std::size_t> return_offset_target(const model::ExportedFn& fn) {
  if (!fn.returns.starts_with("ptr:")) return std::nullopt;
  return parse_index(std::string_view(fn.returns).substr(4));
}

std::string struct_rust_name(const StructSpec& spec) {
  std::string_view name = spec.name;
  if (name.starts_with("struct ")) name.remove_prefix(7);
  return std::string(trim(name));
}

// Functions are taken in export order, and within one function the parameters come before the
// return. When two descriptors share a name but differ in fields, the earlier one stays and the
// later is dropped. Texts that are no well-formed struct descriptor are skipped.
std::vector<StructSpec> c_struct_specs(const model::Manifest& manifest) {
  std::vector<StructSpec> specs;
  auto take = [&](std::string_view text) {
    std::optional<StructSpec> spec = parse_struct_type_spec(text);
    if (!spec) return;
    for (const StructSpec& taken : specs) {
      if (taken.name == spec->name) return;
    }
    specs.push_back(std::move(*spec));
  };
  for (const model::ExportedFn& fn : manifest.exports) {
    for (const model::Param& param : fn.params)
      take(param.ts_type);
    take(fn.returns);
  }
  return specs;
}

// The search runs from the length parameters back to the pointer: with "len:0" on both `n` and
// `m`, pointer 0 gets `n`. The name is escaped because it becomes a Rust expression, so `type` is
// written r#type.
std::string c_len_arg(const model::ExportedFn& fn, std::size_t index) {
  for (const model::Param& param : fn.params) {
    CParamKind kind = parse_c_param_kind(param);
    if (kind.tag == CParamKind::Tag::Len && kind.target == index)
      return fmt::format("crate::__zelvane_c_abi::len({})", escape_rust_ident(param.name));
  }
  return "0";
}

// The view refers to the string inside `param`, so it must not outlive that parameter.
std::string_view c_param_type(const model::Param& param) {
  return param.native_type ? std::string_view(*param.native_type) : "int";
}

// Spaces between stars vanish because only the stars are counted: "char * *" with "p" has two,
// which gives "char **p". Without stars the trailing spaces still come off, so "unsigned long "
// with "n" gives "unsigned long n".
std::string c_declaration(std::string_view type, std::string_view declarator) {
  std::size_t run = star_run_length(type);
  std::string_view stars = type.substr(type.size() - run);
  std::size_t count = static_cast<std::size_t>(std::count(stars.begin(), stars.end(), '*'));
  std::string_view rest = type.substr(0, type.size() - run);
  if (count == 0) return fmt::format("{} {}", rest, declarator);
  return fmt::format("{} {}{}", rest, std::string(count, '*'), declarator);
}

// The stars go first so that in "char const*" the last word is a plain "const", which the word
// filter can match. Joining the words again also reduces runs of spaces to one.
std::string c_base_type(std::string_view type) {
  type.remove_suffix(star_run_length(type));
  std::vector<std::string_view> words;
  for (std::string_view word : split_whitespace(type)) {
    if (word != "const") words.push_back(word);
  }
  return join(words, " ");
}

std::string c_prototype(const model::ExportedFn& fn, std::string_view name) {
  std::vector<std::string> params;
  for (const model::Param& param : fn.params)
    params.push_back(c_declaration(c_param_type(param), param.name));
  // An empty list is written as "void", because before C23 empty parentheses declare a function
  // with unspecified parameters.
  std::string list = params.empty() ? "void" : join(params, ", ");
  std::string_view returned = fn.native_return ? std::string_view(*fn.native_return) : "void";
  // The name with its parameter list serves as the declarator, so the stars of a return type land
  // directly before the name.
  return c_declaration(returned, fmt::format("{}({})", name, list));
}

std::string rust_scalar_type(std::string_view type) {
  std::optional<front_end::CTypeMapping> mapping = front_end::c_type_to_rust(type);
  return mapping ? std::string(mapping->ffi_type) : "()";
}

// Every trailing star is removed, so "char **" gives the same result as "char *". The comparison
// is with the whole base, so "unsigned char" goes on to the scalar mapping.
std::string rust_pointee_type(std::string_view type) {
  std::string base = c_base_type(type);
  if (base == "void") return "std::ffi::c_void";
  if (base == "char") return "std::ffi::c_char";
  return rust_scalar_type(base);
}

// A well-formed struct descriptor in `returns` wins over the C return type. Any pointer comes back
// as *mut, even from "const char *", since the const is dropped with the base type.
std::optional<std::string> rust_return_type(const model::ExportedFn& fn) {
  if (std::optional<StructSpec> spec = parse_struct_type_spec(fn.returns))
    return "crate::" + struct_rust_name(*spec);
  std::string_view type = fn.native_return ? std::string_view(*fn.native_return) : "void";
  if (type.find('*') != std::string_view::npos) return "*mut " + rust_pointee_type(type);
  if (type == "void") return std::nullopt;
  return rust_scalar_type(type);
}

// Whether a pointer is *const or *mut follows from the kind and not from a const in the C type.
// Struct names stand without "crate::" here, unlike in the stub.
std::string c_abi_param_type(const model::Param& param, const CParamKind& kind) {
  std::string_view type = c_param_type(param);
  switch (kind.tag) {
    case CParamKind::Tag::Plain:
    case CParamKind::Tag::Len:
      return rust_scalar_type(type);
    case CParamKind::Tag::String:
      return "*const c_char";
    case CParamKind::Tag::Bytes:
      return "*const " + rust_pointee_type(type);
    case CParamKind::Tag::Buffer:
      return "*mut " + rust_pointee_type(type);
    case CParamKind::Tag::Out:
      return "*mut " + rust_scalar_type(c_base_type(type));
    case CParamKind::Tag::Struct:
      return struct_type(param, false);
    case CParamKind::Tag::OutPtr:
      return "*mut *const " + rust_pointee_type(out_ptr_pointee(type));
  }
  return "()";
}

// The stub gets slices and references in place of raw pointers. A length has no entry because the
// slice carries it. Option stands where NULL has to be told apart, and an out-pointer's inner
// Option<usize> is an offset instead of an address.
std::optional<std::string> port_stub_param_type(const model::Param& param, const CParamKind& kind) {
  std::string_view type = c_param_type(param);
  switch (kind.tag) {
    case CParamKind::Tag::Plain:
      return rust_scalar_type(type);
    case CParamKind::Tag::Len:
      return std::nullopt;
    case CParamKind::Tag::String:
      return "Option<&[u8]>";
    case CParamKind::Tag::Bytes:
      return "&[u8]";
    case CParamKind::Tag::Buffer:
      return "&mut [u8]";
    case CParamKind::Tag::Out:
      return fmt::format("Option<&mut {}>", rust_scalar_type(c_base_type(type)));
    case CParamKind::Tag::Struct:
      return struct_type(param, true);
    case CParamKind::Tag::OutPtr:
      return "Option<&mut Option<usize>>";
  }
  return std::nullopt;
}

std::string comment_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: the bytes of "ü" would be negative there, count as
    // less than 0x20 and be blanked. Each control byte becomes one space, so the length stays the
    // same.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

}  // namespace zelvane::codegen
