// The catalogue that `tools/list` answers with: the 31 MCP tools, each with its description for
// the agent, its argument schema, its title and the four standard tool hints.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "json/value.h"

namespace zelvane::mcp {

/// How many tools the server offers.
inline constexpr std::size_t kToolCount = 31;

/// One row of the title and hint table.
struct ToolAnnotation {
  std::string_view name;
  std::string_view title;
  bool read_only = false;
  bool destructive = false;
  bool idempotent = false;
  bool open_world = false;
};

/// The title and the four hints of every tool, in the catalogue's order. The tool-call
/// dispatcher accepts exactly these names.
inline constexpr std::array<ToolAnnotation, kToolCount> TOOL_ANNOTATIONS{{
    {"analyze", "Analyze repository", true, false, true, false},
    {"bridge", "Scaffold unit crate", false, false, false, false},
    {"refresh", "Regenerate bindings", false, false, true, false},
    {"record", "Record original behavior", false, false, false, true},
    {"build", "Build crate", false, false, true, true},
    {"diff", "Diff port against recording", false, false, true, true},
    {"profile", "Profile workload", false, false, true, true},
    {"go", "Port the hot path end to end", false, true, false, true},
    {"enable", "Switch a unit on", false, true, true, false},
    {"disable", "Switch a unit off", false, true, true, false},
    {"report", "Write a report card", false, false, true, true},
    {"bench", "Benchmark port", false, false, true, true},
    {"fuzz", "Fuzz port against original", false, false, false, true},
    {"shadow", "Generate shadow module", false, false, false, true},
    {"map", "Map the port", true, false, true, false},
    {"log", "Read the audit log", true, false, true, false},
    {"rules", "Port rules", false, false, true, false},
    {"package", "Lay out packages", false, false, true, false},
    {"gate", "Check definition of done", false, false, true, true},
    {"selftest", "Check that diff and gate catch planted bugs", false, false, true, true},
    {"app_record", "Record whole app", false, false, false, true},
    {"app_replay", "Replay app cases", false, false, true, true},
    {"app_front_door", "Scaffold Rust front door", false, false, false, true},
    {"app_wire", "Wire unit into app", false, false, true, true},
    {"obligations", "List what the original offers", true, false, true, false},
    {"obligations_check", "Check what blocks the lift", true, false, true, false},
    {"obligations_fallbacks", "Sort the front door's fallbacks", false, false, false, false},
    {"app_lift", "Lift to pure Rust app", false, true, false, true},
    {"app_drift", "Check app drift", false, false, true, true},
    {"new", "Start a new app", false, false, false, false},
    {"spec_check", "Check app against spec", false, false, true, true},
}};

/// The row of `TOOL_ANNOTATIONS` named exactly `name` (case-sensitive), or nullptr.
const ToolAnnotation* find_tool_annotation(std::string_view name);

/// The catalogue proper: an array of the 31 tool objects with the keys `name`, `description`
/// and `inputSchema`, in the catalogue's order. Reads no file, setting or state.
json::Value mcp_tool_table();

/// Adds `title` and `annotations` (title and the four hints) after the keys of each entry of
/// `tools` whose `name` has a row in `TOOL_ANNOTATIONS`; other entries are left as they are.
void merge_tool_annotations(json::Array& tools);

/// Every tool entry of `tools/list`: `mcp_tool_table` with the annotations merged in.
json::Array tools_list();

/// The whole `tools/list` result: `{"tools": tools_list()}`.
json::Value tools_list_result();

}  // namespace zelvane::mcp
