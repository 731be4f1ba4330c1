// The `app shadow` command: the proxy run with its progress printed, then its outcome as JSON
// or as the lines a user reads.
#pragma once

#include <string>
#include <vector>

#include "app_shadow/shadow_proxy.h"
#include "cli/commands.h"

namespace zelvane::app_record {

/// Runs `app shadow` and prints its outcome; returns 1 when a request mismatched, else 0.
int shadow_proxy_command(const cli::app::Shadow& command);

/// The line printed for one progress event (with its line break): "Shadowing on http://{}:
/// answers come from the original, `{}` is compared", or "- {case}: {fields}".
std::string shadow_event_line(const std::string& build, const ShadowEvent& event);

/// The lines printed at the end, each without its line break: "{matched}/{requests} requests
/// matched", the distinct differences, and with a mismatch "Log: {}" and "Kept: {} (...)".
std::vector<std::string> shadow_outcome_lines(const AppShadowOutcome& outcome);

}  // namespace zelvane::app_record
