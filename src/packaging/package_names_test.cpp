#include "packaging/package_names.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"

namespace zelvane::packaging {
namespace {

TEST(PackageNames, VersionRule) {
  for (const char* good : {"0.0.0", "1.2.3", "10.20.30", "1.2.3-alpha", "1.2.3-rc.1", "1.2.3-0",
                           "1.2.3-x-y", "1.2.0-rc.1"}) {
    EXPECT_TRUE(check_package_version(good)) << good;
  }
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
  const std::string long_name(215, 'a');
  for (const std::string& bad :
       {std::string(), std::string("Left-Pad"), std::string(".hidden"), std::string("_private"),
        std::string("@scope"), std::string("@/name"), std::string("@scope/"),
        std::string("@scope/_name"), std::string("@_scope/name"), std::string("a/b"),
        std::string("a@b"), std::string("@a/b/c"), std::string("a b"), long_name}) {
    try {
      check_npm_package_name(bad);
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

}  // namespace
}  // namespace zelvane::packaging
