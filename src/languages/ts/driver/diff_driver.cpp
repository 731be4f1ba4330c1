#include "languages/ts/driver/diff_driver.h"

#include <array>
#include <string_view>
#include <system_error>

#include "base/embedded.h"
#include "base/error.h"
#include "paths/atomic_write.h"

namespace zelvane::harness {
namespace {

// The pieces of diff.mjs in the order they are joined.
constexpr std::array<Template, 6> kDiffPieces = {
    Template::kHarnessDriversTsEncMjs,           Template::kHarnessDriversTsErrorTypeMjs,
    Template::kHarnessDriversTsCaptureStdoutMjs, Template::kHarnessDriversTsPinCaseMjs,
    Template::kHarnessDriversTsFileLinesMjs,     Template::kHarnessDriversTsDiffMainMjs,
};

}  // namespace

std::string node_diff_driver_text() {
  std::string text;
  for (const Template piece : kDiffPieces) {
    if (!text.empty()) text += '\n';
    text += template_text(piece);
  }
  return text;
}

std::filesystem::path write_node_diff_driver(const std::filesystem::path& work_dir) {
  std::error_code ec;
  std::filesystem::create_directories(work_dir, ec);
  if (ec) throw Error::from_code(ec);
  const std::filesystem::path path = work_dir / "diff.mjs";
  const std::string text = node_diff_driver_text();
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
  return path;
}

}  // namespace zelvane::harness
