#include "languages/go/driver/build.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "codegen/common/naming.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "json/write.h"
#include "languages/go/driver/driver_source.h"
#include "languages/go/front/front_end.h"
#include "languages/go/front/package.h"
#include "languages/go/glue/go_types.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/process.h"
#include "process/program_path.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The host whose module paths carry the major version as a ".vN" suffix.
constexpr std::string_view kDotVersionHost = "gopkg.in/";

std::string unquoted(std::string value) {
  while (!value.empty() && value.front() == '"')
    value.erase(value.begin());
  while (!value.empty() && value.back() == '"')
    value.pop_back();
  return value;
}

// Runs a go command (in a scratch folder when it has none); throws "{label} failed ({}):\n{}"
// with the last 30 lines of standard error.
void run_go_command(const process::Command& command, std::string_view label) {
  const process::CapturedOutput output = with_context(
      [&] { return run_captured(command); }, [&] { return fmt::format("running {}", label); });
  if (output.status.success()) return;
  bail("{} failed ({}):\n{}", label, output.status.to_string(),
       stderr_last_lines(output.stderr, 30));
}

// What the toolchain builds for: the same sources give another binary when one of these moves.
constexpr std::string_view kGoEnvKeys[] = {
    "GOVERSION",    "GOOS",         "GOARCH",       "GOAMD64",     "GOARM",
    "GOEXPERIMENT", "GOFLAGS",      "CGO_ENABLED",  "CC",          "CXX",
    "CGO_CFLAGS",   "CGO_CPPFLAGS", "CGO_CXXFLAGS", "CGO_LDFLAGS", "GOTOOLCHAIN"};

// Files whose bytes go into a build; any other file in a package folder (an embedded one) counts
// by its size and time.
bool is_build_source(const fs::path& file) {
  static const std::set<std::string, std::less<>> kExtensions = {
      ".go",  ".s",   ".S", ".sx", ".c", ".h",   ".cc",  ".cpp",  ".cxx",  ".hh",
      ".hpp", ".hxx", ".m", ".f",  ".F", ".for", ".f90", ".syso", ".swig", ".swigcxx"};
  return kExtensions.contains(file.extension().string());
}

// Adds every file of a module's tree to `hash` (its path, then its bytes or its size and time),
// in name order. Leaves out what the go command never builds (folders named with a leading "."
// or "_", "testdata", nested modules, node_modules) and the folders in `skip`.
void hash_module_tree(Sha256& hash, const fs::path& root, const std::vector<fs::path>& skip) {
  std::vector<fs::path> todo{root};
  // Links to folders are followed, each folder walked once: a link back up ends no walk.
  std::set<std::pair<dev_t, ino_t>> walked;
  while (!todo.empty()) {
    const fs::path folder = std::move(todo.back());
    todo.pop_back();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !walked.emplace(info.st_dev, info.st_ino).second)
      continue;
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : entries) {
      const std::string name = entry.path().filename().string();
      std::error_code type_ec;
      if (entry.is_directory(type_ec)) {
        if (name.starts_with('.') || name.starts_with('_') || name == "testdata" ||
            name == "node_modules" ||
            std::find(skip.begin(), skip.end(), entry.path()) != skip.end() ||
            fs::exists(entry.path() / "go.mod", type_ec))
          continue;
        folders.push_back(entry.path());
        continue;
      }
      if (!entry.is_regular_file(type_ec)) continue;
      hash.update(entry.path().string());
      hash.update(std::string_view("\0", 1));
      if (is_build_source(entry.path()) || name == "go.mod" || name == "go.sum") {
        hash.update(paths::read_regular_file(entry.path(), paths::FinalLink::Follow).value_or(""));
      } else {
        const auto size = entry.file_size(type_ec);
        const auto time = entry.last_write_time(type_ec).time_since_epoch().count();
        hash.update(fmt::format("{} {}", size, time));
      }
      hash.update(std::string_view("\0", 1));
    }
    // Depth first in name order: the last pushed is taken first.
    todo.insert(todo.end(), folders.rbegin(), folders.rend());
  }
}

