// Recording through a language driver: the request every driver is handed, and what the drivers
// that start Node share (which Node they start, whether it strips types, the TypeScript loader).
// harness/dispatch.h picks the unit's driver by language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/inputs/case_list.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"
#include "process/toolchain.h"

namespace zelvane::harness {

/// The recording options a driver needs.
struct EarlyDriver;

struct RecordRequest {
  std::filesystem::path crate_dir;
  std::vector<std::string> node_args;                 // --node-arg, in order
  std::optional<std::filesystem::path> resolve_from;  // --resolve-from
  bool sandbox = false;                               // --sandbox
  /// Empty, or one text per input: the input as a driver that reads it without its "module" may
  /// take it instead of the input written out again (`driver_line_text`), or empty.
  std::span<const std::string> input_texts;
  /// The driver's first run when it was started before the inputs were read, else none.
  std::shared_ptr<EarlyDriver> early_driver;
  /// Where a runner that keeps the recording it wrote leaves its bytes, or none: a PHP record
  /// leaves them there, for its caller not to read them back.
  std::string* recorded_text = nullptr;
  /// The inputs as a list of texts, for a driver that takes one (`DriverRow::case_lists`), in
  /// place of the values it is given, which are then none; or none.
  const CaseList* cases = nullptr;
  /// A guided run (`DriverRow::guided`): the file of the original's lines no recorded case
  /// reached (`write_unreached_lines`). Its driver ends each recorded line with the member
  /// `reached_new`, whether the case reached one of them (`take_reach_marks`).
  std::optional<std::filesystem::path> unreached;
  /// In a guided run, how many cases in a row that reach none of those lines end it early, the
  /// inputs after them not run; 0: every input runs.
  std::uint64_t guided_patience = 0;
  /// A guided run whose cases are drawn only to reach those lines: its driver may stop calling
  /// them once every one was reached, leaving their lines out.
  bool stop_once_reached = false;
};

/// Sets the variables of a guided run of `request` on a record driver's command
/// (ZELVANE_UNREACHED, and ZELVANE_GUIDED_PATIENCE when it has one), or removes them for any other
/// run.
void set_guided_env(process::Command& command, const RecordRequest& request);

/// The canonical form of a `--resolve-from` folder. Throws "resolving {}" with the path.
std::filesystem::path resolve_from_path(const std::filesystem::path& path);

/// Gives a command without a working folder a fresh temporary one (label "unit") and returns it
/// for the caller to remove; nothing when the command has one. Throws the error of making it.
std::optional<std::filesystem::path> unit_temp_dir(process::Command& command);

/// Every file below `folder`, depth first in listing order, following links to folders. A
/// folder that cannot be listed contributes nothing.
std::vector<std::filesystem::path> list_files_recursive(const std::filesystem::path& folder);

/// True when `node --experimental-transform-types --no-warnings -e 0` succeeds; asked once per
/// process.
bool node_supports_transform_types();

/// The Node the drivers start: `node` from PATH when it strips types (22.6 or later), else the
/// Node installed with zelvane's own dependencies (`scripts/install-deps` puts one there when the
/// system's is older), else `node`. Decided once per process.
const std::string& node_program();

/// The module that teaches the Node of `node_program` TypeScript (tsx's loader, from the
/// project's node_modules or zelvane's own dependencies) when the unit has TypeScript sources and
/// that Node does not strip types; nothing when none is needed. Throws a message naming what is
/// missing when one is needed and none is installed.
std::optional<std::filesystem::path> typescript_loader(const model::Manifest& manifest);
std::optional<std::filesystem::path> typescript_loader(
    const model::Manifest& manifest, const std::optional<process::ToolVersion>& version);

/// True when a unit's exports or classes come from TypeScript files (.ts, .tsx, .mts, .cts).
bool has_typescript_sources(const model::Manifest& manifest);

/// True when the installed node (22.6 or later) strips types itself; an older one runs
/// TypeScript sources through tsx's loader.
bool node_strips_types();

/// True when `node --version` is 22.6 to below 22.18, or 23.0 to below 23.6; asked once per
/// process.
bool node_needs_strip_types_flag();

/// What `node --version` reports of the Node the drivers start, kept in `work_dir` under a stamp
/// of the node program and of PATH, so that a record or a diff starts Node once, for its driver.
std::optional<process::ToolVersion> kept_node_version(const std::filesystem::path& work_dir);

/// Whether a Node of `version` needs the strip-types flag (`node_needs_strip_types_flag`).
bool version_needs_strip_types_flag(const std::optional<process::ToolVersion>& version);

/// The ESM loader of the tsx package under `node_modules` ("tsx/dist/loader.mjs"), looked for in
/// `start` and each of its parents; none when no folder on the way has it.
std::optional<std::filesystem::path> find_ts_loader(const std::filesystem::path& start);

/// `node_needs_strip_types_flag()`, from the answer of `node --version` kept in `work_dir` under a
/// stamp of the node program and of PATH, so that a run starts Node once, for its driver.
bool node_needs_strip_types_flag(const std::filesystem::path& work_dir);

}  // namespace zelvane::harness
