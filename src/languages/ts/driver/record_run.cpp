#include "languages/ts/driver/record_run.h"

#include <exception>
#include <set>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "codegen/common/naming.h"
#include "harness/bench.h"
#include "harness/case_runner.h"
#include "harness/common/protocol.h"
#include "harness/inputs/case_inputs.h"
#include "languages/ts/driver/bench.h"
#include "paths/crate_layout.h"
#include "process/probes.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The code Node reports for TypeScript syntax that type stripping cannot run.
constexpr std::string_view kUnsupportedTypeScriptSyntax = "ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX";

// The members of an input the Node record driver takes from the input before it when they repeat
// it: most batches call functions of one module.
constexpr std::string_view kNodeBatchCarried[] = {"module"};

// A Node recording's context but for its inputs and its resolution hooks: the driver files
// written, and the options and environment of the driver's command.
NodeRecordContext node_record_context(const RecordRequest& request,
                                      const model::Manifest& manifest) {
  NodeRecordContext context;
  context.crate_dir = request.crate_dir;
  const fs::path work_dir = work_dir_of(request.crate_dir);
  context.files = write_node_record_driver(work_dir);
  const std::optional<process::ToolVersion> version = kept_node_version(work_dir);
  context.options.program = node_program();
  context.options.node_args = request.node_args;
  context.options.node_needs_strip_types_flag = version_needs_strip_types_flag(version);
  context.options.ts_loader = typescript_loader(manifest, version);
  context.env.coverage_dir = work_dir / "coverage";
  context.env.unreached = request.unreached;
  context.env.guided_patience = request.guided_patience;
  context.env.paths_json = node_module_specifiers(manifest);
  if (request.resolve_from) context.env.resolve_from = resolve_from_path(*request.resolve_from);
  context.switch_variable = codegen::unit_switch_variable(manifest.crate_name);
  context.recorded_out = request.recorded_text;
  return context;
}

// Whether the driver loading `modules` needs the resolution hooks. They resolve path aliases,
// workspace packages, TypeScript files and what Node's own resolution misses; a unit that needs
// none of that starts without them.
bool needs_resolve_hooks(const NodeRecordContext& context, const model::Manifest& manifest,
                         const std::set<std::string_view>& modules) {
  return context.env.paths_json != "[]" || context.env.workspace_json != "{}" ||
         context.env.resolve_from || context.options.ts_loader ||
         has_typescript_sources(manifest) ||
         modules_need_resolve_hooks(std::vector<fs::path>(modules.begin(), modules.end()));
}

// The command of one attempt of the driver.
process::Command node_attempt_command(const NodeRecordContext& context,
                                      const NodeRecordOptions& options, const fs::path& inputs_file,
                                      const fs::path& output_file) {
  process::Command command =
      node_record_command(context.files, options, context.env, inputs_file, output_file);
  pin_case_env(command, context.crate_dir);
  command.set_env(context.switch_variable, "original");
  return command;
}

// The modules a driver loads, a line each.
std::string modules_text(const std::set<std::string_view>& modules) {
  std::string text;
  for (const std::string_view module : modules)
    text.append(module).push_back('\n');
  return text;
}

// The words and environment of the first try's command, with or without the hooks.
std::string node_command_text(const NodeRecordContext& context, bool resolve_hooks) {
  NodeRecordOptions options = context.options;
  options.resolve_hooks = resolve_hooks;
  const process::Command command = node_attempt_command(context, options, {}, {});
  std::string text = command.program;
  text.push_back('\0');
  for (const std::string& arg : command.args)
    text.append(arg).push_back('\0');
  text.push_back('\n');
  for (const process::Command::EnvChange& change : command.env) {
    text.append(change.name);
    if (change.value) text.append("=").append(*change.value);
    text.push_back('\0');
  }
  if (command.cwd) text.append(command.cwd->native());
  return text;
}

// What a driver started early is made from (`EarlyDriver::made_from`): the modules it was
// prepared for, a NUL, then its command's text.
std::string node_made_from(std::string_view modules, std::string_view command) {
  std::string text(modules);
  text.push_back('\0');
  text.append(command);
  return text;
}

