#include "switching/switch_on.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "harness/common/protocol.h"
#include "languages/powershell/glue/bindings.h"
#include "languages/python/driver/diff.h"
#include "languages/python/driver/driver.h"
#include "languages/swift/glue/bindings.h"
#include "languages/ts/front/module_form.h"
#include "paths/guarded_read.h"
#include "paths/relative_path.h"
#include "process/process.h"
#include "switching/dispatch.h"
#include "switching/marker_blocks.h"
#include "switching/switch_row.h"
#include "switching/write_changes.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::switching {
namespace {

std::string_view comment_leader(Language language) {
  return language == Language::Ts ? "//" : "#";
}

std::vector<std::string> python_block(const std::string& loader, const std::string& switch_var,
                                      const std::string& package_path, const std::string& module,
                                      const std::vector<std::string>& functions) {
  std::vector<std::string> quoted;
  for (const std::string& f : functions)
    quoted.push_back(debug_quote(f));
  return {
      fmt::format("def {}():", loader),
      "    import importlib, os, sys",
      "    mode = os.environ.get(\"ZELVANE_MODE\")",
      fmt::format("    if mode == \"old\" or os.environ.get(\"{}\") == \"original\":", switch_var),
      "        return",
      fmt::format("    at = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)"
                  "), {}))",
                  debug_quote(package_path)),
      "    sys.path.insert(0, at)",
      "    try:",
      fmt::format("        native = importlib.import_module({})", debug_quote(module)),
      "    except ImportError:",
      "        if mode == \"new\":",
      "            raise",
      "        return",
      "    finally:",
      "        sys.path.remove(at)",
      fmt::format("    globals().update({{name: getattr(native, name) for name in [{}]}})",
                  join(quoted, ", ")),
      "",
      "",
      fmt::format("{}()", loader),
      fmt::format("del {}", loader),
  };
}

std::vector<std::string> powershell_block(const std::string& switch_var,
                                          const std::string& wrapper_path) {
  std::string doubled;
  for (const char c : wrapper_path) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  return {
      fmt::format("if ($env:ZELVANE_MODE -ne 'old' -and $env:{} -ne 'original') {{", switch_var),
      "    try {",
      fmt::format("        . (Join-Path $PSScriptRoot '{}')", doubled),
      "    } catch {",
      "        if ($env:ZELVANE_MODE -eq 'new') { throw }",
      "    }",
      "}",
  };
}

std::vector<std::string> ts_block(const std::string& loader, const std::string& switch_var,
                                  bool es_module, const std::string& index_path,
                                  const std::vector<std::string>& functions) {
  std::vector<std::string> rebinds;
  for (const std::string& f : functions) {
    // tsc's CommonJS output sets `exports.f = f` above the block, so that export is switched
    // too; esbuild's (tsx) reads the binding through a getter and follows it by itself.
    if (!es_module) {
      rebinds.push_back(fmt::format(
          "if (typeof exports === 'object' && exports !== null && "
          "Object.getOwnPropertyDescriptor(exports, '{0}')?.writable && exports.{0} === {0}) "
          "exports.{0} = {1}.{0}",
          f, loader));
    }
    rebinds.push_back(fmt::format("{} = {}.{}", f, loader, f));
  }
  return {
      "// @ts-ignore",
      fmt::format("const {} = ((p) => p && p.env.ZELVANE_MODE !== 'old' && p.env.{} !== "
                  "'original' && (() => {{ try {{ const m = p.getBuiltinModule('node:module'); "
                  "const at = p.getBuiltinModule('node:path').join({}, {}); return "
                  "m.createRequire(at)(at) }} catch (e) {{ if (p.env.ZELVANE_MODE === 'new') "
                  "throw e }} }})())(globalThis.process)",
                  loader, switch_var, es_module ? "import.meta.dirname" : "__dirname",
                  debug_quote(index_path)),
      "// @ts-ignore",
      fmt::format("if ({}) {{ {} }}", loader, join(rebinds, "; ")),
  };
}

constexpr std::string_view kNodeProbe =
    "if (typeof process.getBuiltinModule !== 'function') { console.error('this Node has no "
    "process.getBuiltinModule (Node 20.16 or 22.3 and later), which the switched-on block loads "
    "the module with'); process.exit(3) } let m; try { m = require(process.argv[1]) } catch (e) { "
    "console.error('cannot load ' + process.argv[1] + ': ' + (e && e.message)); process.exit(4) } "
    "const missing = process.argv.slice(2).filter((n) => typeof m[n] !== 'function'); if "
    "(missing.length) { console.error('the module does not provide ' + missing.join(', ')); "
    "process.exit(5) }";

constexpr std::string_view kPythonProbe =
    "import importlib, sys\n"
    "sys.path.insert(0, sys.argv[1])\n"
    "try:\n"
    "    m = importlib.import_module(sys.argv[2])\n"
    "except Exception as e:\n"
    "    print('cannot import ' + sys.argv[2] + ': ' + str(e), file=sys.stderr)\n"
    "    sys.exit(4)\n"
    "missing = [n for n in sys.argv[3:] if not hasattr(m, n)]\n"
    "if missing:\n"
    "    print('the module does not provide ' + ', '.join(missing), file=sys.stderr)\n"
    "    sys.exit(5)\n";

// Loads the built module in a child and refuses when it does not provide every function.
void probe_rust_module(const model::Manifest& manifest, const std::filesystem::path& crate,
                       const std::vector<std::string>& functions) {
  std::optional<ModuleProbe> probe = module_probe(manifest, crate, functions);
  if (!probe) return;
  process::Command& command = probe->command;
  const std::string& label = probe->label;
  command.remove_env("ZELVANE_MODE");
  const process::CapturedOutput out = with_context(
      [&] { return process::run_with_capture(command, process::kShortRunTimeout); },
      [&] {
        return fmt::format("loading the Rust module {} to check it before switching on", label);
      });
  if (!out.status.success()) {
    bail(
        "the Rust module does not load, so every caller would keep running the original while "
        "this said it was on: {}. Build it first: `zelvane build {}`",
        trim(utf8_lossy(out.stderr)), harness::shell_quote_path(crate));
  }
}

std::string unknown_names_refusal(const model::Manifest& manifest,
                                  const std::vector<std::string>& unknown) {
  std::vector<std::string> exports;
  for (const model::ExportedFn& f : manifest.exports)
    exports.push_back(f.name);
  return fmt::format("unknown {} in {}: {} (exports: {})",
                     unknown.size() == 1 ? "export" : "exports", manifest.crate_name,
                     join(unknown, ", "), join(exports, ", "));
}

}  // namespace

