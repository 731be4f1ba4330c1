#include "process/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/numbers.h"
#include "base/utf8.h"
#include "process/process.h"
#include "process/program_path.h"
#include "process/spawn_error.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMebibyte = 1024 * 1024;

// The programs the sandbox is made of, found on this program's PATH.
struct SandboxTools {
  fs::path bwrap;
  fs::path prlimit;
};

std::optional<fs::path> find_on_path(std::string_view name) {
  const char* path_list = std::getenv("PATH");
  const std::optional<fs::path> base = child_base_folder(std::nullopt);
  if (path_list == nullptr || !base) return std::nullopt;
  return search_path_list(path_list, name, *base, FileTest::Executable);
}

// Everything but the limits and the program: namespaces, the read-only file system, a fresh
// /tmp. The process group is kept (no new session), so ending the tree from outside reaches
// every process inside; --die-with-parent ends the sandbox when bwrap's parent goes.
void add_confinement(Command& out) {
  out.args_from({"--die-with-parent", "--unshare-all", "--cap-drop", "ALL", "--ro-bind", "/", "/",
                 "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
}

std::string tail_of(std::string_view text) {
  const std::string clean = utf8_lossy(text);
  std::string_view trimmed = clean;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
    trimmed.remove_suffix(1);
  return std::string(trimmed);
}

// Finds the tools and tries bubblewrap once; the result is kept for the process.
SandboxTools find_sandbox_tools() {
  static std::mutex mutex;
  static std::optional<SandboxTools> found;
  const std::lock_guard<std::mutex> hold(mutex);
  if (found) return *found;
  const std::optional<fs::path> bwrap = find_on_path("bwrap");
  if (!bwrap)
    bail(
        "`--sandbox` confines the original with bubblewrap, and `bwrap` is not on the PATH: "
        "install it (`apt-get install bubblewrap` on Debian and Ubuntu, `dnf install bubblewrap` "
        "on Fedora) or run without `--sandbox`. Nothing was run");
  const std::optional<fs::path> prlimit = find_on_path("prlimit");
  if (!prlimit)
    bail(
        "`--sandbox` sets the original's CPU and memory limits with `prlimit`, which is not on "
        "the PATH: install util-linux (`apt-get install util-linux`) or run without `--sandbox`. "
        "Nothing was run");
  Command probe(*bwrap);
  add_confinement(probe);
  probe.arg("--").arg(*prlimit).arg("--cpu=1").arg("--").arg("/bin/sh").arg("-c").arg(":");
  const CapturedOutput result = run_with_capture(probe, kShortRunTimeout);
  if (!result.status.success())
    bail(
        "bubblewrap (`{}`) could not set up the sandbox on this system ({}): {}. It needs user "
        "namespaces (as root, or with unprivileged user namespaces enabled); nothing was run "
        "unsandboxed",
        bwrap->native(), result.status.to_string(), tail_of(result.stderr));
  found = SandboxTools{*bwrap, *prlimit};
  return *found;
}

// The file the child's exec would run: a program with a slash is taken from the child's working
// folder, any other is looked up on the child's PATH.
std::optional<fs::path> resolve_program(const Command& command) {
  const std::optional<fs::path> base = child_base_folder(command.cwd);
  if (command.program.find('/') != std::string::npos) {
    if (command.program.starts_with('/')) return fs::path(command.program);
    if (!base) return std::nullopt;
    return *base / command.program;
  }
  const std::optional<std::string> path_list = command.child_env("PATH");
  if (!path_list || !base || command.program.empty()) return std::nullopt;
  return search_path_list(*path_list, command.program, *base, FileTest::Executable);
}

fs::path canonical_folder(const fs::path& folder) {
  return with_file_context(FileAction::Reading, folder, [&] { return fs::canonical(folder); });
}

// Whether `path` lies in the sandbox's fresh /tmp, where nothing of the machine's is seen.
bool under_tmp(const fs::path& path) {
  const fs::path rel = path.lexically_relative("/tmp");
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

bool within(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// The folders a program needs that the fresh /tmp would hide: its installation (the folder
// above `bin`, as a virtual environment or an unpacked runtime keeps its libraries there), for
// the path it was found at and for the file that path leads to.
std::vector<fs::path> program_folders(const fs::path& program) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const fs::path& path :
       {fs::absolute(program, ec).lexically_normal(), fs::canonical(program, ec)}) {
    if (path.empty() || !path.has_parent_path()) continue;
    const fs::path folder = fs::canonical(path.parent_path(), ec);
    if (ec || !under_tmp(folder)) continue;
    // /tmp itself stays fresh: a program right under /tmp/bin brings only that folder.
    const bool installed = folder.filename() == "bin" && under_tmp(folder.parent_path());
    out.push_back(installed ? folder.parent_path() : folder);
  }
  return out;
}

}  // namespace

std::uint64_t sandbox_limit_value(std::string_view name,
                                  const std::optional<std::string_view>& value,
                                  std::uint64_t fallback) {
  if (!value) return fallback;
  const std::string_view unit = name == "ZELVANE_SANDBOX_CPU" ? "seconds" : "megabytes";
  const auto refuse = [&](std::string_view why) {
    bail("{} must be a whole number of {}, 1 or more, and it is `{}` ({})", name, unit,
         utf8_lossy(*value), why);
  };
  if (!is_valid_utf8(*value)) refuse("not UTF-8");
  std::uint64_t number = 0;
  try {
    number = parse_u64(*value);
  } catch (const Error& error) {
    refuse(error.render());
  }
  if (number == 0) refuse("0 would stop the original at once");
  if (name == "ZELVANE_SANDBOX_MEMORY_MB" &&
      number > std::numeric_limits<std::uint64_t>::max() / kMebibyte)
    refuse("number too large to fit in target type");
  return number;
}

SandboxLimits sandbox_limits() {
  const auto read = [](std::string_view name, std::uint64_t fallback) {
    const char* raw = std::getenv(std::string(name).c_str());
    return sandbox_limit_value(name, raw ? std::optional<std::string_view>(raw) : std::nullopt,
                               fallback);
  };
  const SandboxLimits defaults;
  return SandboxLimits{.cpu_seconds = read("ZELVANE_SANDBOX_CPU", defaults.cpu_seconds),
                       .memory_mb = read("ZELVANE_SANDBOX_MEMORY_MB", defaults.memory_mb)};
}

void require_sandbox() {
  sandbox_limits();
  find_sandbox_tools();
}

Command sandboxed_command(const Command& command, const Sandbox& sandbox) {
  const SandboxLimits limits = sandbox_limits();
  const SandboxTools tools = find_sandbox_tools();
  const std::optional<fs::path> program = resolve_program(command);
  if (!program || !passes_file_test(*program, FileTest::Executable))
    throw explain_spawn_error(command, fmt::format("`{}`", command_display(command)),
                              std::make_error_code(std::errc::no_such_file_or_directory));

  Command out(tools.bwrap);
  out.env = command.env;
  out.sorted_env = command.sorted_env;
  out.cwd = command.cwd;
  out.stdin_setting = command.stdin_setting;
  out.stdout_setting = command.stdout_setting;
  out.stderr_setting = command.stderr_setting;
  add_confinement(out);
  // The repository and the other readable folders are bound again in case they lie under
  // /tmp; the writable folders come last, as they may lie inside them.
  std::vector<fs::path> readable;
  readable.push_back(canonical_folder(sandbox.root));
  for (const fs::path& folder : sandbox.readable)
    readable.push_back(canonical_folder(folder));
  std::vector<fs::path> writable;
  for (const fs::path& folder : sandbox.writable)
    writable.push_back(canonical_folder(folder));
  // The interpreter and the working folder are seen wherever they live.
  for (fs::path& folder : program_folders(*program))
    readable.push_back(std::move(folder));
  std::optional<fs::path> cwd;
  if (const std::optional<fs::path> base = child_base_folder(command.cwd)) {
    std::error_code ec;
    const fs::path real = fs::canonical(*base, ec);
    cwd = ec ? *base : real;
    const auto covers = [&](const fs::path& folder) { return within(*cwd, folder); };
    if (under_tmp(*cwd) && std::none_of(readable.begin(), readable.end(), covers) &&
        std::none_of(writable.begin(), writable.end(), covers))
      readable.push_back(*cwd);
  }
  for (const fs::path& real : readable)
    out.arg("--ro-bind").arg(real).arg(real);
  for (const fs::path& real : writable)
    out.arg("--bind").arg(real).arg(real);
  if (cwd) out.arg("--chdir").arg(*cwd);
  // Temporary files go to the sandbox's own /tmp.
  out.set_env("TMPDIR", "/tmp");

  // RLIMIT_CPU: SIGXCPU at the soft limit, SIGKILL a second later for a runtime that ignores
  // SIGXCPU (Go does). RLIMIT_DATA rather than RLIMIT_AS: it counts the writable memory a
  // process commits, not the address space the JVM, V8 and Go reserve up front and may never
  // use, which RLIMIT_AS would refuse at start-up.
  const std::uint64_t cpu_hard = limits.cpu_seconds == std::numeric_limits<std::uint64_t>::max()
                                     ? limits.cpu_seconds
                                     : limits.cpu_seconds + 1;
  const std::uint64_t data = limits.memory_mb * kMebibyte;
  out.arg("--")
      .arg(tools.prlimit)
      .arg(fmt::format("--cpu={}:{}", limits.cpu_seconds, cpu_hard))
      .arg(fmt::format("--data={}:{}", data, data))
      .arg("--")
      .arg(*program)
      .args_from(command.args);
  return out;
}

}  // namespace zelvane::process
