/*
 * Checks how the cases configuration, the cases index and a case input are read from text and
 * written back. Texts come as objects and as arrays whose elements stand for the fields in order,
 * and results are compared as records, pretty text or error messages. Refusals are compared word
 * for word, so a new wording or field count in the reader shows up here. The tests share no state.
 */
#include "case_files/app_cases_json.h"

#include <gtest/gtest.h>

#include "support/error_text.h"

namespace zelvane::app_record {
namespace {

using testing::error_of;

// The message without its position, which the reader adds to every failure.
std::string message_of(const std::function<void()>& op) {
  std::string text = error_of(op);
  if (const std::size_t at = text.rfind(" at line "); at != std::string::npos) text.resize(at);
  return text;
}

TEST(AppCasesJson, ConfigWithOnlyRequiredKeysTakesDefaultsAndWritesFourKeys) {
  // One record in three shapes: an object, an array that stops after the three required fields,
  // and an object in another order with a nested unknown key that must be skipped.
  for (const char* text :
       {R"({"schema":"x","name":"n","run":["app"]})", R"(["x","n",["app"]])",
        R"({"run":["app"],"comment":{"any":[1,[2,{}]]},"name":"n","schema":"x"})"}) {
    SCOPED_TRACE(text);
    const model::Config config = parse_config(text);
    model::Config want = model::Config::new_app("n");
    want.schema = "x";
    want.run = {"app"};
    EXPECT_EQ(config, want);
  }
  // `new_app` supplies the schema and the timeout of 30 seen in the text below; fields left empty
  // or absent write no key.
  model::Config config = model::Config::new_app("n");
  config.run = {"app"};
  EXPECT_EQ(pretty_file_text(config_json(config)),
            "{\n  \"schema\": \"zelvane/app-cases@1\",\n  \"name\": \"n\",\n  \"run\": [\n"
            "    \"app\"\n  ],\n  \"timeout_secs\": 30\n}\n");
}

TEST(AppCasesJson, ConfigRefusesWrongShapes) {
  // A list or map that has a default still refuses null, unlike the optional settings. The long
  // array holds 15 elements, so the 14 fields are filled and the extra 1 counts as trailing
  // characters. Port 70000 is refused because u16 ends at 65535.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"{}", "missing field `schema`"},
      {R"({"schema":"x","name":"n"})", "missing field `run`"},
      {R"(["x","n"])", "invalid length 2, expected struct Config with 14 elements"},
      {R"(["x","n",["a"],[],{},30,null,null,{},{},null,null,[],[],1])", "trailing characters"},
      {R"({"schema":"x","name":"n","run":[],"normalize":null})",
       "invalid type: null, expected a sequence"},
      {R"({"schema":"x","name":"n","run":[],"timeout_secs":null})",
       "invalid type: null, expected u64"},
      {R"({"schema":"x","name":"n","run":[],"timeout_secs":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"schema":"x","name":"n","run":[],"timeout_secs":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"schema":"x","name":"n","name":"m","run":[]})", "duplicate field `name`"},
      {R"({"schema":"x","name":"n","run":[],"normalizers":null})",
       "invalid type: null, expected a map"},
      {R"({"schema":"x","name":"n","run":[],"http":{"port":70000}})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"schema":"x","name":"n","run":[],"http":5})",
       "invalid type: integer `5`, expected struct HttpConfig"},
      {R"({"schema":"x","name":"n","run":[]} {})", "trailing characters"},
      {R"({"schema":"x","name":"n","run":["a",]})", "trailing comma"},
      {R"({"schema":"x","name":"n","run":["a"])", "EOF while parsing an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(message_of([&] { parse_config(c.text); }), c.want);
  }
}

TEST(AppCasesJson, ErrorsCarryTheirPosition) {
  // Lines and columns count from 1 and point at the offending value: two spaces, the 8 characters
  // of the quoted key, a colon and a space put the 1 in column 13.
  EXPECT_EQ(error_of([] { parse_config("{\n  \"schema\": 1}"); }),
            "invalid type: integer `1`, expected a string at line 2 column 13");
  EXPECT_EQ(error_of([] { parse_config(R"({"schema":"x","name":"n","run":[]}  x)"); }),
            "trailing characters at line 1 column 37");
}

TEST(AppCasesJson, NullOptionalsReadAsAbsentAndEmptyAcrossLinesStays) {
  const model::Config config = parse_config(
      R"({"schema":"x","name":"n","run":[],"http":null,"effects":null,"float_tolerance":null,
          "across_lines":{}})");
  EXPECT_FALSE(config.http);
  EXPECT_FALSE(config.effects);
  EXPECT_FALSE(config.float_tolerance);
  // An empty map counts as set and is written as {}, while null leaves a setting absent. The
  // assert stops the test before the next line dereferences an empty optional.
  ASSERT_TRUE(config.across_lines);
  EXPECT_TRUE(config.across_lines->empty());
  EXPECT_NE(pretty_file_text(config_json(config)).find("\"across_lines\": {}"), std::string::npos);
  // A tolerance of 0 is a set value and must differ from an absent one; the integer literal is
  // accepted for a floating-point field.
  EXPECT_EQ(
      parse_config(R"({"schema":"x","name":"n","run":[],"float_tolerance":0})").float_tolerance,
      0.0);
}

TEST(AppCasesJson, FullConfigRoundTripsInKeyOrderWithSortedMaps) {
  const char* text = R"({
  "schema": "zelvane/app-cases@1",
  "name": "tool",
  "run": [
    "python3",
    "cli.py"
  ],
  "normalize": [
    "timestamps"
  ],
  "normalizers": {
    "A": "1",
    "B": "x+"
  },
  "timeout_secs": 5,
  "http": {
    "port": 8080,
    "args": [
      "--port",
      "{port}"
    ],
    "ready_secs": 9,
    "ready_request": "GET /health"
  },
  "float_tolerance": 1e-9,
  "float_files": {
    "out.bin": "f64le"
  },
  "unordered": {
    "list": [
      "stdout"
    ]
  },
  "across_lines": {
    "multi": [
      "stderr"
    ]
  },
  "effects": {
    "http": true,
    "env": {
      "API": "http-url"
    },
    "http_responses": [
      {
        "method": "GET",
        "path": "/x",
        "status": 200,
        "body": "ok"
      }
    ],
    "db_dump": "dump.sh"
  },
  "fresh": [
    "data/"
  ],
  "recorded": [
    "list"
  ]
}
)";
  // The text sets the 14 fields and already has the written key order, indent and final line
  // break, so reading and writing must give it back byte for byte.
  const model::Config config = parse_config(text);
  EXPECT_EQ(pretty_file_text(config_json(config)), text);
  // A map given out of order, with a repeated key, reads sorted with the last value.
  const model::Config shuffled =
      parse_config(R"({"schema":"x","name":"n","run":[],"normalizers":{"B":"1","A":"2","A":"3"}})");
  // A repeated key inside a map replaces the earlier value, 2 by 3 for A, whereas a repeated field
  // of a record is an error.
  EXPECT_EQ(shuffled.normalizers, (std::map<std::string, std::string>{{"A", "3"}, {"B", "1"}}));
}

