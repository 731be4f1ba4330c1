/*
 * Produces what is needed to switch a Python module to its Rust port in place: a probe that
 * imports the built extension, a pattern that finds rebindable declarations, the offset for the
 * block and the block's lines. Probe and block both take folder and module name from
 * python_module_location, so the probe tests the module that the block will import.
 */
#include "languages/python/switching/switch_block.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"
#include "languages/python/driver/diff.h"
#include "languages/python/driver/driver.h"
#include "paths/relative_path.h"
#include "process/process.h"

namespace zelvane::switching {
namespace {

// Takes the folder, the module name and then the function names as arguments. It exits with 4 when
// the import raises an exception and with 5 when names are missing, listing them all on stderr.
constexpr std::string_view kPythonProbe =
    "import importlib, sys\n"
    "sys.path.insert(0, sys.argv[1])\n"
    "try:\n"
    "    m = importlib.import_module(sys.argv[2])\n"
    "except Exception as e:\n"
    "    print('cannot import ' + sys.argv[2] + ': ' + str(e), file=sys.stderr)\n"
    "    sys.exit(4)\n"
    "missing = [n for n in sys.argv[3:] if not hasattr(m, n)]\n"
    "if missing:\n"
    "    print('the module does not provide ' + ', '.join(missing), file=sys.stderr)\n"
    "    sys.exit(5)\n";

// Returns the block line by line, without line ends. The block defines a loader function, calls it
// and deletes it, so neither the loader nor its local imports stay behind in the module.
std::vector<std::string> python_block(const std::string& loader, const std::string& switch_var,
                                      const std::string& package_path, const std::string& module,
                                      const std::vector<std::string>& functions) {
  std::vector<std::string> quoted;
  for (const std::string& f : functions)
    quoted.push_back(debug_quote(f));
  // With ZELVANE_MODE "old", or the unit's variable set to "original", the loader returns before
  // importing and the Python functions stay. A failed import is raised in mode "new" and otherwise
  // leaves them in place too. The folder is found from `__file__`, not the current directory, and
  // leaves sys.path again on every way out. The dict is complete before globals() is updated, so a
  // missing name raises with nothing rebound.
  return {
      fmt::format("def {}():", loader),
      "    import importlib, os, sys",
      "    mode = os.environ.get(\"ZELVANE_MODE\")",
      fmt::format("    if mode == \"old\" or os.environ.get(\"{}\") == \"original\":", switch_var),
      "        return",
      fmt::format("    at = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)"
                  "), {}))",
                  debug_quote(package_path)),
      "    sys.path.insert(0, at)",
      "    try:",
      fmt::format("        native = importlib.import_module({})", debug_quote(module)),
      "    except ImportError:",
      "        if mode == \"new\":",
      "            raise",
      "        return",
      "    finally:",
      "        sys.path.remove(at)",
      fmt::format("    globals().update({{name: getattr(native, name) for name in [{}]}})",
                  join(quoted, ", ")),
      "",
      "",
      fmt::format("{}()", loader),
      fmt::format("del {}", loader),
  };
}

}  // namespace

ModuleProbe python_module_probe(const model::Manifest& manifest, const std::filesystem::path& crate,
                                const std::vector<std::string>& functions) {
  const auto [folder, module] = harness::python_module_location(crate, manifest);
  process::Command command(harness::python_command());
  // The order must match the sys.argv positions that kPythonProbe reads.
  command.args_from({"-c", kPythonProbe}).arg(folder).arg(module).args_from(functions);
  // Keeps the import from leaving `__pycache__` folders behind.
  command.set_env("PYTHONDONTWRITEBYTECODE", "1");
  return {std::move(command), fmt::format("{} in {}", module, display_path(folder))};
}

// `(?m)` lets `^` match at each line start, and no indentation is allowed, so methods and nested
// functions do not match. For `parse`, `async def parse (` matches but `def parse_all(` does not,
// as nothing but whitespace may stand before the parenthesis.
std::string python_declaration_pattern(std::string_view escaped) {
  return fmt::format(R"((?m)^(async\s+)?def\s+{}\s*\()", escaped);
}

size_t python_main_guard_offset(std::string_view text) {
  size_t start = 0;
  // `start` is always the beginning of a line, so an indented guard is not found. In "x = 1\n"
  // followed by the guard, the newline is at 5 and the result is 6. After a final newline `start`
  // equals the size; the rest is then empty and the loop ends.
  while (start <= text.size()) {
    const std::string_view rest = text.substr(start);
    if (rest.starts_with("if __name__ == \"__main__\"") ||
        rest.starts_with("if __name__ == '__main__'")) {
      return start;
    }
    const size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return text.size();
}

std::vector<std::string> python_block_body(const model::Manifest& manifest,
                                           const std::filesystem::path& crate,
                                           const std::filesystem::path& folder,
                                           const std::vector<std::string>& functions) {
  const auto [package, module] = harness::python_module_location(crate, manifest);
  // The path to the package is relative to the source file's folder, so it holds when the whole
  // tree is moved. The crate's name in the loader's name tells the loaders of different units
  // apart.
  return python_block("_zelvane_" + codegen::rust_module_ident(manifest.crate_name),
                      codegen::unit_switch_variable(manifest.crate_name),
                      paths::relative_module_path(folder, package), module, functions);
}

}  // namespace zelvane::switching
