// The wire lock: one `app wire` or `app lift` at a time per repository, across processes and
// threads, held through an exclusive lock on a file in the temporary folder named after the
// repository.
#pragma once

#include <filesystem>

#include "base/file_lock.h"

namespace zelvane::front_door {

/// The lock file of the repository whose canonical root is `canonical_root`:
/// `<temp>/zelvane-wire-<32 hex digits>.lock`, the digits the first 16 bytes of the SHA-256 of
/// the root's path text.
std::filesystem::path wire_lock_path(const std::filesystem::path& canonical_root);

/// Waits, without a time-out, for the wire lock of `canonical_root` and returns it held; the
/// lock is released when the returned value is destroyed. The file is created when missing and
/// never deleted. Throws "opening {}" or "locking {}" with the lock file's path over the cause.
FileLock lock_wire_target(const std::filesystem::path& canonical_root);

}  // namespace zelvane::front_door
