// The Java classes `bridge` and `shadow` write, compiled as an application compiles them: the
// drop-in class stands in for the original class whole, methods that stay in Java included, and
// the shadow class compiles beside the original without a lint warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The `.java` files under `folder`, sorted.
std::vector<std::string> java_files(const fs::path& folder) {
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".java") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

BinaryRun javac(std::vector<std::string> args, const std::vector<std::string>& files) {
  args.insert(args.end(), files.begin(), files.end());
  return run_program(find_program("javac")->string(), args);
}

class JavaClassesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!find_program("javac")) GTEST_SKIP() << "no JDK is installed";
    // The shop's price helpers: `cheapest` reads the class's lookup counter, so it stays in Java.
    fs::copy(source_path("src/analyze/testdata/fixtures/java-shop"), repo_,
             fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(repo_))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    const BinaryRun bridge =
        run_zelvane({"bridge", repo_.string(), "src/main/java/com/acme/shop/util/"});
    ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
    ASSERT_NE(bridge.out.find("util-rs"), std::string::npos) << bridge.out;
  }

  ScratchDir scratch_;
  fs::path repo_ = scratch_.path() / "repo";
  fs::path crate_ = repo_ / "rust/util-rs";
};

TEST_F(JavaClassesCli, AnAppCallingAKeptAndAPortedMethodCompilesAgainstTheDropIn) {
  const fs::path app = scratch_.path() / "app/com/acme/shop/App.java";
  write_file(
      app,
      "package com.acme.shop;\n\n"
      "import com.acme.shop.util.Prices;\n"
      "import java.util.List;\n\n"
      "public class App {\n"
      "    public static void main(String[] args) {\n"
      "        List<Integer> cents = List.of(300, 120);\n"
      "        System.out.println(Prices.total(cents) + \" \" + Prices.label(\"tea\", 1.5));\n"
      "        System.out.println(Prices.cheapest(cents).orElse(-1));\n"
      "    }\n"
      "}\n");
  // The app, the drop-in class and the native classes, without the original: the drop-in
  // replaces it, so compiling both would define the class twice.
  std::vector<std::string> files = java_files(crate_ / "java");
  files.push_back(app.string());
  const BinaryRun compiled =
      javac({"-encoding", "UTF-8", "-d", (scratch_.path() / "classes").string()}, files);
  EXPECT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  EXPECT_TRUE(fs::exists(scratch_.path() / "classes/com/acme/shop/util/Prices.class"));
}

TEST_F(JavaClassesCli, ShadowClassCompilesBesideTheOriginalWithoutLintWarnings) {
  const BinaryRun shadow = run_zelvane({"shadow", crate_.string()});
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  const fs::path shadow_class = crate_ / "java/com/acme/shop/util/PricesShadow.java";
  ASSERT_TRUE(fs::exists(shadow_class)) << shadow.out;

  // The support classes are the system's own; the lint applies to what a caller compiles.
  const fs::path support = scratch_.path() / "support";
  const BinaryRun supported = javac({"-encoding", "UTF-8", "-nowarn", "-d", support.string()},
                                    java_files(crate_ / "java/zelvane"));
  ASSERT_EQ(supported.exit_code, 0) << supported.err;
  const BinaryRun linted = javac(
      {"-encoding", "UTF-8", "-Xlint:all", "-Werror", "-cp", support.string(), "-d",
       (scratch_.path() / "classes").string()},
      {(repo_ / "src/main/java/com/acme/shop/util/Prices.java").string(), shadow_class.string()});
  EXPECT_EQ(linted.exit_code, 0) << linted.out << linted.err;
}

}  // namespace
}  // namespace zelvane::testing
