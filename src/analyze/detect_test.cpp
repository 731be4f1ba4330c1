#include "analyze/detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::analyze {
namespace {

using testing::write_file;

// Without a marker the census counts the sources of every folder, however deep, leaves out what
// an ignore file or a marker's build output rule leaves out, and picks the most common language.
TEST(DetectProjectLanguage, CountsSourcesAcrossTheWholeTree) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<Language> want;
  };
  const Case cases[] = {
      {"none", {"README.md", "docs/notes.txt"}, std::nullopt},
      {"deep files outnumber shallow ones",
       {"a.ts", "b.ts", "one/two/three/c.py", "one/two/d.py", "one/four/e.py"},
       Language::Python},
      {"the same spread over many folders",
       {"p0/a/x.go", "p1/a/x.go", "p2/a/b/x.go", "p3/x.go", "p4/a/b/c/x.go", "p5/x.c", "p6/x.c"},
       Language::Go},
      {"an ignored folder is not counted",
       {".gitignore=gen/\n", "gen/a.py", "gen/b.py", "gen/sub/c.py", "src/main.rb"},
       Language::Ruby},
      {"gradle: Kotlin only when no Java is left once build output is passed over",
       {"build.gradle", "app/src/main/Main.kt", "build/gen/Gen.java", "app/build/Gen2.java"},
       Language::Kotlin},
      {"gradle: Java below src counts even in a build folder",
       {"build.gradle", "app/src/main/Main.kt", "app/src/build/Gen.java"},
       Language::Java},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch;
    // The machine's own global ignore file stays out of the census.
    testing::EnvGuard env;
    env.set("HOME", (scratch.path() / "home").string());
    env.unset("XDG_CONFIG_HOME");
    const std::filesystem::path root = scratch.path() / "repo";
    std::filesystem::create_directories(root);
    for (const std::string& file : c.files) {
      const std::size_t equals = file.find('=');
      write_file(root / file.substr(0, equals),
                 equals == std::string::npos ? "" : file.substr(equals + 1));
    }
    EXPECT_EQ(detect_project_language(root), c.want);
  }
}

}  // namespace
}  // namespace zelvane::analyze
