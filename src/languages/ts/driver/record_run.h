// Recording a TS/JS unit: the Node record driver written into the crate's work folder and run
// through the case runner, once more with type transformation when Node refuses the sources'
// TypeScript syntax, and its first run started before the inputs are read.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/inputs/case_list.h"
#include "harness/record_driver.h"
#include "json/value.h"
#include "languages/ts/driver/record_driver.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Writes the Node record driver and runs it through the case runner, once more with type
/// transformation when Node refuses the sources' TypeScript syntax; returns the crate's
/// "cases.jsonl".
std::filesystem::path record_node(const RecordRequest& request, const model::Manifest& manifest,
                                  std::span<const json::Value> inputs,
                                  const std::optional<std::filesystem::path>& sandbox);

/// Starts the Node record driver's first run before the inputs are read (`start_driver_early`),
/// as `record_node` would start it on inputs of every module of the unit: it takes them on its
/// standard input, and `record_node` ends it when its inputs need another command. None when it
/// cannot be started, or cannot be prepared (the record then fails as it would have).
std::shared_ptr<EarlyDriver> start_node_record_early(const RecordRequest& request,
                                                     const model::Manifest& manifest);

/// Everything one Node recording run needs, prepared once for both tries.
struct NodeRecordContext {
  std::filesystem::path crate_dir;
  const CaseList* inputs = nullptr;
  std::optional<std::filesystem::path> sandbox;  // the repository root, when sandboxed
  NodeDriverFiles files;
  NodeRecordOptions options;  // `transform_types` is set per try
  NodeRecordEnv env;
  std::string switch_variable;          // the unit's switch variable, set to "original"
  std::string* recorded_out = nullptr;  // takes the recording's bytes, when given
};

/// Runs the Node driver through the case runner over the context's inputs, writing the crate's
/// "cases.jsonl"; returns the timed-out inputs. `early`, when given, is its first attempt
/// already started (`start_node_record_early`). Throws the case runner's errors.
std::vector<json::Value> record_node_cases(const NodeRecordContext& context, bool transform,
                                           std::shared_ptr<EarlyDriver> early = nullptr);

}  // namespace zelvane::harness