// Whether the driver started early runs the first try of `context` on `modules`, with the hooks
// set in `context` when it does: it was started with the command that try would start. Inputs
// of the modules it was prepared for need the hooks it was given; others are looked at anew.
bool early_driver_fits(const EarlyDriver& early, NodeRecordContext& context,
                       const model::Manifest& manifest, const std::set<std::string_view>& modules) {
  const std::string_view made_from = early.made_from;
  const std::size_t split = made_from.find('\0');
  if (split == std::string_view::npos) return false;
  const std::string_view command = made_from.substr(split + 1);
  if (made_from.substr(0, split) == modules_text(modules)) {
    for (const bool hooks : {true, false}) {
      if (command == node_command_text(context, hooks)) {
        context.options.resolve_hooks = hooks;
        return true;
      }
    }
  }
  context.options.resolve_hooks = needs_resolve_hooks(context, manifest, modules);
  return command == node_command_text(context, context.options.resolve_hooks);
}

}  // namespace

std::shared_ptr<EarlyDriver> start_node_record_early(const RecordRequest& request,
                                                     const model::Manifest& manifest) {
  // The driver is started as the record would start it on inputs of every module of the unit;
  // the record ends it and starts its own when its inputs need another command. What fails here
  // fails the record again, where it failed before.
  try {
    NodeRecordContext context = node_record_context(request, manifest);
    std::set<std::string> module_paths;
    for (const model::ExportedFn& fn : manifest.exports)
      module_paths.insert(unit_module_path(std::nullopt, manifest.root, fn.file));
    for (const model::ExportedClass& cls : manifest.classes)
      module_paths.insert(unit_module_path(std::nullopt, manifest.root, cls.file));
    const std::set<std::string_view> modules(module_paths.begin(), module_paths.end());
    context.options.resolve_hooks = needs_resolve_hooks(context, manifest, modules);
    std::shared_ptr<EarlyDriver> early = start_driver_early(
        work_dir_of(request.crate_dir),
        [&](std::string_view, const fs::path& inputs_file, const fs::path& output_file) {
          return node_attempt_command(context, context.options, inputs_file, output_file);
        },
        /*lazy_marks=*/true);
    if (!early) return nullptr;
    early->keeps_batch = false;
    early->feed_carried = kNodeBatchCarried;
    early->made_from = node_made_from(modules_text(modules),
                                      node_command_text(context, context.options.resolve_hooks));
    return early;
  } catch (const std::exception&) {
    return nullptr;
  }
}

fs::path record_node(const RecordRequest& request, const model::Manifest& manifest,
                     std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  NodeRecordContext context = node_record_context(request, manifest);
  const CaseList given(inputs);
  context.inputs = request.cases ? request.cases : &given;
  context.sandbox = sandbox;
  std::set<std::string_view> modules;
  for (const json::Value& input : inputs)
    if (const json::Value* module = input.find("module"); module && module->is_string())
      modules.insert(module->as_string());
  if (request.cases)
    for (const std::string& module : request.cases->modules())
      modules.insert(module);
  // A driver started early runs the first try only when it was started with the command that
  // try would start.
  std::shared_ptr<EarlyDriver> early = request.early_driver;
  if (!early) {
    context.options.resolve_hooks = needs_resolve_hooks(context, manifest, modules);
  } else if (!early_driver_fits(*early, context, manifest, modules)) {
    early->end();
    early.reset();
  }

  try {
    record_node_cases(context, false, std::move(early));
  } catch (const Error& first) {
    if (first.render().find(kUnsupportedTypeScriptSyntax) == std::string::npos) throw;
    context.options.node_supports_transform_types = node_supports_transform_types();
    record_node_cases(context, true);
  }
  return paths::CrateLayout(request.crate_dir).cases();
}

std::vector<json::Value> record_node_cases(const NodeRecordContext& context, bool transform,
                                           std::shared_ptr<EarlyDriver> early) {
  NodeRecordOptions options = context.options;
  options.transform_types = transform;
  return run_cases(
      *context.inputs, work_dir_of(context.crate_dir),
      paths::CrateLayout(context.crate_dir).cases(), context.sandbox, "node",
      [&](std::string_view, const fs::path& inputs_file, const fs::path& output_file) {
        return node_attempt_command(context, options, inputs_file, output_file);
      },
      {}, {}, std::move(early), context.recorded_out, kNodeBatchCarried, /*lazy_marks=*/true);
}

}  // namespace zelvane::harness
