/*
 * Gathers what audit entries say about a unit crate: its identity from the manifest, and its
 * latest replay counts from the diff history. A manifest that cannot be read or a malformed last
 * history line gives an empty optional, so the caller can go on with an entry that holds less.
 * Paths are resolved before they are compared, because the prefix test works on path components
 * and a link would hide a common root.
 */
#include "ledgers/audit_entries.h"

#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "json/read.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"
#include "paths/relative_path.h"

namespace zelvane::ledgers {
namespace {

// A path that cannot be resolved, for example because it does not exist, comes back as given; the
// error code overload keeps that from throwing.
std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

std::optional<std::pair<std::filesystem::path, Entry>> prepare_crate_entry(
    const std::filesystem::path& crate_dir) {
  std::error_code ec;
  const std::filesystem::path crate = std::filesystem::canonical(crate_dir, ec);
  if (ec) return std::nullopt;
  model::Manifest manifest;
  try {
    manifest = bridge::read_unit_manifest(crate);
  } catch (const Error&) {
    return std::nullopt;
  }
  const std::filesystem::path root = canonical_or_same(manifest.root);
  Entry entry;
  entry.unit = manifest.unit;
  entry.crate = manifest.crate_name;
  entry.crate_dir = repo_relative_display(root, crate);
  return std::pair{root, std::move(entry)};
}

// `root` must already be canonical, since only `path` is resolved here.
std::string repo_relative_display(const std::filesystem::path& root,
                                  const std::filesystem::path& path) {
  const std::filesystem::path resolved = canonical_or_same(path);
  if (paths::path_starts_with(resolved, root)) {
    std::string out;
    // Steps over as many components as `root` has. With root `/r` and path `/r/rust/a-rs` the walk
    // starts at `rust` and gives "rust/a-rs"; when both are equal nothing is left and the result
    // is empty.
    auto it = resolved.begin();
    for (auto r = root.begin(); r != root.end(); ++r)
      ++it;
    for (; it != resolved.end(); ++it) {
      if (!out.empty()) out += '/';
      out += utf8_lossy(it->native());
    }
    return out;
  }
  return paths::relative_module_path(root, resolved);
}

std::optional<Count> last_diff_counts(const std::filesystem::path& crate_dir) {
  const std::optional<std::string> text = paths::read_regular_file(
      paths::CrateLayout(crate_dir).diff_history(), paths::FinalLink::Follow);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::vector<std::string_view> lines = split_on(*text, '\n');
  // The newline that ends the file leaves one empty piece after the split. Only that one is
  // dropped, so a file ending in two newlines has an empty last line, which does not parse.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::nullopt;
  std::string_view last = lines.back();
  if (last.ends_with('\r')) last.remove_suffix(1);
  try {
    const json::Value value = json::parse(last);
    if (!value.is_object()) return std::nullopt;
    const json::Value* passed = value.as_object().find("passed");
    const json::Value* total = value.as_object().find("total");
    // Counts must be unsigned integers: -1 and 1.0 are both turned down here, before `as_u64` is
    // called.
    if (passed == nullptr || total == nullptr || !passed->is_u64() || !total->is_u64()) {
      return std::nullopt;
    }
    return Count{passed->as_u64(), total->as_u64()};
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace zelvane::ledgers
