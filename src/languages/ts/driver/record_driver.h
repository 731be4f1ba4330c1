// The Node record driver: record.mjs with its module-resolution hook, written into a crate's work
// folder, and the node command line that runs it over one batch of inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.h"

namespace zelvane::harness {

/// The driver files in a work folder.
struct NodeDriverFiles {
  std::filesystem::path record;         // "record.mjs"
  std::filesystem::path resolve;        // "resolve.mjs"
  std::filesystem::path register_hook;  // "register.mjs"
};

/// The text of record.mjs: its six pieces (value coding, error naming, output capture, pinned
/// clock, record loop, guided coverage) joined with "\n".
std::string node_record_driver_text();

/// The text of resolve.mjs, the module-resolution hook.
std::string_view node_resolve_hook_text();

/// The text of register.mjs, which installs resolve.mjs (82 bytes).
std::string_view node_register_text();

/// Writes record.mjs, resolve.mjs and register.mjs into `work_dir`, creating it with its
/// parents, each through the atomic writer. Returns their paths. Throws the folder's OS error
/// unchanged, or "writing <path>" over the cause.
NodeDriverFiles write_node_record_driver(const std::filesystem::path& work_dir);

/// What shapes the node command besides the driver files.
struct NodeRecordOptions {
  std::string program = "node";        // the Node program started
  std::vector<std::string> node_args;  // extra node arguments, in order
  bool transform_types = false;        // the run with type transformation
  bool node_supports_transform_types = false;
  bool node_needs_strip_types_flag = false;
  // A module that teaches Node TypeScript (tsx's loader), imported right after register.mjs;
  // for `.ts` units on a Node without type stripping.
  std::optional<std::filesystem::path> ts_loader;
  // Whether register.mjs installs the resolution hooks; a unit that cannot reach them starts
  // without their worker thread.
  bool resolve_hooks = true;
};

/// The environment of a record run, besides what the case runner and the clock pin add.
struct NodeRecordEnv {
  std::filesystem::path coverage_dir;  // NODE_V8_COVERAGE
  // ZELVANE_UNREACHED of a guided run (`RecordRequest::unreached`): the driver then measures each
  // case itself and writes what the cases it marks ran to `coverage_dir`, with NODE_V8_COVERAGE
  // unset.
  std::optional<std::filesystem::path> unreached;
  std::uint64_t guided_patience = 0;  // ZELVANE_GUIDED_PATIENCE of a guided run; 0: none
  std::string paths_json = "[]";      // ZELVANE_PATHS
  std::string workspace_json = "{}";  // ZELVANE_WORKSPACE
  std::optional<std::filesystem::path> resolve_from;  // ZELVANE_RESOLVE_FROM, canonical
};

/// The node command over one batch: "node", the transformation flags (only with
/// `transform_types`), the strip-types flags when needed, "--import=" with the file URL of the
/// canonical register.mjs, "--import=" with the file URL of `ts_loader` when given, the
/// `node_args`, then record.mjs, `inputs` and `out`; the environment of `env` in that order.
/// Throws "resolving <path>" over the cause when register.mjs has no canonical path.
process::Command node_record_command(const NodeDriverFiles& files, const NodeRecordOptions& options,
                                     const NodeRecordEnv& env, const std::filesystem::path& inputs,
                                     const std::filesystem::path& out);

/// True when Node may need the resolution hooks to load the JavaScript modules `modules`
/// (absolute paths): some file is not JavaScript (.js, .mjs, .cjs), cannot be read or parsed
/// cleanly, may load code by `import(...)`, `require(...)` or `import.meta`, or imports anything
/// but a Node built-in or a relative path naming an existing JavaScript file with its
/// extension; the files those relative imports name are checked the same way. Node's own
/// resolution finds all the rest exactly as the hooks would.
bool modules_need_resolve_hooks(std::span<const std::filesystem::path> modules);

/// The `file://` URL of an absolute path: every byte but ASCII letters, digits and "-._~/"
/// percent-encoded, so that Node reads it back as the same path.
std::string file_url_of_path(const std::filesystem::path& path);

}  // namespace zelvane::harness
