// `zelvane selftest`: plants wrong ports in a unit of a tiny built-in original and requires the
// comparison or the named gate rows to refuse each one, and the correct port to pass.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "gate/report.h"
#include "selftest/selftest_report.h"

namespace zelvane::gate {

/// Receives one progress message at a time.
using SelftestProgress = std::function<void(std::string_view)>;

/// What `diff` and the gate made of one planted port: the gate's report when it ran, or the
/// reason `diff` refused the port.
struct PlantedRun {
  std::optional<GateReport> gate_report;
  std::optional<std::string> diff_detail;
};

/// The whole self-test. Throws for an unknown `--only` id, a scratch folder that cannot be
/// made, and a run in which nothing ran ("nothing ran: ...").
SelftestReport run_selftest(const cli::Selftest& options, const SelftestProgress& progress);

/// Builds the crate, diffs it and, when the diff finds nothing, gates it with fixed held-out
/// inputs. Throws "the planted port does not build" over the build's failure.
PlantedRun run_planted_port(const std::filesystem::path& crate_dir);

/// The detail of a run: why diff refused it, or the first lines of its failing gate rows.
std::string run_detail(const PlantedRun& run);

/// True when `<tool> --version` can be started.
bool tool_on_path(std::string_view tool);

/// Runs `zelvane selftest`: progress on standard error, the report on standard output; exit
/// code 0 when it passed, 1 when not.
int selftest_command(const cli::Selftest& options);

}  // namespace zelvane::gate
