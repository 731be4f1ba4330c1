/*
 * Maps a repository root to a lock file in the temporary folder and takes an exclusive lock on it,
 * so callers that pass the same canonical root text meet on one file.
 */
#include "front_door/wire_lock.h"

#include <string>

#include "base/error.h"
#include "base/hash.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

fs::path wire_lock_path(const fs::path& canonical_root) {
  const Sha256::Digest digest = sha256(canonical_root.string());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Two digits per byte, high half first: a byte 0x8a adds `8` and then `a`.
  for (size_t i = 0; i < 16; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return fs::temp_directory_path() / ("zelvane-wire-" + hex + ".lock");
}

FileLock lock_wire_target(const fs::path& canonical_root) {
  const fs::path path = wire_lock_path(canonical_root);
  try {
    return FileLock::acquire(path);
  } catch (Error& e) {
    // FileLock names the file when it cannot open it; a failed lock carries only the cause.
    if (e.render().starts_with(file_action_message(FileAction::Opening, path))) throw;
    e.add_context(file_action_message(FileAction::Locking, path));
    throw;
  }
}

}  // namespace zelvane::front_door
