/*
 * Generates the Rust source that exports C functions and forwards each call to the port.
 * c_abi_module_source first turns every manifest function into an `Export`, whose vectors are
 * indexed by parameter position. needs_of then gathers what those exports require, and the text is
 * written in order: struct copies, support code, and two exports per function. The generated
 * bodies name helpers in `__zelvane_c_abi`, so a helper newly used in a body must also be
 * requested through `Needs`, or the generated crate won't compile.
 */
#include "languages/c/glue/abi_module.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"
#include "model/port_scan.h"

namespace zelvane::codegen {
namespace {

using Tag = CParamKind::Tag;

std::string_view member(Template id) {
  return template_text(id);
}

// The expression of parameter `index` as a byte pointer.
std::string byte_base(const model::Param& param, Tag tag) {
  // A buffer arrives as a `*mut` pointer, so it needs `cast_const` to give the same `*const u8` as
  // the other kinds.
  std::string name = escape_rust_ident(param.name);
  return tag == Tag::Buffer ? name + ".cast::<u8>().cast_const()" : name + ".cast::<u8>()";
}

// The closure that tells whether an offset lies within parameter `index` of `fn`, a string,
// bytes or buffer parameter.
std::string offset_fits(const model::ExportedFn& fn, std::size_t index, Tag tag) {
  // Any tag other than `String` takes the bytes form, which also needs the length expression from
  // c_len_arg. The raw pointer is used here, not the converted argument that goes to the port.
  std::string name = escape_rust_ident(fn.params[index].name);
  if (tag == Tag::String)
    return fmt::format("|zv_at| crate::__zelvane_c_abi::str_reaches({}, zv_at)", name);
  return fmt::format("|zv_at| crate::__zelvane_c_abi::bytes_reach({}.cast::<u8>(), {}, zv_at)",
                     name, c_len_arg(fn, index));
}

// Whether the port reads string parameter `param` of `fn` as `CChars`: its own parameter of the
// same name is typed so.
bool reads_as_chars(const model::ExportedFn& fn, const model::Param& param,
                    const std::vector<model::PortFn>& ports) {
  // Port parameters are compared in escaped form, so a C parameter `type` matches `r#type`.
  std::string name = escape_rust_ident(param.name);
  for (const model::PortFn& port : ports) {
    std::string_view rust_name = port.rust_name;
    // The manifest holds the plain C name, so the raw-identifier prefix is taken off the port's
    // function name before comparing.
    if (rust_name.starts_with("r#")) rust_name.remove_prefix(2);
    if (rust_name != fn.name) continue;
    for (const model::PortParam& own : port.params) {
      // A substring test, so wrapped types such as `Option<crate::CChars<'_>>` count too.
      if (own.name == name) return own.ty.find("CChars") != std::string::npos;
    }
    // The first port function with the right name decides; if it lacks the parameter, later ones
    // aren't tried and the string is read as bytes.
    return false;
  }
  return false;
}

// What the exports of a unit need of the support code.
struct Needs {
  bool string = false;
  bool chars = false;
  bool c_str = false;
  bool bytes = false;
  bool buffer = false;
  bool out = false;
  bool out_ptr = false;
  bool len_param = false;
  // Set when a length expression is something other than "0", which means that a generated body
  // calls the `len` helper.
  bool len_call = false;
  bool ptr_return = false;
  bool str_target = false;
  bool bytes_target = false;

