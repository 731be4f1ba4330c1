// The arm of each tool: reads its arguments in the tool's own order, builds the command's
// record and runs it through the command line's arms, returning the command's report.
#pragma once

#include "json/value.h"
#include "mcp/command_runner.h"

namespace zelvane::mcp::arms {

using Args = json::Value;

// Analysis, bridging, profiling and the agent loop.
json::Value analyze(const Args& args, const CommandRunner& run);
json::Value bridge(const Args& args, const CommandRunner& run);
json::Value refresh(const Args& args, const CommandRunner& run);
json::Value profile(const Args& args, const CommandRunner& run);
json::Value go(const Args& args, const CommandRunner& run);

// Recording, building, diffing, benchmarking and fuzzing.
json::Value record(const Args& args, const CommandRunner& run);
json::Value build(const Args& args, const CommandRunner& run);
json::Value diff(const Args& args, const CommandRunner& run);
json::Value bench(const Args& args, const CommandRunner& run);
json::Value fuzz(const Args& args, const CommandRunner& run);

// Switching, shadow modules, gate, self-test, reports, the map and the log.
json::Value enable(const Args& args, const CommandRunner& run);
json::Value disable(const Args& args, const CommandRunner& run);
json::Value report(const Args& args, const CommandRunner& run);
json::Value shadow(const Args& args, const CommandRunner& run);
json::Value map(const Args& args, const CommandRunner& run);
json::Value log(const Args& args, const CommandRunner& run);
json::Value gate(const Args& args, const CommandRunner& run);
json::Value selftest(const Args& args, const CommandRunner& run);

// The whole application.
json::Value app_record(const Args& args, const CommandRunner& run);
json::Value app_replay(const Args& args, const CommandRunner& run);
json::Value app_drift(const Args& args, const CommandRunner& run);
json::Value app_front_door(const Args& args, const CommandRunner& run);
json::Value app_wire(const Args& args, const CommandRunner& run);
json::Value app_lift(const Args& args, const CommandRunner& run);
/// The lift's report, or the refusal "app lift is refused, the obligations are not settled;
/// every blocker:\n..." when a blocker of a lift that did not happen marks the obligations.
json::Value lift_result_or_refusal(json::Value outcome);

// Obligations, new applications, spec checks, rules and packaging.
json::Value obligations(const Args& args, const CommandRunner& run);
json::Value obligations_check(const Args& args, const CommandRunner& run);
json::Value obligations_fallbacks(const Args& args, const CommandRunner& run);
json::Value new_app(const Args& args, const CommandRunner& run);
json::Value spec_check(const Args& args, const CommandRunner& run);
json::Value rules(const Args& args, const CommandRunner& run);
json::Value package(const Args& args, const CommandRunner& run);

}  // namespace zelvane::mcp::arms
