// Go file-name build constraints, evaluated for linux/amd64.
#include "languages/go/front/build_constraints.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {
namespace {

// Whether a system suffix names this machine's system or no system at all.
bool system_matches(std::string_view part) {
  // Refuses only the listed names, so "linux" passes and so does an ordinary word such as "util".
  return !syntax::one_of(
      part, {"aix", "android", "darwin", "dragonfly", "freebsd", "hurd", "illumos", "ios", "js",
             "netbsd", "openbsd", "plan9", "solaris", "wasip1", "windows"});
}

bool is_go_file(const std::filesystem::path& path) {
  return path.extension() == ".go" && !path.string().ends_with("_test.go");
}

}  // namespace

bool is_go_source(const std::filesystem::path& path) {
  return is_go_file(path);
}

bool is_go_build_file(const std::filesystem::path& path) {
  if (!is_go_file(path)) return false;
  std::string stem = path.stem().string();
  // A name that is not valid UTF-8 is taken as carrying no constraint.
  if (stem.empty() || !is_valid_utf8(stem)) return true;
  std::vector<std::string_view> parts = split_on(stem, '_');
  // A suffix needs something before it: "windows.go" is a single part and is built.
  if (parts.size() < 2) return true;
  std::string_view last = parts.back();
  // "a_windows_amd64.go" is refused for its system, while in "windows_amd64.go" the first part is
  // just the name, so two parts always pass.
  if (last == "amd64") return parts.size() == 2 || system_matches(parts[parts.size() - 2]);
  // Another architecture rules the file out whatever system precedes it.
  if (syntax::one_of(last, {"386", "arm", "arm64", "loong64", "mips", "mipsle", "mips64",
                            "mips64le", "ppc64", "ppc64le", "riscv64", "s390x", "wasm"}))
    return false;
  return system_matches(last);
}

}  // namespace zelvane::front_end