  // The flags left out here are set only beside one that is listed: `chars` and `c_str` come with
  // `string`, the target flags with `out_ptr` or `ptr_return`, and `len_call` with a bytes or
  // buffer parameter or with a target. A new flag that can stand alone must be added.
  bool module() const {
    return string || bytes || buffer || out || out_ptr || len_param || ptr_return;
  }
};

// One exported function as the generator sees it: its kinds and how each string is read.
struct Export {
  // Points into the manifest's export list, so the manifest must outlive the `Export`.
  const model::ExportedFn* fn = nullptr;
  // Needs one entry per parameter, as does `as_chars`, because both are read by parameter index.
  std::vector<CParamKind> kinds;
  std::vector<bool> as_chars;
};

// Records which range check the generated closure will call for parameter `n`. The split between
// strings and everything else must stay the same as in offset_fits, which writes that call.
void note_target(const Export& e, std::size_t n, Needs& needs) {
  if (e.kinds[n].tag == Tag::String) {
    needs.str_target = true;
  } else {
    needs.bytes_target = true;
    if (c_len_arg(*e.fn, n) != "0") needs.len_call = true;
  }
}

// Merges the needs of all functions, since one support module serves the whole crate.
Needs needs_of(const std::vector<Export>& exports) {
  Needs needs;
  for (const Export& e : exports) {
    for (std::size_t i = 0; i < e.kinds.size(); ++i) {
      switch (e.kinds[i].tag) {
        case Tag::String:
          needs.string = true;
          (e.as_chars[i] ? needs.chars : needs.c_str) = true;
          break;
        case Tag::Bytes:
        case Tag::Buffer:
          (e.kinds[i].tag == Tag::Bytes ? needs.bytes : needs.buffer) = true;
          // "0" is the length text of a pointer with no length parameter; such a call passes a
          // literal and needs no helper.
          if (c_len_arg(*e.fn, i) != "0") needs.len_call = true;
          break;
        case Tag::Len:
          needs.len_param = true;
          break;
        case Tag::Out:
          needs.out = true;
          break;
        case Tag::OutPtr:
          needs.out_ptr = true;
          note_target(e, e.kinds[i].target, needs);
          break;
        // These are handed to the port unchanged, so they ask for no support code.
        case Tag::Plain:
        case Tag::Struct:
          break;
      }
    }
    // A returned pointer needs its target's range check even when the function has no out-pointer
    // parameter.
    if (std::optional<std::size_t> n = return_offset_target(*e.fn)) {
      needs.ptr_return = true;
      note_target(e, *n, needs);
    }
  }
  return needs;
}

// The members follow a fixed order, whatever the order of the functions, so the same set of needs
// gives the same text.
std::string support_module(const Needs& needs) {
  std::vector<std::string_view> members;
  if (needs.chars) members.push_back(member(Template::kLanguagesCGlueAbiCCharsRs));
  if (needs.c_str) members.push_back(member(Template::kLanguagesCGlueAbiCStrRs));
  if (needs.bytes) members.push_back(member(Template::kLanguagesCGlueAbiBytesRs));
  if (needs.buffer) members.push_back(member(Template::kLanguagesCGlueAbiBytesMutRs));
  if (needs.out) members.push_back(member(Template::kLanguagesCGlueAbiOutRs));
  if (needs.out_ptr) members.push_back(member(Template::kLanguagesCGlueAbiOffsetInRs));
  // Out-pointers and returned pointers share this member; the joint condition adds it once when a
  // unit has both, as a second definition would not compile.
  if (needs.out_ptr || needs.ptr_return)
    members.push_back(member(Template::kLanguagesCGlueAbiCheckedOffsetRs));
  if (needs.str_target) members.push_back(member(Template::kLanguagesCGlueAbiStrReachesRs));
  if (needs.bytes_target) members.push_back(member(Template::kLanguagesCGlueAbiBytesReachRs));
  if (needs.len_call) members.push_back(member(Template::kLanguagesCGlueAbiLenRs));
  return fmt::format("\nmod __zelvane_c_abi {{\n{}}}\n", join(members, "\n"));
}

std::string struct_copy(const StructSpec& spec) {
  std::string name = struct_rust_name(spec);
  std::vector<std::string_view> allowed;
  // A name gets the lint exemption if it doesn't start with a capital or contains an underscore:
  // `point` and `my_point` do, `Point` doesn't. The test for an empty name comes first because
  // `front` may not be called on an empty string.
  if (name.empty() || !(name.front() >= 'A' && name.front() <= 'Z') ||
      name.find('_') != std::string::npos)
    allowed.push_back("non_camel_case_types");
  for (const StructField& field : spec.fields) {
    if (std::any_of(field.name.begin(), field.name.end(),
                    [](char c) { return c >= 'A' && c <= 'Z'; })) {
      allowed.push_back("non_snake_case");
      // One field with a capital is enough; stopping here lists the lint once.
      break;
    }
  }
  std::string out = fmt::format(
      "\n/// `{}` as C lays it out: passed and returned by value.\n#[repr(C)]\n"
      "#[derive(Clone, Copy, Debug, Default, PartialEq)]\n",
      comment_text(spec.name));
  if (!allowed.empty()) out += fmt::format("#[allow({})]\n", join(allowed, ", "));
  return out + fmt::format("pub struct {} {{\n{}}}\n", name, rust_struct_fields(spec));
}

// The body of both exports of `e`.
std::string export_body(const Export& e) {
  // Builds the body from the inside out: the port call, then a `match` around it if the function
  // returns a pointer into a parameter, then the out-pointer lines before and after. A length
  // parameter yields no argument, so the port call can have fewer arguments than the export has
  // parameters.
  const model::ExportedFn& fn = *e.fn;
  std::vector<std::string> args;
  std::vector<OutPtrSlot> slots;
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    if (std::optional<std::string> arg = c_abi_arg_expr(fn, i, e.as_chars[i]))
      args.push_back(std::move(*arg));
    if (std::optional<OutPtrSlot> slot = c_outptr_slot(fn, i)) slots.push_back(std::move(*slot));
  }
  std::string call = fmt::format("port::{}({})", fn.name, join(args, ", "));
  std::string value = call;
  if (std::optional<std::size_t> n = return_offset_target(fn)) {
    Tag tag = e.kinds[*n].tag;
    std::string target = escape_rust_ident(fn.params[*n].name);
    // The result is built as a `*mut` pointer, so a string or bytes pointer, which is `*const`,
    // has to be cast first; a buffer already is `*mut`.
    std::string base = tag == Tag::Buffer ? target : target + ".cast_mut()";
    // Drops the five characters of "*mut ", leaving the pointee: "*mut std::ffi::c_char" gives
    // "std::ffi::c_char". The return type must start that way, and `substr` throws
    // std::out_of_range for a text shorter than five characters.
    std::string pointee = rust_return_type(fn).value_or("").substr(5);
    // The port answers with an optional offset: `Some` becomes the parameter's address plus the
    // checked offset, `None` becomes null. `wrapping_add` is a safe method in Rust, so the
    // expression needs no `unsafe` block.
    value = fmt::format(
        "match {} {{\n"
        "        Some(offset) => {}.cast::<u8>().wrapping_add("
        "crate::__zelvane_c_abi::checked_offset(offset, {})).cast(),\n"
        "        None => std::ptr::null_mut::<{}>(),\n"
        "    }}",
        call, base, offset_fits(fn, *n, tag), pointee);
  }
  if (slots.empty()) return value;
  std::string prelude = outptr_prelude(slots);
  std::string write_back = outptr_write_back(slots);
  // Without a return value there is nothing to keep, so the call ends as a plain statement before
  // the write-back.
  if (!rust_return_type(fn)) return fmt::format("{}{};{}", prelude, value, write_back);
  // The result is held in a local because the write-back has to run after the port call but before
  // the return.
  return fmt::format("{}let result = {};{}\n    result", prelude, value, write_back);
}

std::string exports_of(const Export& e) {
  const model::ExportedFn& fn = *e.fn;
  std::vector<std::string> params;
  // Length parameters stay in this list although the port doesn't receive them: C callers still
  // pass them.
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    params.push_back(fmt::format("{}: {}", escape_rust_ident(fn.params[i].name),
                                 c_abi_param_type(fn.params[i], e.kinds[i])));
  }
  std::string list = join(params, ", ");
  std::optional<std::string> returned = rust_return_type(fn);
  std::string ret = returned ? " -> " + *returned : "";
  std::string body = export_body(e);
  // Both exports share parameters, return type and body and differ in name and `cfg`. The first is
  // compiled out under the `shadow` feature, because its symbol would clash with the original C
  // function linked into the same program.
  return fmt::format(
      "\n/// `{0}` (`{1}:{2}`).\n"
      "#[cfg(not(feature = \"shadow\"))]\n"
      "// SAFETY: exported under the C name it replaces: link it instead of the original object.\n"
      "#[unsafe(no_mangle)]\n"
      "pub extern \"C\" fn {3}({4}){5} {{\n    {6}\n}}\n"
      "\n/// `{3}` as `zelvane_{3}`, for shadow builds beside the original.\n"
      "// SAFETY: a name no C code defines.\n"
      "#[unsafe(no_mangle)]\n"
      "pub extern \"C\" fn zelvane_{3}({4}){5} {{\n    {6}\n}}\n",
      comment_text(fn.prototype.value_or(fn.name)), comment_text(fn.file), fn.line, fn.name, list,
      ret, body);
}

}  // namespace

