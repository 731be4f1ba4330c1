/*
 * Times a TS/JS unit's original code against its built port by running Node over the recorded
 * cases. bench_node refuses to start without a cases file or a built library, then writes the
 * scripts and the module list into the unit's work folder and starts Node with flags, positional
 * arguments and environment variables. Results come back through a JSON file in that folder, not
 * through the process output. The two JSON builders turn the manifest into what the Node side
 * needs: where the originals live, and how path aliases resolve.
 */
#include "languages/ts/driver/bench.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/embedded.h"
#include "base/error.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/diff_driver.h"
#include "harness/inputs/function_counts.h"
#include "harness/record_driver.h"
#include "json/write.h"
#include "languages/ts/driver/record_driver.h"
#include "languages/ts/front/tsconfig.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

void write_work_file(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
}

// The part before the last slash: "src/a/total.ts" gives "src/a", while "lib.ts" has no slash and
// gives the empty string, which stands for the root folder.
std::string folder_of(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(file.substr(0, slash));
}

}  // namespace

std::vector<BenchRow> bench_node(const BenchRun& run, const model::Manifest& manifest) {
  const fs::path cases = paths::CrateLayout(run.crate_dir).cases();
  // With an error code, exists does not throw; a path that cannot be examined is reported like a
  // missing cases file.
  std::error_code ec;
  if (!fs::exists(cases, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(run.crate_dir));
  // Checked before the work folder is touched, so a unit that was never built fails without
  // leaving files behind.
  check_built_library(run.crate_dir, manifest);

  const fs::path work_dir = work_dir_of(run.crate_dir);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  const fs::path resolve = work_dir / "resolve.mjs";
  const fs::path register_hook = work_dir / "register.mjs";
  write_work_file(resolve, node_resolve_hook_text());
  write_work_file(register_hook, node_register_text());
  const fs::path modules = work_dir / "bench-modules.json";
  write_work_file(modules, bench_modules_json(manifest));
  const fs::path script = work_dir / "bench.mjs";
  // The three texts become one module, so the main part can use what the codec and file-lines
  // parts declare. The line ends between them keep the last line of one from running into the
  // next.
  write_work_file(script,
                  fmt::format("{}\n{}\n{}", template_text(Template::kLanguagesTsDriverCodecMjs),
                              template_text(Template::kLanguagesTsDriverFileLinesMjs),
                              template_text(Template::kLanguagesTsDriverBenchMainMjs)));
  const fs::path out = work_dir / "bench.json";
  // Rows are read back from this path, so a result of an earlier run must not be there to be taken
  // for this one. A missing file is no error.
  fs::remove(out, ec);

  const fs::path native =
      with_file_context(FileAction::Resolving, run.crate_dir / "index.cjs",
                        [&] { return paths::canonical_path(run.crate_dir / "index.cjs"); });
  const fs::path register_path = with_file_context(
      FileAction::Resolving, register_hook, [&] { return paths::canonical_path(register_hook); });

  process::Command command(node_program());
  if (node_needs_strip_types_flag())
    command.arg("--experimental-strip-types").arg("--no-warnings=ExperimentalWarning");
  if (node_supports_transform_types()) command.arg("--experimental-transform-types");
  command.arg("--no-warnings");
  // Node loads an --import module before the script, so the hook is in place when the script
  // starts importing the unit's sources.
  command.arg("--import=" + file_url_of_path(register_path));
  // A Node without type stripping runs TypeScript sources through the project's tsx, as record
  // does.
  if (const std::optional<fs::path> loader = typescript_loader(manifest))
    command.arg("--import=" + file_url_of_path(*loader));
  // The caller's Node arguments have to come before the script path: Node hands whatever follows
  // the script to the script itself.
  command.args_from(run.node_args);
  // The script receives these by position: module list, port, cases, result file, then the minimum
  // time in milliseconds. The order must match what the script expects.
  command.arg(script).arg(modules).arg(native).arg(cases).arg(out).arg(std::to_string(run.min_ms));
  force_original_mode(command, manifest);
  command.set_env("ZELVANE_PATHS", node_module_specifiers(manifest));
  command.set_env("ZELVANE_WORKSPACE", workspace_packages_json(manifest));
  if (run.resolve_from) command.set_env("ZELVANE_RESOLVE_FROM", *run.resolve_from);
  BenchCount count;
  std::vector<std::size_t> left_out;
  run_bench_leaving_out({.command = command,
                         .program = "node",
                         .failure = "node",
                         .announced = work_dir / "bench-cases",
                         .cases = cases,
                         .case_limit = bench_case_limit(run.min_ms)},
                        count, left_out);
  return read_bench_rows(out);
}

std::string bench_modules_json(const model::Manifest& manifest) {
  // The sorted map gives the names in byte order whatever the manifest order. When a name occurs
  // twice, the later entry replaces the earlier one.
  std::map<std::string, std::string> functions;
  std::map<std::string, std::string> classes;
  json::Array async_functions;
  for (const model::ExportedFn& fn : manifest.exports) {
    functions.insert_or_assign(fn.name, (manifest.root / fn.file).string());
    if (fn.is_async) async_functions.emplace_back(fn.name);
  }
  for (const model::ExportedClass& cls : manifest.classes)
    classes.insert_or_assign(cls.name, (manifest.root / cls.file).string());
  const auto object_of = [](const std::map<std::string, std::string>& entries) {
    json::Object object;
    for (const auto& [name, file] : entries)
      object.insert_or_assign(name, file);
    return object;
  };
  return json::to_string(json::Value(json::Object{{"functions", object_of(functions)},
                                                  {"classes", object_of(classes)},
                                                  {"asyncFunctions", std::move(async_functions)}}));
}

std::string node_module_specifiers(const model::Manifest& manifest) {
  std::vector<std::string> files;
  for (const model::ExportedFn& fn : manifest.exports)
    files.push_back(fn.file);
  for (const model::ExportedClass& cls : manifest.classes)
    files.push_back(cls.file);
  // Patterns are remembered across all files, so when two folders define the same pattern, the
  // targets met first win. Files of exported functions are looked at before those of classes.
  std::set<std::string> seen;
  json::Array entries;
  for (const std::string& file : files) {
    for (const ts::TsPathAlias& alias : ts::tsconfig_paths_for(manifest.root, folder_of(file))) {
      if (!seen.insert(alias.pattern).second) continue;
      json::Array targets;
      for (const std::string& target : alias.targets)
        targets.emplace_back((manifest.root / target).string());
      entries.emplace_back(
          json::Array{json::Value(alias.pattern), json::Value(std::move(targets))});
    }
  }
  // Aliases that cannot be written as JSON are dropped as a whole, and Node then gets an empty
  // list instead of the bench failing here.
  try {
    return json::to_string(json::Value(std::move(entries)));
  } catch (const Error&) {
    return "[]";
  }
}

}  // namespace zelvane::harness
