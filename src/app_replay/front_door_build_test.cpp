/*
 * Feeds hand-written cargo message streams to the parser, without running cargo.
 */
#include "app_replay/front_door_build.h"

#include <gtest/gtest.h>

namespace zelvane::app_record {
namespace {

TEST(FrontDoorBuild, TheLastArtifactWithAnExecutableIsTheBinary) {
  EXPECT_EQ(built_executable(""), std::nullopt);
  EXPECT_EQ(built_executable(R"({"reason":"compiler-artifact","executable":null}
{"reason":"build-finished","success":true}
)"),
            std::nullopt);
  // The stream opens with the tail of a cut line and holds plain text and a message of another
  // reason with a path. The build script's path is accepted at first, then replaced by the later
  // one.
  EXPECT_EQ(
      built_executable(
          "pe\":\"cut\"}\n"
          R"({"reason":"compiler-artifact","executable":"/t/debug/build/x/build-script-build"})"
          "\nnot json\n"
          R"({"reason":"compiler-message","executable":"/t/debug/nope"})"
          "\n"
          R"({"reason":"compiler-artifact","target":{"name":"app"},"executable":"/t/debug/app"})"
          "\n{\"reason\":\"build-finished\",\"success\":true}"),
      std::filesystem::path("/t/debug/app"));
}

}  // namespace
}  // namespace zelvane::app_record