// The local folders a go.mod's `replace` lines put in place of modules ("=> ../lib").
std::vector<fs::path> local_replacements(std::string_view go_mod, const fs::path& module_folder) {
  std::vector<fs::path> out;
  for (std::string_view line : split_on(go_mod, '\n')) {
    const std::size_t arrow = line.find("=>");
    if (arrow == std::string_view::npos) continue;
    std::string_view target = trim(line.substr(arrow + 2));
    target = target.substr(0, target.find_first_of(" \t"));
    std::string path = unquoted(std::string(target));
    if (path.starts_with("./") || path.starts_with("../") || path == "." || path == ".." ||
        path.starts_with('/'))
      out.push_back((module_folder / path).lexically_normal());
  }
  return out;
}

// What `go env` answers in `folder` follows from the go program that PATH finds, the C compiler
// it would use, the environment, its settings files and the folder's go.mod: a digest of those,
// or nothing when no go is found.
std::optional<std::string> go_env_stamp(const fs::path& folder, std::string_view go_mod) {
  const char* path_value = std::getenv("PATH");
  const std::string path_list = path_value ? path_value : "";
  const std::optional<fs::path> go =
      process::search_path_list(path_list, "go", folder, process::FileTest::Executable);
  if (!go) return std::nullopt;
  Sha256 hash;
  hash.update("zelvane go env 1\n");
  hash.update(path_list + "\n");
  paths::hash_file_stamp(hash, *go);
  std::error_code ec;
  const fs::path real_go = fs::canonical(*go, ec);
  if (!ec) paths::hash_file_stamp(hash, real_go);
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    if (name.starts_with("GO") || name.starts_with("CGO_") || name == "CC" || name == "CXX" ||
        name == "HOME" || name == "XDG_CONFIG_HOME")
      settings.emplace_back(text);
  }
  std::sort(settings.begin(), settings.end());
  for (const std::string& setting : settings)
    hash.update(setting + "\n");
  const char* cc = std::getenv("CC");
  if (const std::optional<fs::path> compiler = process::search_path_list(
          path_list, cc && *cc ? cc : "gcc", folder, process::FileTest::Executable))
    paths::hash_file_stamp(hash, *compiler);
  std::vector<fs::path> files;
  if (const char* goenv = std::getenv("GOENV"); goenv && *goenv) {
    files.emplace_back(goenv);
  } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    files.push_back(fs::path(config) / "go" / "env");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    files.push_back(fs::path(home) / ".config" / "go" / "env");
  }
  const char* goroot = std::getenv("GOROOT");
  if (goroot && *goroot)
    files.push_back(fs::path(goroot) / "go.env");
  else if (!ec)
    files.push_back(real_go.parent_path().parent_path() / "go.env");
  for (const fs::path& file : files) {
    paths::hash_file_stamp(hash, file);
    hash.update(paths::read_regular_file(file, paths::FinalLink::Follow).value_or(""));
  }
  hash.update(go_mod);
  return hash.finish_hex();
}

// The answer of `go env` to kGoEnvKeys in `folder`, kept in the folder's "go-env" under the stamp
// of what it follows from, and asked again only when that moved. Nothing when the toolchain does
// not answer.
std::optional<std::string> go_env_answer(const fs::path& folder, std::string_view go_mod) {
  return kept_answer(folder / "go-env", go_env_stamp(folder, go_mod),
                     [&]() -> std::optional<std::string> {
                       process::Command env = go_command_env();
                       env.arg("env");
                       for (std::string_view key : kGoEnvKeys)
                         env.arg(key);
                       env.current_dir(folder);
                       process::CapturedOutput answer;
                       try {
                         answer = process::run_with_capture(env, process::kShortRunTimeout);
                       } catch (const Error&) {
                         return std::nullopt;
                       }
                       if (!answer.status.success()) return std::nullopt;
                       return std::move(answer.stdout);
                     });
}