TEST(AppCasesJson, NestedSettingsReadInBothForms) {
  // In the array form the position decides the field, null leaves the port unset, and trailing
  // fields may be left off. The response rule stops after its third element, the status 404, yet
  // one element alone is refused.
  const model::Config config = parse_config(
      R"({"schema":"x","name":"n","run":[],"http":[null,["--db","x"]],
          "effects":[false,true,true,{},[["*","/a",404]]]})");
  ASSERT_TRUE(config.http);
  EXPECT_FALSE(config.http->port);
  EXPECT_EQ(config.http->args, (std::vector<std::string>{"--db", "x"}));
  ASSERT_TRUE(config.effects);
  EXPECT_TRUE(config.effects->smtp_parts);
  ASSERT_EQ(config.effects->http_responses.size(), 1u);
  EXPECT_EQ(config.effects->http_responses[0].status, 404);
  EXPECT_EQ(message_of([] {
              parse_config(
                  R"({"schema":"x","name":"n","run":[],"effects":{"http_responses":[["GET"]]}})");
            }),
            "invalid length 1, expected struct HttpResponseRule with 6 elements");
  EXPECT_EQ(pretty_file_text(effects_config_json({})), "{}\n");
}

TEST(AppCasesJson, CasesIndexDefaultsAndWrittenForm) {
  for (const char* text : {"{}", "[]", R"({"schema":"other"})"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_case_meta(text).cases.empty());
  }
  // Entry b is an object with an unknown key and a is an array. The written index puts a before b,
  // drops `extra` and `original`, and keeps the empty schema and the empty `wild` list.
  const model::CaseMeta index = parse_case_meta(
      R"({"cases":{"b":{"digest":"d2","extra":1},"a":["d1",["stdout"]]},"original":{}})");
  ASSERT_EQ(index.cases.size(), 2u);
  EXPECT_EQ(index.cases.at("a").wild, (std::vector<std::string>{"stdout"}));
  EXPECT_TRUE(index.cases.at("b").wild.empty());
  EXPECT_EQ(pretty_file_text(case_meta_json(index)),
            "{\n  \"schema\": \"\",\n  \"cases\": {\n    \"a\": {\n      \"digest\": \"d1\",\n"
            "      \"wild\": [\n        \"stdout\"\n      ]\n    },\n    \"b\": {\n"
            "      \"digest\": \"d2\",\n      \"wild\": []\n    }\n  }\n}\n");
  EXPECT_EQ(message_of([] { parse_case_meta(R"({"cases":{"a":{"wild":[]}}})"); }),
            "missing field `digest`");
  EXPECT_EQ(message_of([] { parse_case_meta(R"({"cases":{"a":[]}})"); }),
            "invalid length 0, expected struct CaseEntry with 2 elements");
}

TEST(AppCasesJson, InputRefusesUnknownAndRepeatedKeys) {
  for (const char* text : {"{}", "[]", R"({"stdin": null})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_input(text), model::Input{});
  }
  const model::Input input = parse_input(
      R"({"name":"n","args":["a"],"stdin":"in","env":{"K":"V"},"files":{"f.txt":"x"},"remove":["r"]})");
  EXPECT_EQ(input.name, "n");
  EXPECT_EQ(input.stdin, "in");
  EXPECT_EQ(input.files.at("f.txt"), "x");
  // Inputs are strict where the configuration is lenient: `comment` is skipped there and refused
  // here, with the accepted names in the message.
  EXPECT_EQ(message_of([] { parse_input(R"({"comment":1})"); }),
            "unknown field `comment`, expected one of `name`, `args`, `stdin`, `env`, `files`, "
            "`remove`");
  EXPECT_EQ(message_of([] { parse_input(R"({"name":"a","name":"b"})"); }),
            "duplicate field `name`");
}

TEST(AppCasesJson, DeeplyNestedUnknownValuesAreSkipped) {
  // The 300 nested arrays must be skipped with their brackets balanced, or the closing brace of
  // the record is not found; a depth limit below 300 on skipped values would fail here.
  const std::string skipped = R"({"schema":"x","name":"n","run":[],"c":)" + std::string(300, '[') +
                              std::string(300, ']') + "}";
  EXPECT_EQ(parse_config(skipped).name, "n");
}

}  // namespace
}  // namespace zelvane::app_record
