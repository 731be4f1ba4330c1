/*
 * Assembles the files of a Ruby binding: the Rust library source, the `rbconv` module and the Ruby
 * wrapper, plus a note on parameters that accept only UTF-8 text. The plain glue and wrapper are
 * made first, and the batch classes are then worked into those texts. A refused batch ends up as a
 * Rust compile error carrying its message.
 */
#include "languages/ruby/glue/bindings.h"

#include <fmt/format.h>

#include <vector>

#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "languages/ruby/glue/batch_glue.h"
#include "languages/ruby/glue/glue.h"
#include "languages/ruby/glue/wrapper.h"

namespace zelvane::codegen {

BindingEntries ruby_binding_entries(const model::Manifest& manifest, const model::PortScan& scan) {
  // Works on a copy because `scan` is const, and the glue, the wrapper and the batches must all
  // see the same matched functions.
  std::vector<model::PortFn> functions = scan.functions;
  match_port_names(manifest, functions);
  BindingEntries out;
  std::string lib_rs = ruby_rust_glue(manifest, functions);
  std::string wrapper = ruby_wrapper_source(manifest, functions);
  if (!manifest.batches.empty()) {
    model::PortScan matched = scan;
    matched.functions = functions;
    auto glue = magnus_batch_glue(manifest, matched);
    if (auto* made = std::get_if<MagnusBatchGlue>(&glue)) {
      // The classes go before the extension's `init`, their registrations at its end.
      const size_t init = lib_rs.rfind("\n#[magnus::init(");
      const size_t end = lib_rs.rfind("    Ok(())\n}\n");
      if (init != std::string::npos && end != std::string::npos && init < end) {
        // The later position is filled first. Inserting the classes at `init` would shift
        // everything after it and leave `end` pointing at the wrong place.
        lib_rs.insert(end, made->registrations);
        lib_rs.insert(init, made->classes);
      }
      // The Ruby classes are added only when the native half was made, since each of them creates
      // a native object.
      if (auto ruby = ruby_batch_glue(manifest, matched);
          auto* text = std::get_if<std::string>(&ruby))
        wrapper += "\n" + *text;
    } else {
      lib_rs +=
          fmt::format("\ncompile_error!({});\n", debug_quote(std::get<BatchRefusal>(glue).message));
    }
  }
  // Lists each text-only parameter for a single note. A type that merely contains strings is
  // worded as "the strings in" that parameter.
  std::vector<std::string> texts;
  for (const model::PortFn& function : functions)
    for (const model::PortParam& param : function.params)
      if (ruby_takes_text_only(param.ty))
        texts.push_back(fmt::format("{}`{}` of {}",
                                    ruby_takes_text_directly(param.ty) ? "" : "the strings in ",
                                    param.name, function.name));
  if (!texts.empty()) {
    out.notes.push_back(fmt::format(
        "The binding takes {} as UTF-8 text (a Rust `String`): a string the app passes in another "
        "encoding (ISO-8859-1, ASCII-8BIT, ...) or with bytes that are not UTF-8 gets a "
        "TypeError, and `diff` counts it as a difference. Give such a parameter "
        "`serde_json::Value` (then run `zelvane refresh`) to get it as {{\"$enc\": [encoding, "
        "bytes]}}, and return one to give the app a string in that encoding; `record` draws such "
        "strings only for a parameter the port takes so.",
        join(texts, ", ")));
  }
  out.lib_rs = std::move(lib_rs);
  out.files.push_back({"src/rbconv.rs", std::string(ruby_rbconv_source())});
  out.files.push_back({ruby_wrapper_path(manifest), std::move(wrapper)});
  return out;
}

}  // namespace zelvane::codegen