ModuleProbe ts_module_probe(const std::filesystem::path& crate,
                            const std::vector<std::string>& functions) {
  const std::filesystem::path index = crate / "index.cjs";
  process::Command command("node");
  command.args_from({"-e", kNodeProbe}).arg(index).args_from(functions);
  return {std::move(command), display_path(index)};
}

ModuleProbe python_module_probe(const model::Manifest& manifest, const std::filesystem::path& crate,
                                const std::vector<std::string>& functions) {
  const auto [folder, module] = harness::python_module_location(crate, manifest);
  process::Command command(harness::python_command());
  command.args_from({"-c", kPythonProbe}).arg(folder).arg(module).args_from(functions);
  command.set_env("PYTHONDONTWRITEBYTECODE", "1");
  return {std::move(command), fmt::format("{} in {}", module, display_path(folder))};
}

std::string jvm_enable_refusal(std::string_view in_place, std::string_view language) {
  return fmt::format(
      "{}; for {} use the shadow classes (`zelvane shadow`), called in place of the "
      "originals, and -Dzelvane.mode=old|shadow|new",
      in_place, language);
}

std::string php_enable_refusal(const model::Manifest& manifest,
                               const std::filesystem::path& crate_dir, std::string_view in_place) {
  return fmt::format(
      "{}; PHP cannot redefine a function once the original is loaded, so there is no shadow "
      "module for PHP yet; once `diff` passes, require {} in place of the original files",
      in_place, display_path(crate_dir / codegen::php_wrapper_path(manifest)));
}

std::string csharp_enable_refusal(const model::Manifest& manifest,
                                  const std::filesystem::path& crate_dir,
                                  std::string_view in_place) {
  return fmt::format(
      "{}; C# binds calls when it compiles, so there is no shadow module for C# yet; once "
      "`diff` passes, compile {} into the project and call the `<namespace>.Rust` classes (or "
      "alias them with `using`), with the built library next to the app",
      in_place, display_path(crate_dir / codegen::csharp_wrapper_path(manifest)));
}

std::string swift_enable_refusal(const model::Manifest& manifest,
                                 const std::filesystem::path& crate_dir,
                                 std::string_view in_place) {
  return fmt::format(
      "{}; Swift binds calls when it compiles, so there is no shadow module for Swift yet; "
      "once `diff` passes, compile {} into the target in place of the original file",
      in_place, display_path(crate_dir / codegen::swift_wrapper_path(manifest)));
}

