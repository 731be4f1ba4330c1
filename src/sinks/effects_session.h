// The effects session of one case run or one started server: the running form of an
// `EffectsConfig`. It starts the sinks, gives the environment that points a child at them,
// resets the database before and returns the effects text (captures, then the database dump)
// after.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/app_cases.h"
#include "sinks/effect_sinks.h"

namespace zelvane::sinks {

/// Starts the sinks `config` asks for, each on a loopback port the system chooses. Throws
/// Error for a saved response whose status is outside 200-599 (when `http` is on), or "starting
/// an effect sink" over the OS error of a bind; nothing is left running then.
EffectSinks start_effect_sinks(const model::EffectsConfig& config);

/// The variables to add, in this order, to a child's environment: the HTTP sink's URL and the
/// proxy variables, the SMTP host, port and URL, then the configuration's own variables.
std::vector<std::pair<std::string, std::string>> sink_env_vars(const EffectSinks& sinks);

/// Runs the configuration's database reset command, if any, in `run_folder` (scripts it names
/// relative to `repository`) with the sinks' environment. Throws the runner's error, or
/// "--db-reset `<command>` failed (<status>): <stderr>" when it exits with another status than 0.
void run_db_reset(const EffectSinks& sinks, const std::filesystem::path& run_folder,
                  const std::filesystem::path& repository);

/// How the dump command is read: `once`, after a process that has ended; `settled`, after a
/// running server's answer, again and again (at most 2 seconds) until two reads in a row agree,
/// since the server may still be writing what the request changed.
enum class DumpWait { once, settled };

/// Waits (at most 2 seconds) for connections still being served, then returns everything
/// captured since the last call, in order, and leaves the list empty; with a dump command,
/// "db\n" and its output follow, or a line "(db dump failed: ...)". Never fails.
std::string effects_session_finish(EffectSinks& sinks, const std::filesystem::path& run_folder,
                                   const std::filesystem::path& repository,
                                   DumpWait wait = DumpWait::once);

}  // namespace zelvane::sinks
