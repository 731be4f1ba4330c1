/*
 * Tests the state file's exact JSON, its parsing rules and its failure messages, using a scratch
 * folder for the cases that touch the disk. Expected texts written out in full fix the key order
 * and the omitted keys, and round trips show that the reader restores what the writer left out.
 * The error checks compare only a fragment or the beginning of a message, so wording added after
 * it does not break them.
 */
#include "case_files/front_door_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "json/write.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {
namespace fs = std::filesystem;
using testing::error_of;

TEST(FrontDoorState, WritesOnlyTheKeysEachKindNeedsAndReadsThemBack) {
  testing::ScratchDir dir;
  const fs::path root = dir.path();
  // The folder is made up front, so the test does not rely on the writer to create it.
  fs::create_directories(root / "rust/app");

  // `units` is written as `[]` even when empty, whereas `lifted`, `kind`, `routes` and `api` must
  // be absent.
  State cli;
  cli.name = "tool";
  cli.commands = {"a", "b"};
  write_front_door_state(cli, root);
  EXPECT_EQ(testing::read_file(root / "rust/app/zelvane.json"),
            "{\n  \"schema\": \"zelvane/front-door@1\",\n  \"name\": \"tool\",\n"
            "  \"commands\": [\n    \"a\",\n    \"b\"\n  ],\n  \"units\": []\n}\n");
  EXPECT_EQ(read_front_door_manifest(root), cli);

  State web;
  web.name = "web";
  web.kind = FrontDoorKind::Http;
  web.routes = {"GET /users"};
  web.lifted = true;
  // The values follow declaration order, so the sixth is `switch_`. The members after it stay
  // empty and must not show up as keys.
  WiredUnit unit{"users", "users-rs", "../users-rs", {}, {"GET /users"}, "ZELVANE_UNIT_USERS"};
  web.units = {unit};
  EXPECT_EQ(
      json::to_string(to_json(web)),
      R"({"schema":"zelvane/front-door@1","name":"web","commands":[],"units":[{"name":"users",)"
      R"("crate":"users-rs","path":"../users-rs","commands":[],"routes":["GET /users"],)"
      R"("switch":"ZELVANE_UNIT_USERS"}],"lifted":true,"kind":"http","routes":["GET /users"]})");
  // The earlier state is still at this path, so this also covers replacing an existing file.
  write_front_door_state(web, root);
  EXPECT_EQ(read_front_door_manifest(root), web);

  State lib;
  lib.name = "lib";
  lib.kind = FrontDoorKind::Library;
  lib.api = {{"src/a", "a", {"f", "C"}}};
  // Both lists after the path are empty, yet only `routes` disappears from the text; `commands`
  // stays as `[]`.
  lib.units = {{"a", "a-rs", "../a-rs", {}, {}, "ZELVANE_UNIT_A", "src/a", "a_shadow", {"g"}}};
  EXPECT_EQ(json::to_string(to_json(lib)),
            R"({"schema":"zelvane/front-door@1","name":"lib","commands":[],"units":[{"name":"a",)"
            R"("crate":"a-rs","path":"../a-rs","commands":[],"switch":"ZELVANE_UNIT_A",)"
            R"("unit":"src/a","shadow":"a_shadow","kept":["g"]}],"kind":"library",)"
            R"("api":[{"unit":"src/a","module":"a","exports":["f","C"]}]})");
  EXPECT_EQ(parse_state(state_text(lib)), lib);
}

TEST(FrontDoorState, ReadsWithTheDerivedRecordRules) {
  // Defaults, unknown keys and the positional form.
  const State defaults = parse_state(R"({"schema":"x","name":"n","commands":["c"],"extra":1})");
  EXPECT_TRUE(defaults.units.empty());
  EXPECT_EQ(defaults.kind, FrontDoorKind::Cli);
  EXPECT_FALSE(defaults.lifted);
  EXPECT_EQ(defaults.schema, "x");
  // Five of the eight elements are given, reaching as far as `lifted`. The rows after it are
  // optional and keep their defaults.
  const State positional = parse_state(R"(["s","n",[],[["u","u-rs","p",["c"],[],"S"]],true])");
  ASSERT_EQ(positional.units.size(), 1U);
  EXPECT_EQ(positional.units[0].switch_, "S");
  EXPECT_TRUE(positional.lifted);

  struct Case {
    const char* text;
    const char* error;
  };
  // The first text is 25 characters long, and its error points at the closing brace, where it is
  // certain that no further key follows. The array `["x","n"]` ends before the required third
  // element, but the message counts all eight rows.
  const Case cases[] = {
      {R"({"schema":"x","name":"n"})", "missing field `commands` at line 1 column 25"},
      {R"({"schema":"x","name":"n","commands":[],"kind":"server"})",
       "unknown variant `server`, expected one of `cli`, `http`, `library`"},
      {R"({"schema":"x","name":"n","name":"m","commands":[]})", "duplicate field `name`"},
      {R"({"schema":"x","name":"n","commands":[],"units":[{"name":"u"}]})",
       "missing field `crate`"},
      {R"({"schema":"x","name":"n","commands":[],"units":[3]})", "expected struct WiredUnit"},
      {R"({"schema":"x","name":"n","commands":[],"api":[["u","m"]]})",
       "expected struct ApiUnit with 3 elements"},
      {R"(["x","n"])", "expected struct State with 8 elements"},
      {R"("text")", "expected struct State"},
      {R"({"schema":"x","name":"n","commands":[]} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of([&] { parse_state(c.text); });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(FrontDoorState, ReadAndWriteFailuresNameTheFile) {
  testing::ScratchDir dir;
  const fs::path root = dir.path();
  const fs::path path = root / "rust/app/zelvane.json";
  // `rfind` with position 0 can only match at the very start, so a result of 0 means that the
  // message begins with this text.
  EXPECT_EQ(error_of([&] {
              read_front_door_manifest(root);
            }).rfind("reading " + path.string() + ": run `zelvane app front-door` first", 0),
            0U);

  fs::create_directories(root / "rust/app");
  // The file can now be read but lacks `commands`, so the failure moves from the reading step to
  // the parsing step.
  testing::write_file(path, R"({"schema":"x","name":"n","extra":true})");
  EXPECT_EQ(error_of([&] {
              read_front_door_manifest(root);
            }).rfind("parsing " + path.string() + ": missing field `commands`", 0),
            0U);

  // A hand-written extra key is gone after the next write.
  State state = parse_state(R"({"schema":"x","name":"n","commands":[],"extra":true})");
  write_front_door_state(state, root);
  EXPECT_EQ(testing::read_file(path).find("extra"), std::string::npos);

  // The rename fails when a folder stands at the target: nothing is replaced and the
  // temporary file is gone.
  fs::remove(path);
  // Putting a file below `path` turns the target itself into a folder that is not empty, which a
  // file cannot be renamed over.
  testing::write_file(path / "keep");
  state.name = "changed";
  const std::string error = error_of([&] { write_front_door_state(state, root); });
  EXPECT_EQ(error.rfind("writing " + path.string() + ": ", 0), 0U) << error;
  EXPECT_TRUE(fs::is_regular_file(path / "keep"));
  // The name must follow the writer's pattern with this process's id; with another name the check
  // would pass without proving anything.
  EXPECT_FALSE(fs::exists(root / fmt::format("rust/app/zelvane.json.{}.tmp", ::getpid())));
}

}  // namespace
}  // namespace zelvane::app_record
