/*
 * Checks that each Android-only option, given alone without the profile, is refused with one
 * shared message. The crate path does not exist, so the exact message also shows that the refusal
 * precedes the build.
 */
#include "diffing/build_command.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"

namespace zelvane::diffing {
namespace {

TEST(BuildCli, RefusesAndroidOptionsWithoutTheProfile) {
  // Returns "built" when nothing is thrown, which matches no expected text.
  const auto refusal = [](const cli::Build& options) {
    try {
      build_command(options);
    } catch (const Error& e) {
      return e.render();
    }
    return std::string("built");
  };
  const std::string android_only =
      "`--abi`, `--api`, `--ndk` and `--jni-libs` need `--profile android`";
  const struct {
    cli::Build options;
    std::string want;
  } cases[] = {
      {{.crate_dir = "/nowhere", .api = 30}, android_only},
      {{.crate_dir = "/nowhere", .abi = {"x86_64"}}, android_only},
      {{.crate_dir = "/nowhere", .ndk = "/ndk"}, android_only},
      {{.crate_dir = "/nowhere", .jni_libs = "/libs"}, android_only},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(c.options), c.want);
}

}  // namespace
}  // namespace zelvane::diffing
