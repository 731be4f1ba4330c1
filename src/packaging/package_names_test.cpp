/*
 * Pins the version and name rules with tables of accepted and refused texts, and the version
 * search with small project trees written to a scratch folder. The search tests change the tree
 * step by step and ask again, so each expectation depends on the files left by the steps before
 * it. Exact error and note texts are compared, so rewording a message means changing these tests
 * too.
 */
#include "packaging/package_names.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::packaging {
namespace {

TEST(PackageNames, VersionRule) {
  for (const char* good : {"0.0.0", "1.2.3", "10.20.30", "1.2.3-alpha", "1.2.3-rc.1", "1.2.3-0",
                           "1.2.3-x-y", "1.2.0-rc.1"}) {
    EXPECT_TRUE(check_package_version(good)) << good;
  }
  // Each entry breaks one rule, such as a wrong count of numbers, a leading zero, an empty part,
  // build metadata or a character outside the allowed set.
  for (const char* bad :
       {"", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-rc..1", "1.2.3-01",
        "1.2.3+build", "1.2.3-rc+build", "v1.2.3", "1.2.3-rc_1", "1..3", "1.2.x"}) {
    EXPECT_FALSE(check_package_version(bad)) << bad;
  }
}

TEST(PackageNames, NpmNameRule) {
  for (const char* good : {"left-pad", "@scope/name", "a.b_c", "x1"}) {
    EXPECT_NO_THROW(check_npm_package_name(good)) << good;
  }
  // One character over the limit of 214; the last line of the test shows that 214 itself still
  // passes.
  const std::string long_name(215, 'a');
  for (const std::string& bad :
       {std::string(), std::string("Left-Pad"), std::string(".hidden"), std::string("_private"),
        std::string("@scope"), std::string("@/name"), std::string("@scope/"),
        std::string("@scope/_name"), std::string("@_scope/name"), std::string("a/b"),
        std::string("a@b"), std::string("@a/b/c"), std::string("a b"), long_name}) {
    try {
      check_npm_package_name(bad);
      // Reached only when the check did not throw; without it a wrongly accepted name would go
      // unnoticed.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), "`" + bad +
                                "` is not a valid npm package name (lowercase, URL-safe); pass "
                                "--name");
    }
  }
  EXPECT_NO_THROW(check_npm_package_name(std::string(214, 'a')));
}

TEST(PackageNames, PythonNameRule) {
  for (const char* good : {"mypkg", "my-pkg", "my_pkg.v2", "A1"}) {
    EXPECT_NO_THROW(check_python_package_name(good)) << good;
  }
  for (const std::string& bad : {std::string("-pkg"), std::string("pkg-"), std::string("pkg!"),
                                 std::string(), std::string(215, 'a')}) {
    try {
      check_python_package_name(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), "invalid Python package name `" + bad +
                                "`: use ASCII letters, digits, `-`, `_`, or `.`");
    }
  }
}

// Sets just the three members that the version search reads.
model::Manifest unit_at(const std::filesystem::path& root, std::string unit, Language language) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = std::move(unit);
  manifest.language = language;
  return manifest;
}

TEST(PackageNames, PythonVersionSearchOrder) {
  testing::ScratchDir scratch;
  const auto root = scratch.path();
  const auto python = [&] { return unit_at(root, "pkg/core.py", Language::Python); };
  // A number in project.version does not count; setup.cfg passes over `attr:` lines.
  testing::write_file(root / "pyproject.toml",
                      "[project]\nname = \"x\"\nversion = 3\n"
                      "[tool.poetry]\nversion = \"9.9.9\"\n");
  // The `[options]` version must be ignored because it stands in another section, and the `\r`
  // after `[metadata]` must not keep that header from being recognised.
  testing::write_file(root / "setup.cfg",
                      "[options]\nversion = 0.0.1\n[metadata]\r\n"
                      "version = attr: pkg.__version__\nversion = 1.4.0\n");
  testing::write_file(root / "pkg" / "__init__.py", "__version__ = '2.0.0'  # the release\n");
  EXPECT_EQ(original_package_version(python()), "1.4.0");

  // With setup.cfg gone the search reaches `__init__.py`, since the numeric project.version still
  // blocks the Poetry entry.
  std::filesystem::remove(root / "setup.cfg");
  EXPECT_EQ(original_package_version(python()), "2.0.0");

  // Without a project.version the Poetry entry counts, and it wins over `__init__.py`, which is
  // still there.
  testing::write_file(root / "pyproject.toml", "[tool.poetry]\nversion = \"9.9.9\"\n");
  EXPECT_EQ(original_package_version(python()), "9.9.9");

  // A file that does not parse is treated like a missing one, so the result is nullopt rather than
  // an exception.
  testing::write_file(root / "pyproject.toml", "not [ toml");
  std::filesystem::remove(root / "pkg" / "__init__.py");
  EXPECT_EQ(original_package_version(python()), std::nullopt);
}

TEST(PackageNames, PackageJsonSearchStopsAtTheRoot) {
  testing::ScratchDir scratch;
  const auto root = scratch.path() / "repo";
  // This file lies one level above the root and must never be picked, even once the root's own
  // package.json is removed below.
  testing::write_file(scratch.path() / "package.json", "{\"version\": \"7.0.0\"}");
  testing::write_file(root / "package.json", "{\"version\": \"1.0.0\"}");
  // The byte order mark must be skipped before parsing, or this version would be lost and the
  // search would climb on to 1.0.0.
  testing::write_file(root / "packages" / "web" / "package.json",
                      "\xEF\xBB\xBF{\"name\": \"web\", \"version\": \"3.1.0\"}");
  // The nearest file has a numeric version, so the search has to go up one folder to find 3.1.0.
  testing::write_file(root / "packages" / "web" / "src" / "package.json", "{\"version\": 5}");
  EXPECT_EQ(original_package_version(unit_at(root, "packages/web/src/index.ts", Language::Ts)),
            "3.1.0");
  // The `lib` folder was never created; the climb works on path text, so it still arrives at the
  // root.
  EXPECT_EQ(original_package_version(unit_at(root, "lib/a.js", Language::Ts)), "1.0.0");
  std::filesystem::remove(root / "package.json");
  EXPECT_EQ(original_package_version(unit_at(root, "lib/a.js", Language::Ts)), std::nullopt);
}

TEST(PackageNames, CrateVersionFallback) {
  testing::ScratchDir scratch;
  std::vector<std::string> notes;
  // An inherited version is a table, not a string, so the built-in default is used.
  testing::write_file(scratch.path() / "Cargo.toml",
                      "[package]\nname = \"x\"\nversion.workspace = true\n");
  EXPECT_EQ(crate_version_fallback(scratch.path(), notes), "0.1.0");
  testing::write_file(scratch.path() / "Cargo.toml", "[package]\nversion = \"0.4.2\"\n");
  EXPECT_EQ(crate_version_fallback(scratch.path(), notes), "0.4.2");
  // Both calls append to the same list, and a note is added whether the version came from the
  // crate or from the default.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "No version found in the original package; using 0.1.0. Pass --version "
                       "to set one.",
                       "No version found in the original package; using 0.4.2. Pass --version "
                       "to set one."}));
}

}  // namespace
}  // namespace zelvane::packaging
