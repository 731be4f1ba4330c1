// Runs the built zelvane binary in a black-box test and captures what it printed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::testing {

struct BinaryRun {
  int exit_code = -1;  // the exit code, or 128 + the signal number
  std::string out;
  std::string err;
};

struct BinaryOptions {
  std::filesystem::path cwd;               // empty: the test's own
  std::map<std::string, std::string> env;  // set on top of the test's environment
  std::vector<std::string> unset_env;      // removed from it
  std::optional<std::string> stdin_text;   // none: standard input is /dev/null
  int stdout_fd = -1;  // when set, standard output goes to this descriptor and is not captured
};

/// Runs `program` (a path) with `args` and waits for it.
BinaryRun run_program(const std::string& program, const std::vector<std::string>& args,
                      const BinaryOptions& options = {});

/// Runs the zelvane binary with `args` and waits for it.
BinaryRun run_zelvane(const std::vector<std::string>& args, const BinaryOptions& options = {});

/// Runs `script` under /bin/sh -c and waits for it.
BinaryRun run_shell(const std::string& script, const BinaryOptions& options = {});

/// A fresh scratch folder for one test, removed when it goes out of scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zelvane::testing