bool enable_supported(const model::Manifest& manifest) {
  return switch_row(manifest.language).switches_in_place(manifest.kind);
}

std::optional<std::string> enable_unsupported_reason(const model::Manifest& manifest,
                                                     const std::filesystem::path& crate_dir) {
  if (enable_supported(manifest)) return std::nullopt;
  constexpr std::string_view kInPlace =
      "`enable` switches TS/JS, Python and PowerShell ports in place";
  const std::string_view language = display_name(manifest.language);
  // Each refusal points to what the unit's language has instead: its shadow module with the
  // switch that module reads, or, where there is no shadow module, how to call the port.
  if (manifest.language != Language::Python && manifest.kind == model::BindingKind::CAbi) {
    return fmt::format(
        "{}; for {} use the shadow module (`zelvane shadow`): compile the original with the -D "
        "flags in shadow/flags.txt, build the crate with --features shadow, and link all three",
        kInPlace, language);
  }
  if (std::optional<std::string> refusal = language_enable_refusal(manifest, crate_dir, kInPlace))
    return refusal;
  return fmt::format(
      "{}; for {} use the shadow module (`zelvane shadow`), imported where the app imported the "
      "original, and ZELVANE_MODE=old|shadow|new",
      kInPlace, language);
}

std::string python_declaration_pattern(std::string_view escaped) {
  return fmt::format(R"((?m)^(async\s+)?def\s+{}\s*\()", escaped);
}

std::string powershell_declaration_pattern(std::string_view escaped) {
  return fmt::format(R"((?mi)^\s*function\s+{}\s*[{{(\s])", escaped);
}

std::string ts_declaration_pattern(std::string_view escaped) {
  return fmt::format(R"((?m)^\s*(export\s+)?(default\s+)?(async\s+)?function\s*\*?\s*{}\s*[<(])",
                     escaped);
}

bool has_plain_declaration(std::string_view text, std::string_view name, Language language) {
  const std::string escaped = Regex::escape(name);
  const std::optional<std::string> pattern = plain_declaration_pattern(language, escaped);
  if (!pattern) return false;
  try {
    return Regex(*pattern).is_match(text);
  } catch (const Error&) {
    return false;
  }
}

size_t python_main_guard_offset(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    const std::string_view rest = text.substr(start);
    if (rest.starts_with("if __name__ == \"__main__\"") ||
        rest.starts_with("if __name__ == '__main__'")) {
      return start;
    }
    const size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return text.size();
}

namespace {

// The offset just past the line break of the line holding `at`, or the end of the text.
size_t next_line_start(std::string_view text, size_t at) {
  const size_t newline = text.find('\n', at);
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

// Skips white space, line breaks and comments from `at`; nothing when a block comment is not
// closed.
std::optional<size_t> skip_space_and_comments(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++at;
    } else if (text.substr(at).starts_with("//")) {
      const size_t newline = text.find('\n', at);
      at = newline == std::string_view::npos ? text.size() : newline;
    } else if (text.substr(at).starts_with("/*")) {
      const size_t close = text.find("*/", at + 2);
      if (close == std::string_view::npos) return std::nullopt;
      at = close + 2;
    } else {
      break;
    }
  }
  return at;
}

// The end of the string literal that starts at `at` (a quote), or nothing when it is not closed
// on its line.
std::optional<size_t> string_literal_end(std::string_view text, size_t at) {
  const char quote = text[at];
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    } else if (text[i] == '\n') {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// When a directive statement (a lone string literal) starts at `at`, the offset just past it
// (and its ";"); nothing otherwise.
std::optional<size_t> directive_end(std::string_view text, size_t at) {
  if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return std::nullopt;
  const std::optional<size_t> end = string_literal_end(text, at);
  if (!end) return std::nullopt;
  size_t i = *end;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  if (i < text.size() && text[i] == ';') return i + 1;
  // Without a ";" the statement ends at the line break, a comment or the end of the text;
  // anything else continues the expression ('use strict'.length), so it is no directive.
  if (i == text.size() || text[i] == '\n' || text[i] == '\r' || text.substr(i).starts_with("//") ||
      text.substr(i).starts_with("/*")) {
    return *end;
  }
  return std::nullopt;
}

}  // namespace

