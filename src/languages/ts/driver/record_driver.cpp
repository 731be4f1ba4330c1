/*
 * Writes the Node record driver into a work folder and builds the command that runs it over a
 * batch of inputs. The script texts come from embedded templates; `write_node_record_driver` puts
 * them on disk and returns their paths, which `node_record_command` then needs, since it resolves
 * the register script to an existing file. `modules_need_resolve_hooks` is a separate check that
 * walks a unit's imports to tell whether the resolution hooks can be left out. `file_url_of_path`
 * supplies the URL form used for `--import`.
 */
#include "languages/ts/driver/record_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "harness/record_driver.h"
#include "languages/ts/front/scan.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {

namespace {

// The pieces of record.mjs in the order they are joined.
constexpr std::array<Template, 6> kRecordPieces = {
    Template::kLanguagesTsDriverEncMjs,           Template::kLanguagesTsDriverErrorTypeMjs,
    Template::kLanguagesTsDriverCaptureStdoutMjs, Template::kLanguagesTsDriverPinCaseMjs,
    Template::kLanguagesTsDriverRecordMainMjs,    Template::kLanguagesTsDriverGuidedMjs,
};

// The wrapper puts the "writing <path>" context over whatever the write throws.
void write_driver_file(const std::filesystem::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_if_changed(path, text); });
}

std::string import_flag(const std::filesystem::path& module) {
  return "--import=" + file_url_of_path(module);
}

}  // namespace

std::string node_record_driver_text() {
  std::string text;
  for (const Template piece : kRecordPieces) {
    // Puts the newline between pieces, so the joined text gets none added at its end.
    if (!text.empty()) text += '\n';
    text += template_text(piece);
  }
  return text;
}

std::string_view node_resolve_hook_text() {
  return template_text(Template::kLanguagesTsDriverResolveMjs);
}

std::string_view node_register_text() {
  return template_text(Template::kLanguagesTsDriverRegisterMjs);
}

NodeDriverFiles write_node_record_driver(const std::filesystem::path& work_dir) {
  std::error_code ec;
  std::filesystem::create_directories(work_dir, ec);
  if (ec) throw Error::from_code(ec);
  NodeDriverFiles files{work_dir / "record.mjs", work_dir / "resolve.mjs",
                        work_dir / "register.mjs"};
  write_driver_file(files.record, node_record_driver_text());
  write_driver_file(files.resolve, node_resolve_hook_text());
  write_driver_file(files.register_hook, node_register_text());
  return files;
}

process::Command node_record_command(const NodeDriverFiles& files, const NodeRecordOptions& options,
                                     const NodeRecordEnv& env, const std::filesystem::path& inputs,
                                     const std::filesystem::path& out) {
  process::Command command(options.program);
  // Independent of the strip-types branch below: with both options set, the warnings flag appears
  // twice. Without support for the transform flag, the warnings flag is still passed.
  if (options.transform_types) {
    if (options.node_supports_transform_types) command.arg("--experimental-transform-types");
    command.arg("--no-warnings=ExperimentalWarning");
  }
  if (options.node_needs_strip_types_flag) {
    command.arg("--experimental-strip-types").arg("--no-warnings=ExperimentalWarning");
  }
  if (options.resolve_hooks) {
    const std::filesystem::path register_hook =
        with_file_context(FileAction::Resolving, files.register_hook,
                          [&] { return paths::canonical_path(files.register_hook); });
    command.arg(import_flag(register_hook));
  }
  if (options.ts_loader) command.arg(import_flag(*options.ts_loader));
  // Extra arguments must stand before `record.mjs`, because Node hands whatever follows the script
  // to the script itself.
  command.args_from(options.node_args);
  command.arg(files.record).arg(inputs).arg(out);

  if (env.unreached) {
    // The driver measures each case itself; Node's own measure would be reset by its takes.
    command.remove_env("NODE_V8_COVERAGE");
    command.set_env("ZELVANE_GUIDED_COVERAGE", env.coverage_dir);
  } else {
    command.set_env("NODE_V8_COVERAGE", env.coverage_dir);
  }
  // Carries just the two guided fields to `set_guided_env`; the rest of the request keeps its
  // defaults. This runs for unguided commands too, where the guided variables come out as
  // removals.
  RecordRequest guided;
  guided.unreached = env.unreached;
  guided.guided_patience = env.guided_patience;
  set_guided_env(command, guided);
  command.set_env("ZELVANE_PATHS", env.paths_json);
  command.set_env("ZELVANE_WORKSPACE", env.workspace_json);
  if (env.resolve_from) command.set_env("ZELVANE_RESOLVE_FROM", *env.resolve_from);
  return command;
}

bool modules_need_resolve_hooks(std::span<const std::filesystem::path> modules) {
  namespace fs = std::filesystem;
  // Searched as plain text before parsing, so a match inside a comment or string also counts. That
  // errs towards true, which merely keeps the hooks.
  constexpr std::string_view kRunTimeLoads[] = {"import(", "import (", "import.meta", "require(",
                                                "require ("};
  const auto is_javascript = [](const fs::path& file) {
    const fs::path extension = file.extension();
    return extension == ".js" || extension == ".mjs" || extension == ".cjs";
  };
  // A relative specifier Node reads as the plain path it spells: no URL escapes, queries or
  // fragments.
  const auto plain_relative = [](std::string_view specifier) {
    // Bare names such as `leftpad` fail here, and `./le%61f.js` fails below on the percent sign,
    // since Node would decode it to another path.
    if (!specifier.starts_with("./") && !specifier.starts_with("../")) return false;
    return std::all_of(specifier.begin(), specifier.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '.' || c == '/' || c == '_' || c == '-';
    });
  };
  std::set<fs::path> seen;
  std::vector<fs::path> todo(modules.begin(), modules.end());
  while (!todo.empty()) {
    const fs::path file = std::move(todo.back());
    todo.pop_back();
    // Skips files already checked, which is what ends the walk on import cycles.
    if (!seen.insert(file).second) continue;
    if (!is_javascript(file)) return true;
    const std::optional<std::string> text =
        paths::read_regular_file(file, paths::FinalLink::Follow);
    if (!text) return true;
    for (std::string_view load : kRunTimeLoads)
      if (text->find(load) != std::string::npos) return true;
    model::FileRisks risks;
    try {
      risks = ts::scan_ts_file(file.string(), *text);
    } catch (const Error&) {
      return true;
    }
    // The scan can return with errors counted instead of throwing, and an import list from such a
    // file may be incomplete.
    if (risks.parse_errors != 0) return true;
    for (const model::ImportRef& import : risks.imports) {
      if (ts::runtime_of_import(import.specifier) == model::Runtime::Node) continue;
      if (!plain_relative(import.specifier)) return true;
      const fs::path target = (file.parent_path() / import.specifier).lexically_normal();
      std::error_code ec;
      // Node does not guess extensions for ES module imports, so `./leaf` needs the hooks even
      // when `leaf.js` exists.
      if (!is_javascript(target) || !fs::is_regular_file(target, ec)) return true;
      todo.push_back(target);
    }
  }
  return false;
}

std::string file_url_of_path(const std::filesystem::path& path) {
  std::string url = "file://";
  // Unsigned, so that bytes from 0x80 up format as two hex digits; é, stored as C3 A9, becomes
  // `%C3%A9`.
  for (unsigned char c : path.native()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

}  // namespace zelvane::harness