std::optional<std::string> c_abi_arg_expr(const model::ExportedFn& fn, std::size_t index,
                                          bool as_chars) {
  const model::Param& param = fn.params.at(index);
  std::string name = escape_rust_ident(param.name);
  switch (parse_c_param_kind(param).tag) {
    case Tag::Plain:
    case Tag::Struct:
      return name;
    case Tag::String:
      return fmt::format("crate::__zelvane_c_abi::{}({})", as_chars ? "c_chars" : "c_str", name);
    case Tag::Bytes:
      return fmt::format("crate::__zelvane_c_abi::bytes({}.cast::<u8>(), {})", name,
                         c_len_arg(fn, index));
    case Tag::Buffer:
      return fmt::format("crate::__zelvane_c_abi::bytes_mut({}.cast::<u8>(), {})", name,
                         c_len_arg(fn, index));
    case Tag::Len:
      return std::nullopt;
    case Tag::Out:
      return fmt::format("crate::__zelvane_c_abi::out({})", name);
    case Tag::OutPtr:
      // Names the local that outptr_prelude declares, so both must build the name alike. The
      // unescaped name works even for a keyword: `type` becomes `type_offset`.
      return fmt::format("{}_offset.as_mut()", param.name);
  }
  return std::nullopt;
}

std::optional<OutPtrSlot> c_outptr_slot(const model::ExportedFn& fn, std::size_t index) {
  const model::Param& param = fn.params.at(index);
  CParamKind kind = parse_c_param_kind(param);
  // The range check has to come before the indexing below, which isn't bounds-checked.
  if (kind.tag != Tag::OutPtr || kind.target >= fn.params.size()) return std::nullopt;
  const model::Param& target = fn.params[kind.target];
  Tag target_tag = parse_c_param_kind(target).tag;
  return OutPtrSlot{escape_rust_ident(param.name), param.name, byte_base(target, target_tag),
                    offset_fits(fn, kind.target, target_tag)};
}

