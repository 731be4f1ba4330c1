#include "switching/shadow_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "base/console.h"
#include "base/embedded.h"
#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"
#include "json/write.h"
#include "languages/c/glue/header.h"
#include "languages/c/glue/shadow_harness.h"
#include "languages/go/driver/build.h"
#include "languages/go/front/front_end.h"
#include "languages/go/glue/go_types.h"
#include "languages/go/glue/shadow.h"
#include "languages/java/glue/shadow.h"
#include "languages/powershell/glue/bindings.h"
#include "languages/python/driver/capture_shim.h"
#include "languages/python/driver/diff.h"
#include "languages/python/driver/driver.h"
#include "languages/ruby/glue/glue.h"
#include "languages/ruby/glue/shadow.h"
#include "languages/swift/glue/bindings.h"
#include "languages/ts/front/erase_types.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "paths/relative_path.h"
#include "process/process.h"
#include "process/shell_words.h"
#include "switching/dispatch.h"
#include "switching/marker_blocks.h"
#include "switching/switched.h"

namespace zelvane::switching {
namespace {

// `crate_name` without its trailing "-rs" parts.
std::string base_name(std::string_view crate_name) {
  while (crate_name.ends_with("-rs"))
    crate_name.remove_suffix(3);
  return std::string(crate_name);
}

std::string module_name(std::string_view crate_name) {
  std::string name = base_name(crate_name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The files of every export, class and kept export, in byte order without repeats.
std::vector<std::string> source_list(const model::Manifest& m) {
  std::set<std::string> files;
  for (const model::ExportedFn& f : m.exports)
    files.insert(f.file);
  for (const model::ExportedClass& c : m.classes)
    files.insert(c.file);
  for (const model::JsOnly& k : m.js_only)
    files.insert(k.file);
  return {files.begin(), files.end()};
}

size_t source_index(const std::vector<std::string>& sources, const std::string& file) {
  const auto it = std::find(sources.begin(), sources.end(), file);
  return it == sources.end() ? 0 : static_cast<size_t>(it - sources.begin());
}

std::vector<std::string> effectful_names(const model::Manifest& m) {
  std::vector<std::string> names;
  for (const model::ExportedFn& f : m.exports) {
    if (!f.mutates.empty() || f.prints) names.push_back(f.name);
  }
  return names;
}

using Module = ShadowModule;

// `to` as a go.mod replacement seen from `from`: "./…" or "../…" when one lies within reach of
// the other, else the absolute path.
std::string go_mod_relative(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path relative = to.lexically_relative(from);
  if (relative.empty()) return to.generic_string();
  const std::string text = relative.generic_string();
  if (text == ".") return "./";
  return text.starts_with("..") ? text : "./" + text;
}

// A module inside the crate is written through its folder held open from the crate down, so a
// link put in place of a folder after the check cannot redirect the write.
void write_module(const std::filesystem::path& crate, const std::filesystem::path& target,
                  std::string_view text, bool wrapped) {
  const auto write = [&] {
    if (!paths::path_starts_with(target, crate)) {
      paths::write_file_atomically(target, text);
      return;
    }
    const paths::CrateFolder folder(crate, target.parent_path().lexically_relative(crate));
    folder.write_file(target.filename(), text);
  };
  if (!wrapped) {
    write();
    return;
  }
  with_file_context(FileAction::Writing, target, write);
}

// A module written inside the crate (no --out) is written only inside it: a link on its way
// that leads out of the crate is refused.
void refuse_crate_links(const std::filesystem::path& crate, const std::filesystem::path& target) {
  if (paths::path_starts_with(target, crate))
    paths::refuse_links_leaving_crate(crate, target.lexically_relative(crate));
}

// Checks that nothing is at `target` and makes its folder.
void prepare_target(const std::filesystem::path& crate, const std::filesystem::path& target) {
  refuse_crate_links(crate, target);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
    bail("{} exists; remove it first or pass --out", display_path(target));
  }
  if (!target.has_parent_path()) bail("output path has no folder");
  std::filesystem::create_directories(target.parent_path());
}

}  // namespace

std::string python_shadow_text(const model::Manifest& m, const std::filesystem::path& crate) {
  const std::vector<std::string> sources = source_list(m);
  std::vector<std::string> quoted_sources;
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
  text += fmt::format("\n\n_EFFECTFUL = {{{}}}\n", join(effectful, ", "));
  for (const model::ExportedFn& f : m.exports) {
    text += fmt::format("\n\ndef {}(*args, **kwargs):\n    return _call({}, {}, args, kwargs)\n",
                        f.name, source_index(sources, f.file), debug_quote(f.name));
  }
  for (const model::ExportedClass& c : m.classes) {
    text += fmt::format(
        "\n\nclass {0}(_Shadowed):\n    def __init__(self, *args, **kwargs):\n"
        "        _Shadowed.__init__(self, {1}, {2}, args, kwargs)\n",
        c.name, source_index(sources, c.file), debug_quote(c.name));
    for (const model::ExportedFn& method : c.methods) {
      text += fmt::format(
          "\n    def {}(self, *args, **kwargs):\n        return self._call({}, args, kwargs)\n",
          method.name, debug_quote(method.name));
    }
  }
  for (const model::JsOnly& k : m.js_only) {
    text += fmt::format("\n\n# Stays in Python ({}).\n{} = _legacy[{}].{}\n", k.reason, k.name,
                        source_index(sources, k.file), k.name);
  }
  return text;
}

namespace {

bool is_typescript_file(std::string_view file) {
  return file.ends_with(".ts") || file.ends_with(".tsx") || file.ends_with(".mts") ||
         file.ends_with(".cts");
}

// A source file's text, or the empty text when it cannot be read inside the repository.
std::string source_text(const model::Manifest& m, const std::string& file) {
  paths::RepoTextRead read = paths::read_repo_text_file(m.root, file);
  return read.kind == paths::RepoTextRead::Kind::Text ? std::move(read.text) : std::string();
}

bool matches(std::string_view pattern, std::string_view name, std::string_view text) {
  try {
    return Regex(fmt::format(fmt::runtime(pattern), Regex::escape(name))).is_match(text);
  } catch (const Error&) {
    return false;
  }
}

// How a source file offers the function `name`: as its default export (`export default
// function name`, `export default name`, `export { name as default }`, `module.exports = name`)
// and by its name.
struct Offered {
  bool as_default = false;
  bool by_name = true;
};

Offered offered(std::string_view name, std::string_view text) {
  if (name == "default") return {true, false};
  Offered out;
  out.as_default =
      matches(R"((?m)^\s*export\s+default\s+(async\s+)?function\s*\*?\s*{}\s*[<(])", name, text) ||
      matches(R"((?m)^\s*export\s+default\s+{}\s*;?\s*$)", name, text) ||
      matches(R"(export\s*\{{[^}}]*\b{}\s+as\s+default\b)", name, text) ||
      matches(R"((?m)^\s*module\.exports\s*=\s*{}\s*;?\s*$)", name, text);
  if (out.as_default) {
    out.by_name =
        matches(R"((?m)^\s*export\s+(async\s+)?function\s*\*?\s*{}\s*[<(])", name, text) ||
        matches(R"((?m)^\s*export\s+(const|let|var)\s+{}\b)", name, text) ||
        matches(R"(export\s*\{{[^}}]*\b{}\s*[,}}])", name, text) ||
        matches(R"(\bexports\.{}\s*=)", name, text) ||
        matches(R"((?m)^\s*module\.exports\s*=\s*\{{[^}}]*\b{}\b)", name, text);
  }
  return out;
}

}  // namespace

TsShadowForm ts_shadow_form(const model::Manifest& m) {
  const std::vector<std::string> sources = source_list(m);
  TsShadowForm form;
  form.typescript = std::any_of(sources.begin(), sources.end(),
                                [](const std::string& f) { return is_typescript_file(f); });
  if (!sources.empty())
    form.module = ts::module_form(m.root, sources.front(), source_text(m, sources.front()));
  return form;
}

namespace {

// The Node codec with the types TypeScript's strict mode asks of its functions.
std::string typed_node_codec() {
  std::string codec(template_text(Template::kLanguagesTsDriverCodecMjs));
  constexpr std::pair<std::string_view, std::string_view> kTyped[] = {
      {"const enc = (v, stack = [])", "const enc = (v: any, stack: any[] = []): any"},
      {"const dec = v =>", "const dec = (v: any): any =>"},
      {"const canon = (v, sort)", "const canon = (v: any, sort: boolean): any"},
      {"const same = (a, b, sort)", "const same = (a: unknown, b: unknown, sort = false): boolean"},
  };
  for (const auto& [from, to] : kTyped) {
    if (codec.find(from) == std::string::npos)
      throw std::logic_error(fmt::format("the Node codec template lacks `{}`", from));
    codec = replace_all(codec, from, to);
  }
  return codec;
}

// The shadow of an exported class: the original's instance and the port's side by side, every
// method checked against the port; `index` is the original's import.
std::string shadow_class_text(const model::ExportedClass& c, size_t index, bool commonjs_js) {
  std::string text = fmt::format(
      "\n/** `{0}`: a TS instance and a Rust instance side by side; callers get the TS results. "
      "*/\n"
      "{2}class {0} {{\n"
      "  #original: any\n"
      "  #port: any\n\n"
      "  constructor(...args: any[]) {{\n"
      "    if (mode === 'new' && native) {{\n"
      "      this.#port = new native.{0}(...args)\n"
      "      return\n"
      "    }}\n"
      "    this.#original = new (legacy{1} as any).{0}(...args)\n"
      "    if (!native || mode === 'old') return\n"
      "    try {{\n"
      "      this.#port = new native.{0}(...args)\n"
      "    }} catch (e) {{\n"
      "      shadowStats.mismatches += 1\n"
      "      report({{ fn: '{0} constructor', args: encoded(args), expected: {{ ok: true }}, "
      "actual: {{ error: thrown(e) }} }})\n"
      "    }}\n"
      "  }}\n",
      c.name, index, commonjs_js ? "" : "export ");
  for (const model::ExportedFn& method : c.methods) {
    text += fmt::format(
        "\n  {0}(...args: any[]): any {{\n    return this.#call('{0}', args)\n  }}\n", method.name);
  }
  text += fmt::format(
      "\n  #call(method: string, args: any[]): any {{\n"
      "    if (this.#original === undefined) return this.#port[method](...args)\n"
      "    if (this.#port === undefined) return this.#original[method](...args)\n"
      "    const name = '{0}.' + method\n"
      "    const runPort = () => this.#port[method](...args)\n"
      "    let result: any\n"
      "    try {{\n"
      "      result = this.#original[method](...args)\n"
      "    }} catch (e) {{\n"
      "      check(name, args, {{ error: thrown(e) }}, runPort)\n"
      "      throw e\n"
      "    }}\n"
      "    check(name, args, {{ ok: encoded(result) }}, runPort)\n"
      "    return result\n"
      "  }}\n"
      "}}\n",
      c.name);
  return text;
}

}  // namespace

std::string ts_shadow_text(const model::Manifest& m, const std::filesystem::path& crate,
                           const std::filesystem::path& target_folder, TsShadowForm form) {
  const std::vector<std::string> sources = source_list(m);
  const bool es_module = form.module == ts::ModuleForm::EsModule;
  // JavaScript in CommonJS form requires the originals and sets `module.exports`; every other
  // form is written as an ES module, which tsx and tsc also turn into CommonJS.
  const bool commonjs_js = !form.typescript && !es_module;
  std::string text(template_text(Template::kSwitchingShadowHeadTs));
  if (!form.typescript) text = replace_all(text, "runs the TS original", "runs the JS original");
  constexpr std::string_view kImport = "import { createRequire } from 'node:module'\n";
  if (!es_module) {
    if (text.find(kImport) == std::string::npos)
      throw std::logic_error("the shadow module's head lacks the import of createRequire");
    text = replace_all(text, kImport, "");
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string path = paths::relative_module_path(target_folder, m.root / sources[i]);
    if (commonjs_js) {
      // As an ES module sees a CommonJS one: its exports, and the module itself as `default`.
      text += fmt::format(
          "const legacy{} = ((m) => (m && m.__esModule ? m : {{ ...m, default: m "
          "}}))(require('{}'))\n",
          i, path);
    } else {
      text += fmt::format("import * as legacy{} from '{}'\n", i, path);
    }
  }
  if (!es_module) {
    if (form.typescript) text += "// @ts-ignore: a CommonJS module has a `require` of its own\n";
    text += "const load: any = require\n";
  }
  const std::string codec = typed_node_codec();
  json::Array effectful;
  for (const std::string& name : effectful_names(m))
    effectful.emplace_back(name);
  json::Object source_of;
  for (const model::ExportedFn& f : m.exports) {
    source_of.insert_or_assign(
        f.name, json::Value(paths::relative_module_path(target_folder, m.root / f.file)));
  }
  text += fill_template(
      Template::kSwitchingShadowBodyTs,
      {{"native", json::quote(paths::relative_module_path(target_folder, crate / "index.cjs"))},
       {"effectful", json::to_string(effectful)},
       {"switch", json::quote(codegen::unit_switch_variable(m.crate_name))},
       {"source_of", json::to_string(json::Value(source_of))},
       {"codec", codec}});
  // A CommonJS module has no `import.meta`: its own `require` loads the port and the originals.
  if (!es_module) text = replace_all(text, "createRequire(import.meta.url)", "load");

  // `default` is a keyword: the default export is bound to a name of its own first. In CommonJS
  // form the bindings are plain constants, set on `module.exports` at the end.
  std::vector<std::string> commonjs_names = {"shadowStats", "onMismatch"};
  std::optional<std::string> commonjs_default;
  const auto exported = [&](std::string_view name, std::string_view type, std::string_view value,
                            bool also_default = false) {
    if (commonjs_js) {
      if (name == "default") {
        commonjs_default = "zelvaneDefault";
        return fmt::format("\nconst zelvaneDefault = {}\n", value);
      }
      commonjs_names.emplace_back(name);
      if (also_default) commonjs_default = std::string(name);
      return fmt::format("\nconst {} = {}\n", name, value);
    }
    if (name == "default")
      return fmt::format("\nconst zelvaneDefault{} = {}\nexport default zelvaneDefault\n", type,
                         value);
    return fmt::format("\nexport const {}{} = {}\n{}", name, type, value,
                       also_default ? fmt::format("export default {}\n", name) : "");
  };
  std::map<std::string, std::string> texts;
  for (const model::ExportedFn& f : m.exports) {
    const size_t i = source_index(sources, f.file);
    if (!texts.contains(f.file)) texts[f.file] = source_text(m, f.file);
    const Offered how = offered(f.name, texts[f.file]);
    // A function the original offers only as its default export is found there.
    const std::string key = how.by_name ? f.name : "default";
    const std::string value = fmt::format(
        "((...args: unknown[]) => call('{}', legacy{}.{}, args)) as any", f.name, i, key);
    const std::string type = fmt::format(": typeof legacy{}.{}", i, key);
    if (how.by_name || f.name == "default") {
      text += exported(f.name, type, value, how.as_default && f.name != "default");
    } else {
      text += exported("default", type, value);
    }
  }
  for (const model::ExportedClass& c : m.classes) {
    const size_t i = source_index(sources, c.file);
    text += shadow_class_text(c, i, commonjs_js);
    if (commonjs_js) commonjs_names.push_back(c.name);
  }
  for (const model::JsOnly& k : m.js_only) {
    text += fmt::format("\n/** Stays in TS ({}). */", k.reason) +
            exported(k.name, "", fmt::format("legacy{}.{}", source_index(sources, k.file), k.name));
  }
  if (form.typescript) return text;
  text = ts::erase_types(text);
  if (!commonjs_js) return text;
  for (std::string_view exported_line :
       {"\nexport const shadowStats", "\nexport function onMismatch"}) {
    if (text.find(exported_line) == std::string::npos)
      throw std::logic_error(
          fmt::format("the shadow module text lacks `{}`", exported_line.substr(1)));
    text =
        replace_all(text, exported_line, std::string("\n") + std::string(exported_line.substr(8)));
  }
  if (commonjs_default) {
    text +=
        fmt::format("\nmodule.exports = {0}\nmodule.exports.default = {0}\n", *commonjs_default);
  }
  std::vector<std::string> pairs;
  for (const std::string& name : commonjs_names)
    pairs.push_back(name);
  text += fmt::format("Object.assign(module.exports, {{ {} }})\n", join(pairs, ", "));
  return text;
}

std::string insert_kill_switch(std::string text, const std::string& v) {
  text = replace_all(text, "((globalThis as any).process?.env?.ZELVANE_MODE ?? 'shadow')",
                     fmt::format("((globalThis as any).process?.env?.{} === 'original' ? 'old' : "
                                 "((globalThis as any).process?.env?.ZELVANE_MODE ?? 'shadow'))",
                                 v));
  // The JavaScript module's line is the TypeScript one with its cast erased.
  text = replace_all(text, "((globalThis).process?.env?.ZELVANE_MODE ?? 'shadow')",
                     fmt::format("((globalThis).process?.env?.{} === 'original' ? 'old' : "
                                 "((globalThis).process?.env?.ZELVANE_MODE ?? 'shadow'))",
                                 v));
  text = replace_all(text, "_MODE = os.environ.get(\"ZELVANE_MODE\", \"shadow\")",
                     fmt::format("_MODE = \"old\" if os.environ.get(\"{}\") == \"original\" else "
                                 "os.environ.get(\"ZELVANE_MODE\", \"shadow\")",
                                 v));
  text = replace_all(text, "MODE = ENV.fetch(\"ZELVANE_MODE\", \"shadow\")",
                     fmt::format("MODE = ENV[\"{}\"] == \"original\" ? \"old\" : "
                                 "ENV.fetch(\"ZELVANE_MODE\", \"shadow\")",
                                 v));
  text =
      replace_all(text, "var mode = func() string {\n",
                  fmt::format("var mode = func() string {{\n\tif os.Getenv(\"{}\") == \"original\" "
                              "{{\n\t\treturn \"old\"\n\t}}\n",
                              v));
  constexpr std::string_view kJvmMode =
      "System.getProperty(\"zelvane.mode\", System.getenv().getOrDefault(\"ZELVANE_MODE\", "
      "\"shadow\"))";
  text = replace_all(
      text, kJvmMode,
      fmt::format("(\"original\".equals(System.getenv(\"{}\")) ? \"old\" : {})", v, kJvmMode));
  return text;
}

ShadowOutcome write_shadow_module(const std::filesystem::path& crate_dir,
                                  const std::optional<std::filesystem::path>& out) {
  const std::filesystem::path crate =
      with_file_context(FileAction::ResolvingUnitCrate, crate_dir,
                        [&] { return std::filesystem::canonical(crate_dir); });
  const model::Manifest m = bridge::read_unit_manifest(crate);
  const std::string switch_variable = codegen::unit_switch_variable(m.crate_name);
  ShadowOutcome outcome;
  for (const model::ExportedFn& f : m.exports)
    outcome.exports.push_back(f.name);
  const Module module = shadow_module_of(m);
  if (module == Module::Python || module == Module::Ts) {
    for (const model::ExportedClass& c : m.classes)
      outcome.exports.push_back("class " + c.name);
  }
  const auto target_or = [&](const std::filesystem::path& fallback) {
    return out ? std::filesystem::absolute(*out) : fallback;
  };

  switch (module) {
    case Module::Python: {
      const std::filesystem::path target =
          target_or(crate / "shadow" / (module_name(m.crate_name) + "_shadow.py"));
      prepare_target(crate, target);
      write_module(crate, target, insert_kill_switch(python_shadow_text(m, crate), switch_variable),
                   true);
      outcome.path = target;
      break;
    }
    case Module::Ts: {
      // A JavaScript original gets JavaScript, named for its module form wherever it lies.
      const TsShadowForm form = ts_shadow_form(m);
      const std::string_view extension = form.typescript                           ? ".shadow.ts"
                                         : form.module == ts::ModuleForm::CommonJs ? ".shadow.cjs"
                                                                                   : ".shadow.mjs";
      const std::filesystem::path target =
          target_or(crate / "shadow" / (base_name(m.crate_name) + std::string(extension)));
      prepare_target(crate, target);
      const std::filesystem::path folder = std::filesystem::canonical(target.parent_path());
      write_module(crate, target,
                   insert_kill_switch(ts_shadow_text(m, crate, folder, form), switch_variable),
                   true);
      outcome.path = target;
      break;
    }
    case Module::C: {
      const std::filesystem::path target =
          target_or(crate / "shadow" / (module_name(m.crate_name) + "_shadow.c"));
      prepare_target(crate, target);
      write_module(crate, target, codegen::c_shadow_harness_source(m), false);
      write_module(crate, target.parent_path() / "flags.txt", codegen::c_shadow_flags(m), false);
      outcome.path = target;
      break;
    }
    case Module::Go: {
      const std::filesystem::path target =
          // Beside the crate's other shadow modules, outside the wrapper's Go module: that
          // module does not require the original's, so the package would break its build.
          target_or(crate / "shadow" /
                    (codegen::go_wrapper_package(codegen::go_package_sources(m)) + ".go"));
      prepare_target(crate, target);
      const harness::GoModule original = harness::find_go_module(m);
      const std::string import_path = harness::go_unit_import_path(m);
      // In its default place the package is a module of its own, so the original's module does
      // not take it in (where it would not build before its go.mod is wired) and the user wires
      // both modules into theirs in one step.
      const std::filesystem::path go_mod = target.parent_path() / "go.mod";
      if (!out) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(go_mod, ec)))
          bail("{} exists; remove it first or pass --out", display_path(go_mod));
      }
      write_module(crate, target,
                   insert_kill_switch(codegen::go_shadow_source(m, import_path), switch_variable),
                   false);
      const std::string port_module = codegen::go_wrapper_import_path(m);
      const std::filesystem::path folder = std::filesystem::canonical(target.parent_path());
      if (!out) {
        const std::string module_path = port_module + "_shadow";
        const std::optional<std::string> declared_go = lang::go_module_path(original.go_mod, "go");
        const std::string go_version = harness::go_driver_go_version(declared_go);
        write_module(
            crate, go_mod,
            codegen::go_shadow_mod_text(module_path, go_version, original.path,
                                        harness::go_dependency_version(original.path),
                                        go_mod_relative(folder, original.folder), port_module,
                                        go_mod_relative(folder, crate / "go")),
            false);
        const std::optional<std::string> sum =
            paths::read_regular_file(original.folder / "go.sum", paths::FinalLink::Follow);
        if (sum) write_module(crate, folder / "go.sum", *sum, false);
        outcome.go_step = GoModuleStep{.module_folder = original.folder,
                                       .raise_go = go_version == declared_go ? "" : go_version,
                                       .original = import_path,
                                       .shadow_module = module_path,
                                       .shadow_folder = folder,
                                       .port_module = port_module,
                                       .port_folder = crate / "go"};
      } else {
        outcome.go_step = GoModuleStep{.module_folder = original.folder,
                                       .original = import_path,
                                       .port_module = port_module,
                                       .port_folder = crate / "go"};
      }
      try {
        process::Command gofmt("gofmt");
        gofmt.args_from({"-w"}).arg(target);
        process::run_with_capture(gofmt, process::kShortRunTimeout);
      } catch (const Error&) {
        // The package stays as generated.
      }
      outcome.path = target;
      break;
    }
    case Module::Java: {
      // One shadow class per original class, in its package's folders under the crate's java/
      // folder or `--out`; every target is checked before any is written.
      const std::string port = paths::read_text_file(crate / "src" / "port.rs").value_or("");
      model::PortScan scan = codegen::scan_port_source(port);
      codegen::match_port_names(m, scan.functions);
      const paths::CrateFileList files = codegen::java_shadow_source(m, scan.functions);
      if (files.empty()) bail("no class to shadow");
      const std::filesystem::path root = target_or(crate / "java");
      std::vector<std::filesystem::path> targets;
      for (const paths::CrateFile& file : files) {
        std::string_view relative = file.path;
        while (relative.starts_with("shadow/"))
          relative.remove_prefix(7);
        targets.push_back(root / relative);
        std::error_code ec;
        const std::filesystem::file_status status =
            std::filesystem::symlink_status(targets.back(), ec);
        if (!std::filesystem::exists(status)) continue;
        // A shadow class written before is written again; any other file is the user's.
        const std::optional<std::string> before =
            std::filesystem::is_regular_file(status)
                ? paths::read_regular_file(targets.back(), paths::FinalLink::Refuse)
                : std::nullopt;
        if (!before || before->find(codegen::kJavaShadowMark) == std::string::npos)
          bail("{} exists; remove it first or pass --out", display_path(targets.back()));
      }
      for (size_t i = 0; i < files.size(); ++i) {
        if (!targets[i].has_parent_path()) bail("no folder");
        refuse_crate_links(crate, targets[i]);
        std::filesystem::create_directories(targets[i].parent_path());
        write_module(crate, targets[i], insert_kill_switch(files[i].text, switch_variable), false);
      }
      outcome.path = targets.front();
      break;
    }
    case Module::Ruby: {
      const codegen::RubyNames names = codegen::ruby_names(m);
      const std::filesystem::path target = target_or(crate / "ruby" / (names.ident + "_shadow.rb"));
      prepare_target(crate, target);
      std::string require_path = paths::relative_module_path(
          std::filesystem::canonical(target.parent_path()),
          std::filesystem::canonical(crate) / "ruby" / (names.ident + "_native"));
      if (require_path.starts_with("./")) require_path.erase(0, 2);
      write_module(
          crate, target,
          insert_kill_switch(codegen::ruby_shadow_source(m, require_path), switch_variable), true);
      outcome.path = target;
      break;
    }
    case Module::Php:
      bail(
          "PHP cannot redefine a function once the original is loaded, so there is no shadow "
          "module for PHP yet; once `diff` passes, require {} in place of the original files",
          display_path(crate / codegen::php_wrapper_path(m)));
    case Module::CSharp:
      bail(
          "C# binds calls when it compiles, so there is no shadow module for C# yet; once "
          "`diff` passes, compile {} into the project and call the `<namespace>.Rust` classes "
          "(or alias them with `using`), with the built library next to the app",
          display_path(crate / codegen::csharp_wrapper_path(m)));
    case Module::PowerShell:
      bail(
          "there is no shadow module for PowerShell yet; once `diff` passes, `zelvane enable {}` "
          "dot-sources {} at the end of the original file",
          display_path(crate), display_path(crate / codegen::ps_wrapper_path(m)));
    case Module::Swift:
      bail(
          "Swift binds calls when it compiles, so there is no shadow module for Swift yet; once "
          "`diff` passes, compile {} into the target in place of the original file",
          display_path(crate / codegen::swift_wrapper_path(m)));
  }
  return outcome;
}

