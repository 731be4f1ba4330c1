/*
 * Writes the text of a Rust module with one function per export: doc lines, a signature, a
 * statement that touches the parameters, and an `unimplemented!` body. For each function
 * c_param_kinds runs first and throws on a bad offset, and the later lookups by target index
 * depend on that. The signature and the touch statement come from two separate lists that must
 * leave out the same parameters. Text that goes into doc comments passes through comment_text, so
 * a line break in it cannot end the comment early.
 */
#include "languages/c/glue/port_stubs.h"

#include <fmt/format.h>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "languages/c/glue/param_kinds.h"

namespace zelvane::codegen {
namespace {

// `text` with its one "{unit}" replaced.
// The message as the literal of `unimplemented!`, which reads it as a format string: braces
// doubled first, then quoted.
std::string format_literal(std::string_view message) {
  std::string doubled;
  for (char c : message) {
    doubled += c;
    // "dir/{x}.c" becomes "dir/{{x}}.c", which Rust prints with single braces again. Because
    // quoting comes last, nothing it adds gets doubled.
    if (c == '{' || c == '}') doubled += c;
  }
  return debug_quote(doubled);
}

// The doc lines a parameter of kind `kind` adds to its stub's comment.
void param_doc(const model::ExportedFn& fn, const model::Param& param, const CParamKind& kind,
               std::string& out) {
  std::string name = comment_text(param.name);
  switch (kind.tag) {
    case CParamKind::Tag::String:
      out += fmt::format(
          "///\n/// `{}`: the bytes of the C string, without its NUL; `None` for "
          "`NULL`.\n",
          name);
      return;
    case CParamKind::Tag::Bytes:
      out += fmt::format(
          "///\n/// `{}`: the bytes the C code reads, as long as its length parameter says.\n",
          name);
      return;
    case CParamKind::Tag::Buffer:
      out += fmt::format(
          "///\n/// `{}`: the buffer the C code writes, as long as its size "
          "parameter says (a negative size is empty).\n",
          name);
      return;
    case CParamKind::Tag::Out:
      out += fmt::format("///\n/// `{}`: the value behind the pointer; `None` for `NULL`.\n", name);
      return;
    // Indexing by `target` needs kinds that came from c_param_kinds, which has made sure that the
    // parameter exists.
    case CParamKind::Tag::OutPtr:
      out += fmt::format(
          "///\n/// `{}`: the pointer behind it, as the offset into `{}` it points "
          "to (`None` for `NULL`); the outer `None` is a `NULL` `{}`.\n",
          name, comment_text(fn.params[kind.target].name), comment_text(c_param_type(param)));
      return;
    case CParamKind::Tag::Plain:
    case CParamKind::Tag::Len:
    case CParamKind::Tag::Struct:
      return;
  }
}

}  // namespace

// Kinds are parsed one at a time here, so this never throws for a bad offset. A length yields no
// type and is skipped.
std::vector<std::string> port_stub_param_list(std::span<const model::Param> params) {
  std::vector<std::string> list;
  for (const model::Param& param : params) {
    if (std::optional<std::string> type = port_stub_param_type(param, parse_c_param_kind(param)))
      list.push_back(fmt::format("{}: {}", escape_rust_ident(param.name), *type));
  }
  return list;
}

// This must skip exactly what port_stub_param_list skips, or the body would name a variable the
// signature lacks.
std::vector<std::string> port_stub_touch_list(std::span<const model::Param> params) {
  std::vector<std::string> list;
  for (const model::Param& param : params) {
    if (parse_c_param_kind(param).tag != CParamKind::Tag::Len)
      list.push_back("&" + escape_rust_ident(param.name));
  }
  return list;
}

std::string c_abi_doc_comment(const model::Manifest& manifest) {
  std::string out =
      fill_template(Template::kLanguagesCGluePortHeaderRs, {{"unit", comment_text(manifest.unit)}});
  for (const model::ExportedFn& fn : manifest.exports) {
    // A refusal throws out of the whole call, so the caller gets no partial text for the functions
    // before it.
    std::vector<CParamKind> kinds = c_param_kinds(fn);
    // The full prototype is shown when there is one, otherwise just the name.
    out +=
        fmt::format("\n/// Port of `{}` (`{}:{}`).\n", comment_text(fn.prototype.value_or(fn.name)),
                    comment_text(fn.file), fn.line);
    for (std::size_t i = 0; i < fn.params.size(); ++i)
      param_doc(fn, fn.params[i], kinds[i], out);
    std::optional<std::size_t> target = return_offset_target(fn);
    if (target) {
      out += fmt::format(
          "///\n/// Returns the offset into `{}` that the C function's pointer "
          "points to; `None` for `NULL`.\n",
          comment_text(fn.params[*target].name));
    }
    std::string returned;
    // The offset has to be tested first: such a function returns a C pointer, so rust_return_type
    // would give a raw *mut type.
    if (target) {
      returned = " -> Option<usize>";
    } else if (std::optional<std::string> type = rust_return_type(fn)) {
      returned = " -> " + *type;
    }
    out += fmt::format("pub fn {}({}){} {{\n", fn.name, join(port_stub_param_list(fn.params), ", "),
                       returned);
    // Borrowing the parameters counts as a use, which keeps rustc from warning about unused
    // variables while the body is a placeholder. A single one is written without parentheses,
    // which rustc would report as unneeded, and with none the line is left out.
    std::vector<std::string> touched = port_stub_touch_list(fn.params);
    if (touched.size() == 1) {
      out += fmt::format("    let _ = {};\n", touched.front());
    } else if (touched.size() > 1) {
      out += fmt::format("    let _ = ({});\n", join(touched, ", "));
    }
    out += fmt::format("    unimplemented!({})\n}}\n",
                       format_literal(fmt::format("port `{}` from {}", fn.name, fn.file)));
  }
  return out;
}

}  // namespace zelvane::codegen