size_t ts_insertion_offset(std::string_view text) {
  // The directive prologue: a "#!" line, then comments and directives ('use strict', 'use
  // client', ...). Code before a directive turns it into a plain string, so the block goes after
  // the line that ends the last directive, below any licence comment in front of it. Without
  // a directive it goes right after the "#!" line, in front of any comment.
  const size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  size_t after = 0;
  if (text.substr(bom).starts_with("#!")) after = next_line_start(text, 0);
  size_t at = std::max(after, bom);
  while (true) {
    const std::optional<size_t> start = skip_space_and_comments(text, at);
    if (!start) break;
    const std::optional<size_t> end = directive_end(text, *start);
    if (!end) break;
    // Comments after the directive on its own line stay above the block; a block comment that
    // runs on past the line is skipped whole, so the block never lands inside it.
    size_t rest = *end;
    while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t' || text[rest] == '\r'))
      ++rest;
    while (text.substr(rest).starts_with("/*")) {
      const size_t close = text.find("*/", rest + 2);
      if (close == std::string_view::npos) return text.size();
      rest = close + 2;
      while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t' || text[rest] == '\r'))
        ++rest;
    }
    after = next_line_start(text, rest);
    at = after;
  }
  return after;
}

std::optional<size_t> powershell_insertion_offset(std::string_view text) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::PowerShell, std::string(text)));
  } catch (const Error&) {
    return std::nullopt;
  }
  std::optional<size_t> last_end;
  for (const TSNode top : syntax::node_children(tree->root())) {
    if (syntax::node_kind(top) != "statement_list") continue;
    for (const TSNode statement : syntax::node_children(top)) {
      if (syntax::node_kind(statement) != "function_statement") continue;
      const size_t end = ts_node_end_byte(statement);
      if (!last_end || end > *last_end) last_end = end;
    }
  }
  if (!last_end) return std::nullopt;
  const size_t newline = text.find('\n', *last_end == 0 ? 0 : *last_end - 1);
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

std::vector<std::string> python_block_body(const model::Manifest& manifest,
                                           const std::filesystem::path& crate,
                                           const std::filesystem::path& folder,
                                           const std::vector<std::string>& functions) {
  const auto [package, module] = harness::python_module_location(crate, manifest);
  return python_block("_zelvane_" + codegen::rust_module_ident(manifest.crate_name),
                      codegen::unit_switch_variable(manifest.crate_name),
                      paths::relative_module_path(folder, package), module, functions);
}

std::vector<std::string> powershell_block_body(const model::Manifest& manifest,
                                               const std::filesystem::path& crate,
                                               const std::filesystem::path& folder) {
  return powershell_block(
      codegen::unit_switch_variable(manifest.crate_name),
      paths::relative_module_path(folder, crate / codegen::ps_wrapper_path(manifest)));
}

std::vector<std::string> ts_block_body(const model::Manifest& manifest,
                                       const std::filesystem::path& crate,
                                       const std::filesystem::path& folder, const std::string& file,
                                       std::string_view base,
                                       const std::vector<std::string>& functions) {
  return ts_block("__zelvane_" + codegen::rust_module_ident(manifest.crate_name),
                  codegen::unit_switch_variable(manifest.crate_name),
                  ts::module_form(manifest.root, file, base) == ts::ModuleForm::EsModule,
                  paths::relative_module_path(folder, crate / "index.cjs"), functions);
}

BlockLines unit_block_lines(const model::Manifest& manifest, const std::filesystem::path& crate,
                            const std::string& file, std::string_view base,
                            const std::vector<std::string>& functions) {
  const std::filesystem::path path = manifest.root / file;
  if (!path.has_parent_path()) bail("source file has no folder");
  const std::filesystem::path folder =
      with_file_context(FileAction::Resolving, path.parent_path(),
                        [&] { return std::filesystem::canonical(path.parent_path()); });
  auto [begin, end] =
      block_marker_lines(comment_leader(manifest.language), manifest.crate_name, crate, folder);
  std::vector<std::string> body = block_body(manifest, crate, folder, file, base, functions);
  return {std::move(begin), std::move(body), std::move(end)};
}

