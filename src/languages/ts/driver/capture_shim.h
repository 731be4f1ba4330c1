// Capturing the calls a TS/JS test suite makes to a unit's exported functions: a capture block
// appended to each unit source for the length of the test run, and the restoring of those
// sources afterwards, also after a run that was stopped half-way.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The first line of every capture block.
inline constexpr std::string_view kCaptureMarkerLine =
    "// zelvane record --from-tests: removed when the tests finish.\n";
/// The last line of every capture block.
inline constexpr std::string_view kCaptureLastLine = "/* c8 ignore stop */\n";

/// The sources a capture instrumented and the locks it holds on them. Going away restores every
/// instrumented source (printing each failure on standard error; a failure never stops the other
/// restorations), then releases the locks.
struct CaptureGuard {
  std::vector<std::filesystem::path> instrumented;
  std::vector<FileLock> locks;

  CaptureGuard() = default;
  CaptureGuard(CaptureGuard&&) noexcept = default;
  CaptureGuard& operator=(CaptureGuard&&) = delete;
  CaptureGuard(const CaptureGuard&) = delete;
  CaptureGuard& operator=(const CaptureGuard&) = delete;
  ~CaptureGuard();
};

/// Instruments the unit's TS/JS sources: each file that defines an exported function declaration
/// gets the capture block, after a backup `<source>.zelvane-backup`, under a per-file lock held
/// until the guard ends. Appends to `not_captured` one text per export that cannot be wrapped.
/// A block left by an interrupted run is restored first. On failure every file instrumented so
/// far is restored and the error thrown ("opening {}", "locking {}", "reading {}", "backing up
/// {}", "instrumenting {}", or the "still has the capture block" refusals).
CaptureGuard js_capture_shim(const model::Manifest& manifest,
                             std::vector<std::string>& not_captured);

/// Puts back the source saved in `<source>.zelvane-backup` when `source` holds exactly the block
/// of a capture over that backup, then removes the backup; removes a backup whose source has no
/// block; does nothing without a readable backup. Throws "restoring {}" / "removing {}" over the
/// file error, and the "was edited since" refusal (both files stay). A source that cannot be read
/// keeps its backup and throws "reading {}".
void restore_instrumented_file(const std::filesystem::path& source);

/// Replaces the content of `path` (followed through a link when it exists) with `bytes` through
/// a temporary file beside it; creates the parent folder when missing. Throws "creating {}",
/// "writing {}" or "replacing {}" over the file error; the temporary file never stays.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

/// The capture codec made from the Node drivers' value codec text `node_codec`: without `dec`,
/// `canon` and `same`, refusing what is not data, and with every global reached through
/// `globalThis`.
std::string js_capture_codec(std::string_view node_codec);

/// The capture block (with its placeholders filled) that wraps `names`, in that order: each
/// function's binding, or for those in `on_exports` the property of the CommonJS exports object.
std::string js_capture_block(std::span<const std::string> names,
                             std::span<const std::string> on_exports = {});

/// The instrumented text of a source: a leading `#!` line, "// @ts-nocheck\n" for `.ts`, `.tsx`
/// and `.mts` files (judged by `file_name`), the rest of `original`, one line end, `block`.
std::string instrumented_source(std::string_view original, std::string_view file_name,
                                std::string_view block);

}  // namespace zelvane::harness
