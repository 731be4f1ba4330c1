// Running a program confined: under bubblewrap with no network, every file read-only but the
// folders named writable, a fresh /tmp, its own process and user namespaces, and CPU and
// memory limits set with prlimit inside the sandbox.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "process/command.h"

namespace zelvane::process {

/// The limits of a sandboxed program.
struct SandboxLimits {
  std::uint64_t cpu_seconds = 600;  // RLIMIT_CPU of each process, in seconds
  std::uint64_t memory_mb = 4096;   // RLIMIT_DATA of each process, in MiB
};

/// The limits ZELVANE_SANDBOX_CPU and ZELVANE_SANDBOX_MEMORY_MB give (whole numbers read as
/// Rust's `FromStr` reads them, 1 or more), the defaults where unset. Throws Error naming the
/// variable and its value when one is not such a number.
SandboxLimits sandbox_limits();

/// The limit the variable `name` sets with `value` (absent when unset: `fallback`). Throws the
/// error of `sandbox_limits`.
std::uint64_t sandbox_limit_value(std::string_view name,
                                  const std::optional<std::string_view>& value,
                                  std::uint64_t fallback);

/// What a sandboxed program may see besides the read-only file system.
/// Everything outside /tmp is seen read-only; /tmp is a fresh empty folder, so what lives
/// there and must be seen is bound again.
struct Sandbox {
  std::filesystem::path root;                   // the repository, read-only
  std::vector<std::filesystem::path> readable;  // other existing folders seen read-only
  std::vector<std::filesystem::path> writable;  // existing folders bound writable, in order
};

/// Checks that a sandbox can be made here: `bwrap` and `prlimit` on the PATH, and bubblewrap able
/// to set up its namespaces (tried once per process), and that the limits read. Throws Error
/// saying what is missing and how to install it; nothing runs unconfined instead.
void require_sandbox();

/// `command` run inside the sandbox: the same environment changes, working folder and streams,
/// started through bwrap and prlimit. The program is looked up on the child's PATH first. Throws
/// the errors of `require_sandbox`, the start error of a program that is not found, and the file
/// error of a writable folder that cannot be resolved.
Command sandboxed_command(const Command& command, const Sandbox& sandbox);

}  // namespace zelvane::process
