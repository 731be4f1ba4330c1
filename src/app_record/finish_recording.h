// What a recording does after its cases are written: whether timed-out cases fail it, which
// cases of an earlier recording are stale and go with their side files, which case files are
// kept, and the configuration entries that follow the recorded cases.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/app_cases.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// The environment variable that accepts a recording with timed-out cases.
inline constexpr const char* kAllowDroppedVar = "ZELVANE_ALLOW_DROPPED";

/// Fills `outcome.stale` and `outcome.kept`, `config.recorded` and `config.unordered`, removes
/// the stale cases' files (leaving those another case's `fs.base` names), and returns the text
/// the recording fails with once everything is written: the timed-out cases, unless
/// ZELVANE_ALLOW_DROPPED accepts them. Throws "removing {}" and the error of listing the folder.
std::optional<std::string> finish_recording(model::Config& config,
                                            const std::optional<model::Config>& previous,
                                            model::RecordOutcome& outcome);

/// Throws an Error with `text` (and `note` on a line of its own) when there is a text.
void deferred_failure(const std::optional<std::string>& text,
                      const std::optional<std::string>& note);

/// Sets `config.across_lines` to `across` plus the previous entries of cases listed but not
/// recorded now, when some normalizer pattern can match a line break; clears it otherwise.
void update_across_lines(model::Config& config, const std::optional<model::Config>& previous,
                         const std::vector<std::string>& recorded_now,
                         const std::map<std::string, std::vector<std::string>>& across);

/// True when some path of `paths` lies below `path` (component-wise), or below `canonical`.
bool contains_path_under(const std::set<std::filesystem::path>& paths,
                         const std::filesystem::path& path,
                         const std::optional<std::filesystem::path>& canonical);

/// `contains_path_under`, or `path` (or `canonical`) lies below some path of `paths`.
bool paths_overlap(const std::set<std::filesystem::path>& paths, const std::filesystem::path& path,
                   const std::optional<std::filesystem::path>& canonical);

}  // namespace zelvane::app_record
