#include "profile/frame_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/scratch.h"
#include "process/process.h"
#include "support/file_tree.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

struct TextCase {
  const char* root;
  const char* file;
  std::optional<std::string> want;
};

// Cases settled by the file name alone: no file system look-up decides them.
TEST(RepoFramePath, ClassifiesByTextAlone) {
  const TextCase cases[] = {
      // Built-ins, generated code, module schemes, nothing at all.
      {"/home/u/repo", "~", std::nullopt},
      {"/home/u/repo", "<frozen importlib._bootstrap>", std::nullopt},
      {"/home/u/repo", "<internal:kernel>", std::nullopt},
      {"/home/u/repo", "node:internal/timers", std::nullopt},
      {"/home/u/repo", "", std::nullopt},
      // Inside the root, in both path forms.
      {"/home/u/repo", "/home/u/repo/src/app.py", "src/app.py"},
      {"/home/u/repo/", "/home/u/repo//src/app.py", "src/app.py"},
      {"C:\\repo", "C:\\repo\\src\\app.py", "src/app.py"},
      {"C:\\repo", "C:/repo/src/app.py", "src/app.py"},
      {"/home/u/repo", "file:///home/u/repo/lib/a%20b.js", "lib/a b.js"},
      {"C:\\repo", "file:///C:/repo/lib/a.js", "lib/a.js"},
      // A sibling folder whose name only begins with the root's last part is outside it.
      {"/home/u/repo", "/home/u/repository/x.py", "/home/u/repository/x.py"},
      // The root itself is no source file.
      {"/home/u/repo", "/home/u/repo", std::nullopt},
      // Package folders, standard libraries, gem and module caches.
      {"/home/u/repo", "/home/u/repo/.venv/lib/python3.12/site-packages/x.py", std::nullopt},
      {"/home/u/repo", "/home/u/repo/node_modules/lodash/lodash.js", std::nullopt},
      {"/home/u/repo", "/home/u/repo/vendor/bundle/x.rb", std::nullopt},
      {"C:\\repo", "C:\\repo\\venv\\Lib\\x.py", std::nullopt},
      {"/home/u/repo", "/usr/lib/python3.12/json/decoder.py", std::nullopt},
      {"/home/u/repo", "/usr/lib64/python3/x.py", std::nullopt},
      {"/home/u/repo", "/usr/lib/python3.12t/x.py", "/usr/lib/python3.12t/x.py"},
      {"/home/u/repo", "/usr/lib/python3./x.py", "/usr/lib/python3./x.py"},
      {"/home/u/repo", "C:/Ruby32/lib/ruby/3.2.0/set.rb", std::nullopt},
      {"/home/u/repo", "/usr/lib/ruby/3.1.0/set.rb", std::nullopt},
      {"/home/u/repo", "/root/go/pkg/mod/github.com/a/b@v1.0.0/b.go", std::nullopt},
      // Own code outside the root keeps its full name.
      {"/home/u/repo", "/home/u/tools/bench.py", "/home/u/tools/bench.py"},
      {"/home/u/repo", "D:\\tools\\bench.py", "D:\\tools\\bench.py"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(repo_frame_path(c.root, c.file), c.want) << "root " << c.root << ", file " << c.file;
  }
}

TEST(RepoFramePath, RelativeFilesCountOnlyWhenTheyExistUnderTheRoot) {
  ScratchDir scratch("frame-path");
  const fs::path root = scratch.path();
  testing::write_file(root / "src/app.py", "x = 1\n");
  testing::write_file(root / "node_modules/lib/x.js", "");
  fs::create_directories(root / "pkg");

  const TextCase cases[] = {
      {"", "src/app.py", "src/app.py"},
      {"", "./src/app.py", "src/app.py"},
      {"", "././src/app.py", "src/app.py"},
      {"", "src\\app.py", "src/app.py"},
      // Only absolute files are checked for package folders.
      {"", "node_modules/lib/x.js", "node_modules/lib/x.js"},
      {"", "src/missing.py", std::nullopt},
      {"", "pkg", std::nullopt},
      {"", "./", std::nullopt},
      // A leading dot and backslash stays.
      {"", ".\\src\\app.py", "./src/app.py"},
      {"", "~/src/app.py", std::nullopt},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(repo_frame_path(root, c.file), c.want) << c.file;
  }
  // The same file named absolutely, and through a file URL.
  EXPECT_EQ(repo_frame_path(root, (root / "src/app.py").native()), "src/app.py");
  EXPECT_EQ(repo_frame_path(root, "file://" + (root / "src/app.py").native()), "src/app.py");
}

TEST(RepoFramePath, GoStandardLibraryIsNotOwnCode) {
  process::CapturedOutput out;
  try {
    process::Command command("go");
    command.arg("env").arg("GOROOT");
    out = process::run_with_capture(command, process::kShortRunTimeout);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "go is not installed: " << e.what();
  }
  std::string go_root = out.stdout;
  while (!go_root.empty() && (go_root.back() == '\n' || go_root.back() == '\r'))
    go_root.pop_back();
  ASSERT_FALSE(go_root.empty());
  EXPECT_EQ(repo_frame_path("/home/u/repo", go_root + "/src/fmt/print.go"), std::nullopt);
  // A folder whose name only begins with the Go root's last part is not the Go root.
  const std::string beside = go_root + "x/src/a.go";
  EXPECT_EQ(repo_frame_path("/home/u/repo", beside), beside);
}

}  // namespace
}  // namespace zelvane::profile
