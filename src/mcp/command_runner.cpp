#include "mcp/command_runner.h"

#include <optional>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "json/read.h"

namespace zelvane::mcp {

json::Value run_for_report(const CommandRunner& run, std::string_view name,
                           const cli::Commands& command) {
  std::string printed;
  std::optional<std::string> report;
  try {
    const StdoutCapture capture(printed, report);
    run(name, command);
  } catch (...) {
    print_err(printed);
    throw;
  }
  // The text printed for a person goes to standard error, unless it is the report itself.
  if (report) {
    print_err(printed);
    return json::parse(*report);
  }
  try {
    return json::parse(printed);
  } catch (const Error&) {
    print_err(printed);
    return json::Object{{"text", std::move(printed)}};
  }
}

}  // namespace zelvane::mcp
