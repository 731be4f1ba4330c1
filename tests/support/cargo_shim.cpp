#include "support/cargo_shim.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "support/file_tree.h"

namespace zelvane::testing {

namespace fs = std::filesystem;

std::optional<fs::path> find_program(std::string_view program) {
  std::string path_list = std::getenv("PATH") ? std::getenv("PATH") : "";
  if (const char* home = std::getenv("HOME")) path_list += std::string(":") + home + "/.cargo/bin";
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    fs::path candidate = fs::path(path_list.substr(start, end - start)) / program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

CargoForTests cargo_for_tests(const fs::path& scratch) {
  CargoForTests out;
  std::optional<fs::path> cargo = find_program("cargo");
  if (!cargo) {
    out.skip = "cargo is not installed";
    return out;
  }
  fs::path bin = scratch / "bin";
  write_file(bin / "cargo",
             "#!/bin/sh\n"
             "# Lets this toolchain build crates that ask for a newer rust-version.\n"
             "case \"$1\" in\n"
             "  build|check|test|run|bench|doc|rustc|clippy|fix)\n"
             "    sub=\"$1\"; shift; exec '" +
                 cargo->string() +
                 "' \"$sub\" --ignore-rust-version \"$@\" ;;\n"
                 "esac\n"
                 "exec '" +
                 cargo->string() + "' \"$@\"\n");
  fs::permissions(bin / "cargo", fs::perms::owner_all, fs::perm_options::add);
  out.target = fs::path(ZELVANE_BINARY).parent_path() / "cargo-target";
  std::string path = bin.string() + ":" + cargo->parent_path().string() + ":" +
                     (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  out.options.env["PATH"] = path;
  out.options.env["CARGO_TARGET_DIR"] = out.target.string();
  return out;
}

BinaryRun cargo_build(const CargoForTests& cargo, const fs::path& crate_dir) {
  BinaryOptions options = cargo.options;
  options.cwd = crate_dir;
  return run_program(
      (fs::path(cargo.options.env.at("PATH").substr(0, cargo.options.env.at("PATH").find(':'))) /
       "cargo")
          .string(),
      {"build", "--release", "--quiet"}, options);
}

}  // namespace zelvane::testing
