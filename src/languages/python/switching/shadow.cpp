/*
 * Generates the Python shadow module of a unit and writes it out. python_shadow_text fills the
 * fixed template and appends a definition for each exported function, class and kept name;
 * write_python_shadow picks the target path, adds the kill switch and writes the file. The
 * appended code refers to a source file by its index in the source list, so the list put into the
 * template and the later lookups must use the same `sources`.
 */
#include "languages/python/switching/shadow.h"

#include <fmt/format.h>

#include "base/embedded.h"
#include "base/error.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "harness/pyo3_module.h"
#include "switching/marker_blocks.h"

namespace zelvane::switching {

std::string python_shadow_text(const model::Manifest& m, const std::filesystem::path& crate) {
  const std::vector<std::string> sources = source_list(m);
  std::vector<std::string> quoted_sources;
  // Kept in the order of `sources`, since the definitions below name a file by its position there.
  for (const std::string& file : sources)
    quoted_sources.push_back(debug_quote(display_path(m.root / file)));
  const auto [package_dir, module] = harness::python_module_location(crate, m);
  std::string text = fill_template(
      Template::kSwitchingShadowPy,
      {{"sources", join(quoted_sources, ", ")},
       {"package_dir", debug_quote(display_path(package_dir))},
       {"module", debug_quote(codegen::crate_ident(m))},
       {"switch", debug_quote(codegen::unit_switch_variable(m.crate_name))},
       {"block", debug_quote(fmt::format("{} {} is on.", kBeginMarker, m.crate_name))},
       {"codec", template_text(Template::kLanguagesPythonDriverCodecPy)}});

  std::vector<std::string> effectful;
  for (const std::string& name : effectful_names(m))
    effectful.push_back(debug_quote(name));
  // The doubled braces come out as literal ones, giving `_EFFECTFUL = {"fill"}`. With no names the
  // line reads `_EFFECTFUL = {}`, an empty dict in Python, on which membership tests work as well.
  text += fmt::format("\n\n_EFFECTFUL = {{{}}}\n", join(effectful, ", "));
  // Each function becomes a stub that takes any arguments and hands them on: `parse`, in the file
  // at index 1, becomes `return _call(1, "parse", args, kwargs)`.
  for (const model::ExportedFn& f : m.exports) {
    text += fmt::format("\n\ndef {}(*args, **kwargs):\n    return _call({}, {}, args, kwargs)\n",
                        f.name, source_index(sources, f.file), debug_quote(f.name));
  }
  for (const model::ExportedClass& c : m.classes) {
    // The constructor is written for every class, so a class without methods still has a body and
    // stays valid Python.
    text += fmt::format(
        "\n\nclass {0}(_Shadowed):\n    def __init__(self, *args, **kwargs):\n"
        "        _Shadowed.__init__(self, {1}, {2}, args, kwargs)\n",
        c.name, source_index(sources, c.file), debug_quote(c.name));
    // Methods pass just their name, because the constructor has already handed over the file index
    // and the class name.
    for (const model::ExportedFn& method : c.methods) {
      text += fmt::format(
          "\n    def {}(self, *args, **kwargs):\n        return self._call({}, args, kwargs)\n",
          method.name, debug_quote(method.name));
    }
  }
  // The name is bound to the original's own object, after the template text that has to define
  // `_legacy`. The reason is written into a Python comment, so it must be a single line.
  for (const model::JsOnly& k : m.js_only) {
    text += fmt::format("\n\n# Stays in Python ({}).\n{} = _legacy[{}].{}\n", k.reason, k.name,
                        source_index(sources, k.file), k.name);
  }
  return text;
}

void write_python_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome) {
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  const std::string& switch_variable = shadow.switch_variable;
  for (const model::ExportedClass& c : m.classes)
    outcome.exports.push_back("class " + c.name);
  // A path given in `shadow` wins; otherwise the module goes to the crate's `shadow` folder under
  // a name ending in `_shadow.py`.
  const std::filesystem::path target =
      shadow.path_or(crate / "shadow" / (crate_module_name(m.crate_name) + "_shadow.py"));
  prepare_target(crate, target);
  // The kill switch goes into the finished text, as python_shadow_text leaves it out.
  write_module(crate, target, insert_kill_switch(python_shadow_text(m, crate), switch_variable),
               true);
  outcome.path = target;
}

}  // namespace zelvane::switching
