#include "languages/ts/switching/shadow.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "base/embedded.h"
#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "json/write.h"
#include "languages/ts/front/erase_types.h"
#include "paths/guarded_read.h"
#include "paths/relative_path.h"

namespace zelvane::switching {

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
  // What else the original offers (a constant, a type, a function the bridge left out) is the
  // original's own, so that the module stands in for it whole; a name exported above wins.
  if (!commonjs_js) {
    for (const std::string& source : sources) {
      text += fmt::format("\nexport * from '{}'\n",
                          paths::relative_module_path(target_folder, m.root / source));
    }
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

void write_ts_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome) {
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  const std::string& switch_variable = shadow.switch_variable;
  for (const model::ExportedClass& c : m.classes)
    outcome.exports.push_back("class " + c.name);
  // A JavaScript original gets JavaScript, named for its module form wherever it lies.
  const TsShadowForm form = ts_shadow_form(m);
  const std::string_view extension = form.typescript                           ? ".shadow.ts"
                                     : form.module == ts::ModuleForm::CommonJs ? ".shadow.cjs"
                                                                               : ".shadow.mjs";
  const std::filesystem::path target =
      shadow.path_or(crate / "shadow" / (crate_base_name(m.crate_name) + std::string(extension)));
  prepare_target(crate, target);
  const std::filesystem::path folder = std::filesystem::canonical(target.parent_path());
  write_module(crate, target,
               insert_kill_switch(ts_shadow_text(m, crate, folder, form), switch_variable), true);
  outcome.path = target;
}

}  // namespace zelvane::switching