Switched enable_unit(const std::filesystem::path& crate_dir,
                     const std::optional<std::vector<std::string>>& selection,
                     std::vector<std::string> caller_skipped) {
  const std::filesystem::path crate =
      with_file_context(FileAction::ResolvingUnitCrate, crate_dir,
                        [&] { return std::filesystem::canonical(crate_dir); });
  const model::Manifest manifest = bridge::read_unit_manifest(crate);
  if (std::optional<std::string> reason = enable_unsupported_reason(manifest, crate))
    bail("{}", *reason);

  const auto is_export = [&](std::string_view name) {
    return std::any_of(manifest.exports.begin(), manifest.exports.end(),
                       [&](const model::ExportedFn& f) { return f.name == name; });
  };
  std::set<std::string> selected;
  if (selection) {
    std::vector<std::string> unknown;
    for (const std::string& name : *selection) {
      if (is_export(name)) {
        selected.insert(name);
      } else {
        unknown.push_back(name);
      }
    }
    if (!unknown.empty()) bail("{}", unknown_names_refusal(manifest, unknown));
    std::set<std::string> all;
    for (const model::ExportedFn& f : manifest.exports)
      all.insert(f.name);
    if (manifest.language == Language::PowerShell && selected.size() < all.size()) {
      bail(
          "partial enable (--only / --partial) is not supported for PowerShell units: "
          "dot-sourcing the wrapper rebinds every function in the file");
    }
  }

  // The exports by file, files in byte order, functions in manifest order.
  std::map<std::string, std::vector<std::string>> by_file;
  for (const model::ExportedFn& f : manifest.exports)
    by_file[f.file].push_back(f.name);

  std::vector<std::string> skipped;
  for (const model::JsOnly& kept : manifest.js_only)
    skipped.push_back(fmt::format("{}: kept in the original", kept.name));
  for (std::string& sentence : caller_skipped)
    skipped.push_back(sentence);
  if (selection) {
    for (const model::ExportedFn& f : manifest.exports) {
      if (selected.contains(f.name)) continue;
      const std::string prefix = f.name + ":";
      const bool decided = std::any_of(caller_skipped.begin(), caller_skipped.end(),
                                       [&](const std::string& s) { return s.starts_with(prefix); });
      if (!decided) {
        skipped.push_back(fmt::format("{}: not selected (--only), kept in the original", f.name));
      }
    }
  }

  Switched report = start_switch_report("enable", manifest.crate_name, true,
                                        codegen::unit_switch_variable(manifest.crate_name));
  std::vector<Change> changes;
  for (const auto& [file, names] : by_file) {
    const std::filesystem::path path = manifest.root / file;
    // A source is read only inside the repository: never through a link that leaves it.
    paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind != paths::RepoTextRead::Kind::Text) {
      Error error =
          read.kind == paths::RepoTextRead::Kind::Absent ? Error::os(ENOENT) : Error(read.reason);
      throw error.add_context(file_action_message(FileAction::Reading, path));
    }
    std::string text = std::move(read.text);
    refuse_damaged_blocks(path, text, manifest.crate_name);
    const std::optional<std::string> removed = remove_unit_block(text, manifest.crate_name);
    const std::string base = removed.value_or(text);

    std::vector<std::string> functions;
    for (const std::string& name : names) {
      if (selection && !selected.contains(name)) continue;
      if (has_plain_declaration(base, name, manifest.language)) {
        functions.push_back(name);
      } else {
        skipped.push_back(
            fmt::format("{}: not a plain function declaration in {}, so callers keep the original",
                        name, file));
      }
    }
    if (functions.empty()) {
      if (removed) {
        changes.push_back({path, text, base});
        report.files.push_back(path);
      }
      continue;
    }
    auto [begin, body, end] = unit_block_lines(manifest, crate, file, base, functions);
    size_t offset = block_insertion_offset(manifest.language, base);
    // The block goes after a byte order mark, never in front of it, and ends its lines as the
    // file does (as its first line does), so that the file keeps one kind of line end.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (base.starts_with(kBom)) offset = std::max(offset, kBom.size());
    const size_t first_newline = base.find('\n');
    const std::string_view eol =
        first_newline != std::string::npos && first_newline > 0 && base[first_newline - 1] == '\r'
            ? "\r\n"
            : "\n";
    std::string new_text = base.substr(0, offset);
    if (offset == base.size() && !base.empty() && !base.ends_with('\n')) {
      new_text += eol;
      begin += kNewlineMark;
    }
    new_text += begin;
    new_text += eol;
    for (const std::string& line : body) {
      new_text += line;
      new_text += eol;
    }
    new_text += end;
    new_text += eol;
    new_text += base.substr(offset);

    for (const std::string& name : functions)
      report.functions.push_back(name);
    if (new_text != text) {
      changes.push_back({path, std::move(text), std::move(new_text)});
      report.files.push_back(path);
    }
  }
  report.skipped = std::move(skipped);
  if (report.functions.empty()) {
    bail("nothing to switch on in {}: {}", manifest.crate_name, join(report.skipped, "; "));
  }
  probe_rust_module(manifest, crate, report.functions);
  return apply_switch_changes(crate, "enable", std::move(report), changes);
}

Switched enable_all_functions(const std::filesystem::path& crate_dir) {
  return enable_unit(crate_dir, std::nullopt, {});
}

}  // namespace zelvane::switching