// The name of the cached driver over the original package: what the toolchain reports of
// itself, the driver's own files, and every source of the module and its local replacements.
// Empty when the toolchain does not answer; the driver is then built every time.
std::string original_driver_key(const fs::path& folder, const fs::path& crate_dir,
                                const GoModule& module, std::string_view mod_text,
                                std::initializer_list<std::string_view> driver_files) {
  const std::optional<std::string> answer = go_env_answer(folder, mod_text);
  if (!answer) return {};
  Sha256 hash;
  hash.update("zelvane go driver 1\n");
  hash.update(*answer);
  for (std::string_view text : driver_files) {
    hash.update(fmt::format("{}\n", text.size()));
    hash.update(text);
  }
  const std::vector<fs::path> skip{crate_dir};
  std::error_code ec;
  const fs::path root = fs::canonical(module.folder, ec);
  hash_module_tree(hash, ec ? module.folder : root, skip);
  for (const fs::path& replacement : local_replacements(module.go_mod, module.folder))
    hash_module_tree(hash, replacement, skip);
  return hash.finish_hex().substr(0, 16);
}

// Removes the drivers in `folder` named with `prefix` other than `keep`, and the temporary files
// of failed builds.
void remove_other_drivers(const fs::path& folder, const fs::path& keep, std::string_view prefix) {
  constexpr std::string_view kMeasured = "driver-measured";
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The measured drivers and the plain ones are kept side by side.
    const bool same_kind = name.starts_with(kMeasured) == prefix.starts_with(kMeasured);
    if (same_kind && (name == "driver" || name.starts_with(prefix)) && it->path() != keep)
      stale.push_back(it->path());
  }
  for (const fs::path& path : stale)
    fs::remove(path, ec);
}

}  // namespace

GoModule find_go_module(const model::Manifest& manifest) {
  const fs::path unit_dir = codegen::go_unit_folder(manifest);
  for (fs::path folder = unit_dir;; folder = folder.parent_path()) {
    const fs::path go_mod = folder / "go.mod";
    std::error_code ec;
    if (fs::exists(go_mod, ec)) {
      std::string text = paths::read_whole_regular_file(go_mod, paths::FinalLink::Follow);
      const std::optional<std::string> path = front_end::go_module_path(text, "module");
      if (!path) bail("no `module` line in {}", display_path(go_mod));
      return GoModule{folder, std::move(text), unquoted(*path)};
    }
    if (!folder.has_parent_path() || folder.parent_path() == folder)
      bail("no go.mod above {}", display_path(unit_dir));
  }
}

std::string go_unit_import_path(const model::Manifest& manifest) {
  const GoModule module = find_go_module(manifest);
  std::string relative = fs::path(codegen::go_unit_folder(manifest))
                             .lexically_relative(module.folder)
                             .generic_string();
  if (relative == ".") relative.clear();
  return relative.empty() ? module.path : fmt::format("{}/{}", module.path, relative);
}

