/*
 * Assembles the Node diff driver from embedded script pieces and writes it as diff.mjs into a work
 * folder. The pieces become one module, so they share a single top-level scope.
 */
#include "harness/drivers/node/diff_driver.h"

#include <array>
#include <string_view>
#include <system_error>

#include "base/embedded.h"
#include "base/error.h"
#include "paths/atomic_write.h"

namespace zelvane::harness {
namespace {

// The pieces of diff.mjs in the order they are joined.
constexpr std::array<std::string_view, 5> kDiffPieces = {
    "harness/drivers/node/templates/enc.mjs",
    "harness/drivers/node/templates/error_type.mjs",
    "harness/drivers/node/templates/capture_stdout.mjs",
    "harness/drivers/node/templates/pin_case.mjs",
    "harness/drivers/node/templates/diff_main.mjs",
};

}  // namespace

std::string node_diff_driver_text() {
  std::string text;
  for (std::string_view piece : kDiffPieces) {
    // Separates the pieces, so one that lacks a final newline cannot run into the first line of
    // the next.
    if (!text.empty()) text += '\n';
    text += embedded_file(piece);
  }
  return text;
}

std::filesystem::path write_node_diff_driver(const std::filesystem::path& work_dir) {
  std::error_code ec;
  // A folder that already exists sets no error code, so repeated calls are fine.
  std::filesystem::create_directories(work_dir, ec);
  if (ec) throw Error::from_code(ec);
  const std::filesystem::path path = work_dir / "diff.mjs";
  const std::string text = node_diff_driver_text();
  // Replaces the previous diff.mjs on each call; a failure carries the path.
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
  return path;
}

}  // namespace zelvane::harness
