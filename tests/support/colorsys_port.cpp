/*
 * Asks python3 itself where its colorsys module lives and copies that file into a scratch
 * repository, handing back a reason to skip when python3 cannot answer.
 */
#include "support/colorsys_port.h"

#include "base/text.h"
#include "support/run_binary.h"

namespace zelvane::testing {

std::optional<std::string> copy_colorsys_module(const std::filesystem::path& repo) {
  const BinaryRun where =
      run_program("/usr/bin/env", {"python3", "-c", "import colorsys; print(colorsys.__file__)"});
  if (where.exit_code != 0) return "python3 is not installed or has no colorsys module";
  std::filesystem::create_directories(repo);
  // print ends the path with a newline, which would otherwise become part of the file name.
  std::filesystem::copy_file(std::string(trim(where.out)), repo / "colorsys.py");
  return std::nullopt;
}

}  // namespace zelvane::testing