std::string go_dependency_version(std::string_view module_path) {
  std::string path(module_path);
  std::string_view separator = "/v";
  if (path.size() >= kDotVersionHost.size() && path.starts_with(kDotVersionHost)) {
    while (path.ends_with("-unstable"))
      path.resize(path.size() - 9);
    separator = ".v";
  }
  const size_t at = path.rfind(separator);
  if (at == std::string::npos) return "v0.0.0";
  std::string_view digits = std::string_view(path).substr(at + separator.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return "v0.0.0";
  for (char c : digits)
    if (c < '0' || c > '9') return "v0.0.0";
  return fmt::format("v{}.0.0", std::stoull(std::string(digits)));
}

namespace {

// The driver's source uses `any` (Go 1.18), and the Rust side's driver requires the wrapper's
// module, which declares 1.21.
constexpr std::string_view kDriverGoVersion = "1.21";

// The numbers of a Go version ("1.21", "1.21.3", "1.22rc1"), up to the first character that is
// neither a digit nor a dot.
std::vector<std::uint64_t> go_version_numbers(std::string_view version) {
  std::vector<std::uint64_t> numbers;
  std::uint64_t number = 0;
  bool digits = false;
  for (const char c : version) {
    if (c >= '0' && c <= '9') {
      if (number > 1'000'000'000) break;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
      digits = true;
    } else if (c == '.' && digits) {
      numbers.push_back(number);
      number = 0;
      digits = false;
    } else {
      break;
    }
  }
  if (digits) numbers.push_back(number);
  return numbers;
}

}  // namespace

std::string go_driver_go_version(const std::optional<std::string>& declared) {
  if (!declared) return std::string(kDriverGoVersion);
  const std::vector<std::uint64_t> own = go_version_numbers(*declared);
  if (own.empty() || own < go_version_numbers(kDriverGoVersion))
    return std::string(kDriverGoVersion);
  return *declared;
}

std::string go_driver_mod_text(std::string_view driver_module, std::string_view go_version,
                               std::string_view dependency, std::string_view version,
                               const fs::path& dependency_folder) {
  return fmt::format("module {}\n\ngo {}\n\nrequire {} {}\n\nreplace {} => {}\n", driver_module,
                     go_version, dependency, version, dependency,
                     json::quote(dependency_folder.string()));
}

process::Command go_command_env() {
  process::Command command("go");
  command.set_env("GOWORK", "off");
  command.set_env("GOFLAGS", "-mod=mod");
  return command;
}

process::Command go_driver_command(const fs::path& crate_dir, const fs::path& driver) {
  process::Command command(driver.string());
  const char* path = std::getenv("PATH");
  const std::string release = (crate_dir / "target" / "release").string();
  command.set_env("PATH", path && *path ? release + ":" + path : release);
  return command;
}

fs::path build_go_drivers(const fs::path& crate_path, const model::Manifest& manifest,
                          GoSide side) {
  const fs::path crate_dir = paths::canonical_path(crate_path);
  const GoModule module = find_go_module(manifest);
  const bool original = side != GoSide::Rust;
  const bool measured = side == GoSide::Measured;
  const fs::path folder = work_dir_of(crate_dir) / (original ? "go-original" : "go-rust");
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });

  const std::string wrapper = codegen::go_wrapper_import_path(manifest);
  const std::string dependency = original ? module.path : wrapper;
  const fs::path dependency_folder =
      original ? module.folder : paths::canonical_path(crate_dir / "go");
  const std::string import_path = original ? go_unit_import_path(manifest) : wrapper;
  const std::string go_version =
      go_driver_go_version(front_end::go_module_path(module.go_mod, "go"));

  const std::string mod_text =
      go_driver_mod_text(dependency + "/zelvane-driver", go_version, dependency,
                         go_dependency_version(dependency), dependency_folder);
  const std::optional<std::string> sum =
      paths::read_regular_file(module.folder / "go.sum", paths::FinalLink::Follow);
  std::vector<std::string> sentinels;
  try {
    for (const front_end::GoSentinelError& s :
         front_end::go_sentinel_errors(codegen::go_package_sources(manifest)))
      sentinels.push_back(s.name);
  } catch (const Error&) {
    // A source that does not parse names no sentinels; the build reports the real fault.
  }
  const std::string main_text = go_driver_source(manifest, import_path, sentinels);
  paths::write_file_if_changed(folder / "go.mod", mod_text);
  if (sum) paths::write_file_if_changed(folder / "go.sum", *sum);
  paths::write_file_if_changed(folder / "main.go", main_text);

  const std::string label = original ? "go build (driver over the original package)"
                                     : "go build (driver over the Rust wrapper)";
  // A measured driver counts the lines it runs of the unit's package; its own package is
  // measured too, since only a measured main package saves the counters at exit.
  std::vector<std::string> build_args{"build"};
  if (measured) {
    build_args.emplace_back("-cover");
    // Atomic counters can be cleared while the program runs, as a guided run does per case.
    build_args.emplace_back("-covermode=atomic");
    build_args.push_back(fmt::format("-coverpkg={},{}/zelvane-driver", import_path, dependency));
  }
  build_args.emplace_back("-o");
  if (original) {
    // The driver over the original only changes with its sources and the toolchain: a built one
    // is kept under a name made from them and used again until one of them moves.
    const std::string flags = join(build_args, " ");
    const std::string key =
        measured ? original_driver_key(folder, crate_dir, module, mod_text,
                                       {mod_text, sum.value_or(""), main_text, flags})
                 : original_driver_key(folder, crate_dir, module, mod_text,
                                       {mod_text, sum.value_or(""), main_text});
    if (!key.empty()) {
      const std::string prefix = measured ? "driver-measured-" : "driver-";
      const fs::path cached = folder / (prefix + key);
      std::error_code ec;
      if (fs::is_regular_file(cached, ec)) return cached;
      // Built under a name of its own and renamed into place, so that no run ever starts a
      // half-written binary.
      const fs::path partial = folder / fmt::format("{}{}.{}.tmp", prefix, key, ::getpid());
      process::Command build = go_command_env();
      build.args_from(build_args).arg(partial).arg(".").current_dir(folder);
      try {
        run_go_command(build, label);
        // On disk before it takes its name: after a crash the name holds a whole binary or none.
        if (const UniqueFd fd(::open(partial.c_str(), O_RDONLY | O_CLOEXEC)); fd) ::fsync(fd.get());
        with_context([&] { fs::rename(partial, cached); },
                     [&] { return fmt::format("publishing {}", display_path(cached)); });
      } catch (...) {
        fs::remove(partial, ec);
        throw;
      }
      remove_other_drivers(folder, cached, prefix);
      return cached;
    }
  }

  const fs::path driver = folder / (measured ? "driver-measured" : "driver");
  std::vector<fs::path> stale{driver};
  if (!original) {
    const std::string ident = codegen::crate_ident(manifest);
    stale.push_back(crate_dir / "target" / "release" / ("lib" + ident + ".a"));
  }
  for (const fs::path& path : stale) {
    std::error_code ec;
    if (fs::exists(path, ec))
      with_context([&] { fs::remove(path); },
                   [&] { return fmt::format("removing {}", display_path(path)); });
  }
  process::Command build = go_command_env();
  build.args_from(build_args).arg(driver).arg(".").current_dir(folder);
  if (!original) build.set_env("CGO_ENABLED", "1");
  run_go_command(build, label);
  return driver;
}

std::vector<json::Value> go_record_inputs(std::span<const json::Value> inputs) {
  std::vector<json::Value> out;
  out.reserve(inputs.size());
  for (const json::Value& input : inputs) {
    const json::Value* fn = input.find("fn");
    const json::Value* args = input.find("args");
    // Built member by member: each value is copied once.
    json::Object object;
    object.reserve(2);
    object.insert_or_assign("fn", fn ? *fn : json::Value());
    object.insert_or_assign("args", args ? *args : json::Value());
    out.emplace_back(std::move(object));
  }
  return out;
}

void make_go_record_inputs(std::span<json::Value> inputs) {
  for (json::Value& input : inputs) {
    if (input.is_object()) {
      const json::Object& members = input.as_object();
      if (members.size() == 2 && members.begin()->first == "fn" &&
          std::next(members.begin())->first == "args")
        continue;
    }
    json::Value* fn = input.find("fn");
    json::Value* args = input.find("args");
    json::Object object;
    object.reserve(2);
    object.insert_or_assign("fn", fn ? std::move(*fn) : json::Value());
    object.insert_or_assign("args", args ? std::move(*args) : json::Value());
    input = json::Value(std::move(object));
  }
}

}  // namespace zelvane::harness
