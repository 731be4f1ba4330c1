// Whole-file reads and writes: plain ones failing with the operating system's error and no added
// context, so that each caller words its own; quiet ones that give nothing on failure; scratch,
// unchanged-skipping and stamped writes; and the stamp of a file for a digest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/hash.h"
#include "json/value.h"

namespace zelvane::paths {

/// The bytes of the file at `path`. Throws the operating system's error.
std::string read_file_bytes(const std::filesystem::path& path);

/// The bytes of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> try_read_file(const std::filesystem::path& path);

/// Creates or truncates the file at `path` and writes `bytes` to it. Throws the operating
/// system's error.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

/// Creates the file at `path`, which must not exist (a link there is refused, not followed),
/// writes `bytes` to it and syncs it to disk. Throws the operating system's error.
void write_new_file_bytes(const std::filesystem::path& path, std::string_view bytes);

/// Puts `bytes` at `path` inside a staged folder: one that no reader looks at until it is synced
/// and moved into place whole, so that neither a temporary file nor a sync per file is needed.
/// A regular file there that already holds exactly `bytes` is left as it is; anything else
/// there is unlinked first and a new file created, so that a file the staging linked to the
/// folder it replaces is never written through. A new file that replaces a regular one takes
/// its permission bits. With `known_absent` (the caller knows that nothing stands at `path`)
/// the file is created without a look there first; should something stand there after all, it
/// is dealt with as above. Throws the operating system's error.
void write_staged_file(const std::filesystem::path& path, std::string_view bytes,
                       bool known_absent = false);

/// A modification time: seconds since the Unix epoch and nanoseconds.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

/// Installs `source` at `destination`: copies it to the destination with its extension
/// replaced by "tmp-<process id>", sets that copy's modification time to `mtime` (a failure
/// to set it is ignored) and renames it over the destination. Throws Error with "copying
/// <source>" over a failed copy, or "replacing <destination>" over a failed rename (the
/// temporary file then stays).
void copy_file_stamped(const std::filesystem::path& source,
                       const std::filesystem::path& destination, FileTime mtime);

/// The bytes of the file at `path`; nothing when it cannot be opened or read.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

/// Replaces the content of `path` with `bytes` through a temporary file renamed over it, as
/// write_file_atomically does, but without syncing to disk: for the scratch files of a
/// run (a driver's inputs, its progress), which a crash makes worthless anyway. Throws the OS
/// error of the failed step after removing the temporary file.
void write_scratch_file(const std::filesystem::path& path, std::string_view bytes);

/// Takes the pieces of a file's content, one after the other.
using ScratchSink = std::function<void(std::string_view)>;

/// `write_scratch_file` of the pieces `produce` gives its sink, in order, without holding them
/// all: a long scratch file costs no more memory than its largest piece. Throws what `produce`
/// throws, or the OS error, after removing the temporary file.
void write_scratch_file_pieces(const std::filesystem::path& path,
                               const std::function<void(const ScratchSink&)>& produce);

/// Adds a file's path, then its kind, size, time and identity (or its absence), to `hash`: what
/// moves when the file is replaced or changed.
void hash_file_stamp(Sha256& hash, const std::filesystem::path& path);

/// Writes `bytes` to `path` with write_file_atomically unless the regular file there
/// already holds exactly them (a driver written again on every run). Throws as that does.
void write_file_if_changed(const std::filesystem::path& path, std::string_view bytes);

/// The text of the regular file at `path`; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

/// The JSON value of the regular file at `path`; nothing when it cannot be read, is not UTF-8
/// or does not parse.
std::optional<json::Value> read_json_file(const std::filesystem::path& path);

}  // namespace zelvane::paths
