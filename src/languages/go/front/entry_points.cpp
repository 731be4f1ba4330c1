/*
 * Turns each folder directly under `cmd/` into a command-line entry point, so `cmd/serve` gives
 * one named "serve"; plain files there are skipped, and `out` keeps its earlier entries.
 */
#include "languages/go/front/entry_points.h"

#include <fmt/format.h>

#include <system_error>

#include "front_end/entry_points.h"

namespace zelvane::front_end {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGoCmdEvidence = "a `cmd/` folder";

}  // namespace

void go_commands(const fs::path& root, std::vector<model::EntryPoint>& out) {
  for (const auto& [name, is_folder] : list_folder(root / "cmd")) {
    if (is_folder)
      out.push_back(
          entry_point(kCliEntry, fmt::format("cmd/{}", name), name, std::string(kGoCmdEvidence)));
  }
}

}  // namespace zelvane::front_end
