#include "obligations/obligations_command.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "obligations/ledger.h"
#include "obligations/scan.h"

namespace zelvane::obligations {

int obligations_command(const cli::Obligations& command) {
  if (command.subcommand) {
    std::string_view name = std::visit(
        [](const auto& sub) -> std::string_view {
          using T = std::decay_t<decltype(sub)>;
          if constexpr (std::is_same_v<T, cli::obligations::Waive>) return "obligations waive";
          if constexpr (std::is_same_v<T, cli::obligations::Attest>) return "obligations attest";
          return "obligations fallbacks";
        },
        *command.subcommand);
    bail("`zelvane {}` is not available in this build yet", name);
  }
  if (command.check) bail("`zelvane obligations --check` is not available in this build yet");
  if (command.evidence) bail("`zelvane obligations --evidence` is not available in this build yet");

  Ledger ledger = scan_obligations_default(command.repo, command.lang);
  if (command.json) {
    print_out(ledger_json_text(ledger) + "\n");
  } else if (command.write) {
    std::filesystem::path written = write_obligations_json(command.repo, ledger);
    print_out(fmt::format("Wrote {}\n", display_path(written)));
  } else {
    print_out(render_ledger_text(ledger));
  }
  return 0;
}

}  // namespace zelvane::obligations
