/*
 * Checks the three known forms of the generated server main and how a main is judged for each kind
 * of front door. The variants are made from the forms themselves, by joining lines or adding a
 * call, so they follow the template.
 */
#include "lift/lifted_server.h"

#include <gtest/gtest.h>

#include <string>

#include "front_door/cli_sources.h"
#include "front_door/server_sources.h"

namespace zelvane::front_door {
namespace {

using app_record::FrontDoorKind;

TEST(LiftedServer, RecognisesEveryGeneratedServerMainWhiteSpaceAside) {
  const std::vector<std::string> forms = http_front_door_main_forms();
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[0], server_main_source());
  // Each older form lacks what came later: the ten-second wait, then the no-delay setting.
  EXPECT_EQ(forms[1].find("tokio::select!"), std::string::npos) << forms[1];
  EXPECT_NE(forms[1].find("set_nodelay"), std::string::npos) << forms[1];
  EXPECT_EQ(forms[2].find("set_nodelay"), std::string::npos) << forms[2];
  EXPECT_EQ(forms[2].find("ListenerExt"), std::string::npos) << forms[2];
  EXPECT_NE(forms[2].find(".expect(\"binding the port\");"), std::string::npos) << forms[2];

  // Turns each line break followed by four spaces into a single space. Every replacement removes a
  // line break, so the loop ends although it searches from the start each time.
  std::string joined = forms[1];
  for (size_t at = joined.find("\n    "); at != std::string::npos; at = joined.find("\n    "))
    joined.replace(at, 5, " ");
  std::string edited = forms[0];
  edited.insert(edited.find("original.stop();"), "original::run();\n");

  struct Case {
    std::string text;
    FrontDoorKind kind;
    bool generated;
    bool calls_original;
  };
  // The same text is judged by the kind passed with it: the command-line main is generated as
  // `Cli`, but as `Http` it is an edited main that calls the original. As `Library` even the
  // current server main is not recognised.
  const Case cases[] = {
      {forms[0], FrontDoorKind::Http, true, false},
      {forms[2], FrontDoorKind::Http, true, false},
      {joined, FrontDoorKind::Http, true, false},
      {edited, FrontDoorKind::Http, false, true},
      {"mod units;\n// original::proxy\nfn main() {}\n", FrontDoorKind::Http, false, false},
      {std::string(cli_main_source()), FrontDoorKind::Http, false, true},
      {std::string(cli_main_source()), FrontDoorKind::Cli, true, false},
      {forms[0], FrontDoorKind::Library, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_generated_front_door_main(c.text, c.kind), c.generated) << c.text;
    EXPECT_EQ(edited_main_calls_original(c.text, c.kind), c.calls_original) << c.text;
  }
}

TEST(LiftedServer, LiftedMainHasNoOriginal) {
  const std::string_view main = lifted_http_main_source();
  EXPECT_EQ(main.find("original"), std::string_view::npos);
  EXPECT_NE(main.find("axum::serve(listener, units::router())"), std::string_view::npos);
  EXPECT_NE(main.find("pub async fn shutdown_signal()"), std::string_view::npos);
  // The ten-second limit after a shutdown signal belongs to the generated main, not to the lifted
  // one.
  EXPECT_EQ(main.find("from_secs(10)"), std::string_view::npos);
}

}  // namespace
}  // namespace zelvane::front_door
