#include "languages/ts/driver/diff_driver.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/embedded.h"
#include "base/error.h"
#include "languages/ts/driver/shared_map.h"
#include "paths/atomic_write.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {
namespace {

// The pieces of diff.mjs in the order they are joined.
constexpr std::array<Template, 7> kDiffPieces = {
    Template::kLanguagesTsDriverEncMjs,           Template::kLanguagesTsDriverErrorTypeMjs,
    Template::kLanguagesTsDriverCaptureStdoutMjs, Template::kLanguagesTsDriverPinCaseMjs,
    Template::kLanguagesTsDriverFileLinesMjs,     Template::kLanguagesTsDriverSharedResultsMjs,
    Template::kLanguagesTsDriverDiffMainMjs,
};

// Writes `bytes` to `path` through the atomic writer, unless it is a regular file (not a link)
// that holds them already: most diffs find the files of the one before, and need not sync them
// to disk again.
void write_unless_same(const std::filesystem::path& path, std::string_view bytes) {
  const std::optional<std::string> held = paths::read_regular_file(path, paths::FinalLink::Refuse);
  if (held && *held == bytes) return;
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, bytes); });
}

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
  write_unless_same(path, text);
  write_unless_same(work_dir / kNodeSharedMapFile, node_shared_map_module());
  return path;
}

}  // namespace zelvane::harness