std::string outptr_prelude(std::span<const OutPtrSlot> slots) {
  std::string out;
  for (const OutPtrSlot& slot : slots) {
    // Each line ends with a newline and the indentation, so the next slot or the port call can
    // follow directly. outptr_write_back does the reverse and starts its lines with the newline.
    out += fmt::format("let mut {}_offset = crate::__zelvane_c_abi::offset_in({}, {});\n    ",
                       slot.plain, slot.slot, slot.base);
  }
  return out;
}

std::string outptr_write_back(std::span<const OutPtrSlot> slots) {
  std::string out;
  for (const OutPtrSlot& slot : slots) {
    // Uses the same base expression as the prelude, so the offset is turned back into a pointer
    // from the point it was measured from.
    out += fmt::format("\n    crate::__zelvane_c_abi::set_offset({}, {}, {}_offset, {});",
                       slot.slot, slot.base, slot.plain, slot.fits);
  }
  return out;
}

std::string rust_struct_fields(const StructSpec& spec) {
  std::string out;
  for (const StructField& field : spec.fields) {
    // Escaping lets a C field named `type` become `r#type`.
    out += fmt::format("    pub {}: {},\n", escape_rust_ident(field.name),
                       rust_scalar_type(field.type));
  }
  return out;
}

std::string c_abi_module_source(const model::Manifest& manifest, std::string_view port_text) {
  std::vector<model::PortFn> ports = scan_port_source(port_text).functions;
  std::vector<Export> exports;
  for (const model::ExportedFn& fn : manifest.exports) {
    // Takes the address of the manifest's own element, which is why the loop variable must stay a
    // reference; a copy would leave `fn` dangling.
    Export e{&fn, c_param_kinds(fn), {}};
    // Adds an entry for every parameter, false for those that aren't strings, to keep the
    // positions aligned with `kinds`.
    for (std::size_t i = 0; i < fn.params.size(); ++i)
      e.as_chars.push_back(e.kinds[i].tag == Tag::String &&
                           reads_as_chars(fn, fn.params[i], ports));
    exports.push_back(std::move(e));
  }
  Needs needs = needs_of(exports);

  std::string unit = comment_text(manifest.unit);
  std::string out = fmt::format(
      "//! C ABI for `{}`: drop-in replacements with the original names and signatures, "
      "generated\n"
      "//! by zelvane from `zelvane.json`. All of the crate's `unsafe` code lives in this file.\n"
      "\npub mod port;\n",
      unit);
  for (const StructSpec& spec : c_struct_specs(manifest))
    out += struct_copy(spec);
  if (needs.string) out += "\nuse std::ffi::c_char;\n";
  // Written outside the support module because the port refers to the type as `crate::CChars`.
  if (needs.chars) out += template_text(Template::kLanguagesCGlueCcharsRs);
  if (needs.module()) out += support_module(needs);
  for (const Export& e : exports)
    out += exports_of(e);
  return out;
}

}  // namespace zelvane::codegen