namespace {

// How to use the module written, by the extension of its path.
std::string_view shadow_hint(const std::filesystem::path& written) {
  const std::string extension = written.extension().string();
  if (extension == ".java") {
    return "Call the <Class>Shadow classes in place of the originals; compile them with the "
           "originals and java/zelvane. -Dzelvane.mode=old|shadow|new switches at runtime.\n";
  }
  if (extension == ".rb") {
    return "Require it after the original files. ZELVANE_MODE=old|shadow|new switches at "
           "runtime.\n";
  }
  if (extension == ".go") {
    return "Import it in place of the original package (require and replace both modules in "
           "go.mod). ZELVANE_MODE=old|shadow|new switches at runtime.\n";
  }
  if (extension == ".c") {
    return "Compile the original with the -D flags in shadow/flags.txt, build the crate with "
           "--features shadow, and link all three.\nZELVANE_MODE=new makes the Rust port answer "
           "and ZELVANE_MODE=old the original alone; by default both run and the original "
           "answers.\n";
  }
  return "Import it in place of the original. ZELVANE_MODE=old|shadow|new switches at runtime.\n";
}

}  // namespace

std::string go_module_step_text(const GoModuleStep& step, const std::filesystem::path& crate) {
  const auto require = [&](std::string_view module, const std::filesystem::path& folder) {
    return fmt::format(" {} {}",
                       process::quote_for_user_shell(fmt::format("-require={}@v0.0.0", module)),
                       process::quote_for_user_shell(fmt::format(
                           "-replace={}={}", module, go_mod_relative(step.module_folder, folder))));
  };
  std::string text;
  if (!step.shadow_module.empty()) {
    // The shadow module requires the original's module, which here is the user's own: under a
    // "go" line older than the shadow module's, the go command would look that requirement up
    // instead of taking the module itself.
    text = fmt::format(
        "The package is the module {} ({}). To import it in place of {}, run in {}:\n"
        "  go mod edit{}{}{}\n",
        step.shadow_module, display_path(step.shadow_folder / "go.mod"), step.original,
        display_path(step.module_folder),
        step.raise_go.empty() ? "" : " " + process::quote_for_user_shell("-go=" + step.raise_go),
        require(step.shadow_module, step.shadow_folder),
        require(step.port_module, step.port_folder));
  } else {
    text = fmt::format(
        "In the module that holds it, require and replace the port's module (run where its "
        "go.mod is):\n  go mod edit {} {}\n",
        process::quote_for_user_shell(fmt::format("-require={}@v0.0.0", step.port_module)),
        process::quote_for_user_shell(fmt::format(
            "-replace={}={}", step.port_module,
            std::filesystem::absolute(step.port_folder).lexically_normal().generic_string())));
  }
  text += fmt::format(
      "The port's package links the crate's library: build it first (zelvane build {}).\n",
      process::quote_path_for_shell(crate));
  return text;
}

int shadow_command(const cli::Shadow& command) {
  const ShadowOutcome outcome = write_shadow_module(command.crate_dir, command.out);
  print_out(
      fmt::format("Wrote {} ({})\n", display_path(outcome.path), join(outcome.exports, ", ")));
  print_out(shadow_hint(outcome.path));
  if (outcome.go_step) print_out(go_module_step_text(*outcome.go_step, command.crate_dir));
  return 0;
}

}  // namespace zelvane::switching
