/*
 * Pins the tool catalogue as clients receive it: names, order, schema form, property lists, hints
 * and chosen descriptions. Most tests start from `mcp_tool_table`, the entries before annotations
 * are merged, while the tests of titles and hints go through `tools_list` or `tools_list_result`.
 * The small helpers walk from a tool's name to one of its properties and fail by exception when a
 * step is missing. The last test ties the catalogue to `call_tool`, so that the advertised names
 * and required arguments agree with what the dispatcher asks for.
 */
#include "mcp/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "json/write.h"
#include "mcp/call_frame.h"

namespace zelvane::mcp {
namespace {

// Keeps the object's own order, so a comparison with a list checks both which keys exist and where
// they stand.
std::vector<std::string> keys_of(const json::Value& value) {
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.as_object()) {
    keys.push_back(key);
  }
  return keys;
}

// Returns a reference into `tools`, so the caller has to keep that value in a variable while using
// the result. An unknown name throws, which ends the test with the name in the message.
const json::Value& tool_named(const json::Value& tools, std::string_view name) {
  for (const json::Value& tool : tools.as_array()) {
    if (tool.as_object().at("name").as_string() == name) {
      return tool;
    }
  }
  throw std::runtime_error("no tool " + std::string(name));
}

// Goes through `inputSchema` and `properties` with `at`, so a misspelt property fails the test and
// does not compare as empty. The reference has the same lifetime rule as the one from
// `tool_named`.
const json::Value& property(const json::Value& tools, std::string_view tool,
                            std::string_view name) {
  return tool_named(tools, tool)
      .as_object()
      .at("inputSchema")
      .as_object()
      .at("properties")
      .as_object()
      .at(name);
}

std::string description_of(const json::Value& tools, std::string_view tool, std::string_view name) {
  return property(tools, tool, name).as_object().at("description").as_string();
}

// Compares the final listing with `TOOL_ANNOTATIONS` position by position, so the embedded JSON
// and the table must be reordered together.
TEST(Catalogue, ListsEveryToolOnceInOrderWithTitleAndHints) {
  const json::Value result = tools_list_result();
  ASSERT_EQ(keys_of(result), std::vector<std::string>{"tools"});
  const json::Array& tools = result.as_object().at("tools").as_array();
  // Has to stop the test when it fails, because the loop uses the same index on the table, whose
  // `[]` does no range check.
  ASSERT_EQ(tools.size(), kToolCount);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const json::Value& tool = tools[i];
    const std::string& name = tool.as_object().at("name").as_string();
    EXPECT_EQ(name, TOOL_ANNOTATIONS[i].name) << "position " << i + 1;
    // `insert` reports false for a name already in the set, which catches a duplicate.
    EXPECT_TRUE(seen.insert(name).second) << name;
    // The first three keys come from the parsed text and the last two from the merge, so this
    // order also proves that the merge appends.
    EXPECT_EQ(keys_of(tool), (std::vector<std::string>{"name", "description", "inputSchema",
                                                       "title", "annotations"}))
        << name;
    const json::Value& annotations = tool.as_object().at("annotations");
    EXPECT_EQ(keys_of(annotations),
              (std::vector<std::string>{"title", "readOnlyHint", "destructiveHint",
                                        "idempotentHint", "openWorldHint"}))
        << name;
    EXPECT_EQ(annotations.as_object().at("title"), tool.as_object().at("title")) << name;
    const std::string& description = tool.as_object().at("description").as_string();
    EXPECT_FALSE(description.empty()) << name;
    // Descriptions have to stay on a single line.
    EXPECT_EQ(description.find('\n'), std::string::npos) << name;
  }
}

// Names the tools in each hint group, so a changed flag in the table has to be confirmed here. The
// lists are in table order, because the loop collects them in that order.
TEST(Catalogue, HintsMarkTheToolsThatOnlyReadOrChangeTheOriginal) {
  std::vector<std::string_view> read_only;
  std::vector<std::string_view> destructive;
  std::vector<std::string_view> no_hint;
  for (const ToolAnnotation& row : TOOL_ANNOTATIONS) {
    if (row.read_only) read_only.push_back(row.name);
    if (row.destructive) destructive.push_back(row.name);
    // Gathers the rows with all four flags off. They still get an `annotations` object, with each
    // hint written as false.
    if (!row.read_only && !row.destructive && !row.idempotent && !row.open_world) {
      no_hint.push_back(row.name);
    }
  }
  EXPECT_EQ(read_only, (std::vector<std::string_view>{"analyze", "map", "log", "obligations",
                                                      "obligations_check"}));
  EXPECT_EQ(destructive, (std::vector<std::string_view>{"go", "enable", "disable", "app_lift"}));
  EXPECT_EQ(no_hint, (std::vector<std::string_view>{"bridge", "obligations_fallbacks", "new"}));

  const json::Value tools = tools_list();
  // Follows one row to its serialized form: the flags false, false, true, true of `selftest` come
  // out as `readOnlyHint`, `destructiveHint`, `idempotentHint` and `openWorldHint`, in that order.
  // A swap of two fields in the merge would show here.
  EXPECT_EQ(json::to_string(tool_named(tools, "selftest").as_object().at("annotations")),
            R"({"title":"Check that diff and gate catch planted bugs","readOnlyHint":false,)"
            R"("destructiveHint":false,"idempotentHint":true,"openWorldHint":true})");
}

// The frame every schema keeps: a JSON Schema object whose `required` names its own
// properties, property keys in the fixed order and no keyword beyond the few the clients read.
TEST(Catalogue, EverySchemaIsAnObjectSchemaInTheFixedForm) {
  // Uses the table before the merge, which is why an entry is expected to have three keys and not
  // five.
  const json::Value tools = mcp_tool_table();
  const std::set<std::string> types = {"string", "integer", "number", "boolean", "array"};
  // The position in this list is the rank of a keyword. A keyword that is not listed fails the
  // test, so a new one has to be added here at its proper place.
  const std::vector<std::string> key_order = {"type",     "enum",    "items",
                                              "minItems", "minimum", "description"};
  for (const json::Value& tool : tools.as_array()) {
    const std::string& name = tool.as_object().at("name").as_string();
    EXPECT_EQ(keys_of(tool), (std::vector<std::string>{"name", "description", "inputSchema"}));
    const json::Value& schema = tool.as_object().at("inputSchema");
    const std::vector<std::string> schema_keys = keys_of(schema);
    // `selftest` is the one tool that can be called with no arguments, so it has no `required` key
    // at all. An empty `required` array would not do instead, as the check further down refuses
    // one.
    if (name == "selftest") {
      EXPECT_EQ(schema_keys, (std::vector<std::string>{"type", "properties"}));
    } else {
      EXPECT_EQ(schema_keys, (std::vector<std::string>{"type", "properties", "required"})) << name;
    }
    EXPECT_EQ(schema.as_object().at("type"), json::Value("object")) << name;
    const json::Object& properties = schema.as_object().at("properties").as_object();
    EXPECT_FALSE(properties.empty()) << name;
    if (const json::Value* required = schema.find("required")) {
      EXPECT_FALSE(required->as_array().empty()) << name;
      for (const json::Value& r : required->as_array()) {
        // A required name without a matching property would ask clients for an argument that the
        // schema does not describe.
        EXPECT_TRUE(properties.contains(r.as_string())) << name << " requires " << r.as_string();
      }
    }
    for (const auto& [prop, value] : properties) {
      const std::string where = name + "." + prop;
      const std::vector<std::string> keys = keys_of(value);
      // Every property needs at least a type and a description. The assertion also guards `front`
      // and `back`, which are undefined on an empty vector.
      ASSERT_GE(keys.size(), 2U) << where;
      EXPECT_EQ(keys.front(), "type") << where;
      EXPECT_EQ(keys.back(), "description") << where;
      // Ranks must not fall from one key to the next. The keys `type`, `minimum`, `description`
      // give 0, 4, 5 and pass; `type`, `description`, `enum` would give 0, 5, 1 and fail at
      // `enum`.
      std::size_t last = 0;
      for (const std::string& key : keys) {
        const auto at = std::find(key_order.begin(), key_order.end(), key);
        // Stops before the position is computed, since the end iterator would give a rank of 6
        // that belongs to no keyword.
        ASSERT_NE(at, key_order.end()) << where << " has keyword " << key;
        const auto position = static_cast<std::size_t>(at - key_order.begin());
        EXPECT_GE(position, last) << where << " puts " << key << " out of order";
        last = position;
      }
      const std::string& type = value.as_object().at("type").as_string();
      EXPECT_TRUE(types.count(type)) << where << " " << type;
      // Works in both directions: an array must say what it holds, and no other type may carry
      // `items`.
      EXPECT_EQ(type == "array", value.find("items") != nullptr) << where;
      if (const json::Value* items = value.find("items")) {
        // The ABI list is the only array whose items are limited to fixed values; the others hold
        // plain strings.
        if (where == "build.abi") {
          EXPECT_EQ(json::to_string(*items),
                    R"({"type":"string","enum":["arm64-v8a","armeabi-v7a","x86_64","x86"]})");
        } else {
          EXPECT_EQ(json::to_string(*items), R"({"type":"string"})") << where;
        }
      }
      if (const json::Value* values = value.find("enum")) {
        EXPECT_EQ(type, "string") << where;
        EXPECT_FALSE(values->as_array().empty()) << where;
      }
      if (value.find("minimum") != nullptr) {
        // Checks only the properties that have a `minimum`, so it limits where the keyword may
        // appear but does not prove that these two have it. The `minItems` check below works the
        // same way.
        EXPECT_TRUE(where == "gate.held_out_cases" || where == "gate.held_out_seed") << where;
        EXPECT_EQ(json::to_string(value.as_object().at("minimum")), "0") << where;
      }
      if (value.find("minItems") != nullptr) {
        EXPECT_EQ(where, "obligations_fallbacks.journals");
        EXPECT_EQ(json::to_string(value.as_object().at("minItems")), "1");
      }
    }
  }
}

// Fixes the full argument list of each tool. Adding, removing or moving a property in the embedded
// JSON needs the same change in this table.
TEST(Catalogue, PropertiesInOrderPerTool) {
  struct Case {
    std::string_view tool;
    std::vector<std::string> properties;
    // The `required` array as compact JSON text, or an empty string for a tool whose schema has no
    // such key.
    std::string_view required;
  };
  // The rows stand in catalogue order, because they are matched by index and not looked up by
  // name. For the crate tools `crate` comes first, although it is added by code after the parse.
  const Case cases[] = {
      {"analyze", {"root", "lang", "whole_app"}, R"(["root"])"},
      {"bridge",
       {"root", "unit", "kind", "out", "name", "force", "keep", "batch", "as_json", "allocator",
        "end_state"},
       R"(["root","unit"])"},
      {"refresh", {"crate", "batch"}, R"(["crate"])"},
      {"record",
       {"crate", "count", "inputs", "module", "resolve_from", "float_tolerance",
        "allow_large_tolerance", "ignore_key_order", "messages", "node_args", "test_command",
        "profile", "device", "pin_clock", "sandbox", "allow_dropped"},
       R"(["crate"])"},
      {"build", {"crate", "profile", "abi", "api", "ndk", "jni_libs"}, R"(["crate"])"},
      {"diff",
       {"crate", "profile", "device", "jni_libs", "ignore_key_order", "module", "node_args",
        "float_tolerance", "allow_large_tolerance", "redact"},
       R"(["crate"])"},
      {"profile", {"root", "command", "lang"}, R"(["root","command"])"},
      {"go",
       {"root", "command", "agent", "function", "lang", "count", "rounds", "min_cases"},
       R"(["root","command"])"},
      {"enable", {"crate", "only", "partial", "force"}, R"(["crate"])"},
      {"disable", {"crate"}, R"(["crate"])"},
      {"report", {"crate", "out", "min_ms", "node_args", "resolve_from"}, R"(["crate"])"},
      {"bench", {"crate", "resolve_from", "min_ms", "node_args"}, R"(["crate"])"},
      {"fuzz",
       {"crate", "cases", "seed", "time", "keep", "resolve_from", "sandbox", "generator",
        "node_args"},
       R"(["crate"])"},
      {"shadow", {"crate", "out"}, R"(["crate"])"},
      {"map", {"repo", "crates"}, R"(["repo"])"},
      {"log", {"repo"}, R"(["repo"])"},
      {"rules", {"root", "add"}, R"(["root"])"},
      {"package",
       {"crate", "name", "version", "out", "fallback", "bin", "original", "dry_run"},
       R"(["crate"])"},
      {"gate",
       {"crate", "node_args", "accept_known_diffs", "accept_smaller_recording", "accept_dropped",
        "accept_errors_only", "held_out_cases", "held_out_seed"},
       R"(["crate"])"},
      {"selftest", {"lang", "keep", "strict", "only"}, ""},
      {"app_record",
       {"repo",
        "run",
        "inputs",
        "normalize",
        "name",
        "timeout",
        "traps",
        "http",
        "port",
        "effects",
        "effect_env",
        "effect_response",
        "db_reset",
        "db_dump",
        "args",
        "fresh",
        "pace",
        "ready_timeout",
        "ready",
        "float_tolerance",
        "allow_large_tolerance",
        "float_file",
        "sandbox"},
       R"(["repo"])"},
      {"app_replay", {"repo", "build", "port", "timeout", "case", "redact"}, R"(["repo"])"},
      {"app_front_door", {"repo", "check", "library", "commands"}, R"(["repo"])"},
      {"app_wire",
       {"repo", "unit", "commands", "routes", "skip_gate", "check"},
       R"(["repo","unit"])"},
      {"obligations", {"repo", "lang", "evidence"}, R"(["repo"])"},
      {"obligations_check", {"repo"}, R"(["repo"])"},
      {"obligations_fallbacks", {"repo", "journals", "write", "inputs"}, R"(["repo","journals"])"},
      {"app_lift", {"repo"}, R"(["repo"])"},
      {"app_drift", {"repo", "build", "timeout"}, R"(["repo"])"},
      {"new", {"dir", "name"}, R"(["dir"])"},
      {"spec_check", {"dir", "case"}, R"(["dir"])"},
  };
  // Both the table and the catalogue are indexed up to `kToolCount`, so a missing row has to stop
  // the test before the loop.
  ASSERT_EQ(std::size(cases), kToolCount);
  const json::Value tools = mcp_tool_table();
  for (std::size_t i = 0; i < kToolCount; ++i) {
    const Case& c = cases[i];
    const json::Value& tool = tools.as_array()[i];
    // Ends the test at the first tool out of place; going on would compare each later row with the
    // wrong tool and bury the cause.
    ASSERT_EQ(tool.as_object().at("name").as_string(), c.tool);
    const json::Value& schema = tool.as_object().at("inputSchema");
    EXPECT_EQ(keys_of(schema.as_object().at("properties")), c.properties) << c.tool;
    const json::Value* required = schema.find("required");
    // An absent key becomes an empty string, which no serialized array can equal, so absent and
    // empty stay distinct. Comparing the text also checks the order of the names.
    EXPECT_EQ(required ? json::to_string(*required) : std::string(), c.required) << c.tool;
  }
}

// Guards texts that occur in several tools against drifting apart, and a few similar ones that
// differ on purpose against being merged.
TEST(Catalogue, SharedPropertiesAndEnumsCarryOneText) {
  const json::Value tools = mcp_tool_table();
  const std::string crate =
      R"({"type":"string","description":"Folder of the generated crate (holds zelvane.json)."})";
  // Counts the tools that have the property. The total must equal the number of names in the crate
  // tool list of the catalogue code, so a name there that matches no tool would lower it.
  int with_crate = 0;
  for (const json::Value& tool : tools.as_array()) {
    const json::Object& props =
        tool.as_object().at("inputSchema").as_object().at("properties").as_object();
    if (const json::Value* value = props.find("crate")) {
      ++with_crate;
      EXPECT_EQ(json::to_string(*value), crate);
      // The properties already in the schema have to follow `crate`, which is why the catalogue
      // code rebuilds the object.
      EXPECT_EQ(props.begin()->first, "crate");
    }
  }
  EXPECT_EQ(with_crate, 12);

  const std::string eleven =
      R"(["ts","python","c","go","ruby","java","kotlin","php","csharp","powershell","swift"])";
  // `profile` and `go` accept fewer languages than `analyze` and `obligations`. The lists are
  // compared as text, so their order counts too.
  const std::string five = R"(["ts","python","go","java","ruby"])";
  EXPECT_EQ(json::to_string(property(tools, "analyze", "lang").as_object().at("enum")), eleven);
  EXPECT_EQ(json::to_string(property(tools, "obligations", "lang").as_object().at("enum")), eleven);
  EXPECT_EQ(json::to_string(property(tools, "profile", "lang").as_object().at("enum")), five);
  EXPECT_EQ(json::to_string(property(tools, "go", "lang").as_object().at("enum")), five);
  for (std::string_view tool : {"record", "build", "diff"}) {
    EXPECT_EQ(json::to_string(property(tools, tool, "profile").as_object().at("enum")),
              R"(["host","android"])");
  }

  const std::string node_args = R"(Extra arguments for node, e.g. ["--import=tsx"].)";
  for (std::string_view tool : {"record", "diff", "bench", "fuzz", "report", "gate"}) {
    EXPECT_EQ(description_of(tools, tool, "node_args"), node_args) << tool;
  }
  // Compares the two tools with each other and not with a literal, so the wording may change as
  // long as it changes in both.
  EXPECT_EQ(description_of(tools, "record", "device"), description_of(tools, "diff", "device"));
  // The same property name carries a different text in each of these tools, so the two must not be
  // folded into one shared description.
  EXPECT_NE(description_of(tools, "build", "jni_libs"), description_of(tools, "diff", "jni_libs"));
  // `record` has a shorter text than `bench`, `fuzz` and `report`, which share the longer one
  // checked next.
  EXPECT_EQ(description_of(tools, "record", "resolve_from"),
            "Resolve npm packages from this folder's node_modules.");
  for (std::string_view tool : {"bench", "fuzz", "report"}) {
    EXPECT_EQ(description_of(tools, tool, "resolve_from"),
              "Resolve npm packages the original imports from this folder's node_modules.");
  }
  // The timeout text is shared by replay and drift, while `app_record` has its own, with the
  // default stated in it.
  EXPECT_EQ(description_of(tools, "app_replay", "timeout"),
            description_of(tools, "app_drift", "timeout"));
  EXPECT_EQ(description_of(tools, "app_record", "timeout"),
            "Seconds before a run is killed (default 30).");
  EXPECT_EQ(description_of(tools, "app_front_door", "check"), "Build and replay (default true).");
  EXPECT_EQ(description_of(tools, "app_wire", "check"), "Build and replay (default true).");
  EXPECT_EQ(description_of(tools, "map", "repo"), "Repository root.");
  EXPECT_EQ(description_of(tools, "log", "repo"),
            "Repository root, or a crate folder made by `bridge`.");
  // Only the openings are fixed, and they differ in the words `to add`: `refresh` extends a crate
  // that exists, whereas `bridge` creates one.
  EXPECT_TRUE(description_of(tools, "refresh", "batch").starts_with("Batch classes to add,"));
  EXPECT_TRUE(description_of(tools, "bridge", "batch").starts_with("Batch classes, "));
}

// Holds chosen descriptions to the exact byte, and longer ones to a length or to a phrase they
// must contain.
TEST(Catalogue, QuotedDescriptionsAreExact) {
  const json::Value tools = mcp_tool_table();
  // The return type is deduced as a plain string, so each call gives a copy that does not depend
  // on `tools`.
  const auto description = [&](std::string_view tool) {
    return tool_named(tools, tool).as_object().at("description").as_string();
  };
  EXPECT_EQ(description("disable"),
            "Switch a unit off: removes exactly the lines enable added, leaving the source files "
            "byte for byte as they were.");
  EXPECT_EQ(description("analyze"),
            "Map a repository (TypeScript/JavaScript, Python, C, Go, Ruby, Java, Kotlin, PHP, C#, "
            "PowerShell or Swift): units, port order (waves), risks with file:line, bridge per "
            "unit, dependency-to-crate fit, and `start_here`: the best first ports.");
  EXPECT_EQ(description("build"),
            "Build the crate: the napi-rs .node, wasm-bindgen output, Python extension or shared "
            "library. With `profile: \"android\"`, build the JNI library for Android ABIs into "
            "`jniLibs/` (needs the NDK and the Rust Android targets; returned as {ndk, api, "
            "libraries} instead of {artifact}).");
  EXPECT_EQ(description_of(tools, "record", "inputs"),
            R"(JSONL file of extra cases: {"fn": name, "args": [...]}, plus "kwargs": {...} )"
            R"(for Python and Ruby arguments passed by keyword.)");
  const std::string go = description("go");
  // The length stands in for the full text. It counts bytes, and the ASCII check that follows
  // makes that the same as counting characters.
  EXPECT_EQ(go.size(), 953U);
  // The cast matters where `char` is signed: a byte such as 0xC3 would be -61 there, less than
  // 0x80, and would pass as ASCII.
  EXPECT_TRUE(std::all_of(go.begin(), go.end(),
                          [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
  EXPECT_NE(description_of(tools, "fuzz", "generator").find("ZELVANE_SEED and ZELVANE_CASES"),
            std::string::npos);
  // The format names, with their version after the `@`, have to stay in the text, because an agent
  // learns from the description which format it will get.
  for (std::string_view id : {"zelvane/obligations@1", "zelvane/evidence@1"}) {
    EXPECT_NE(description("obligations").find(id), std::string::npos) << id;
  }
  EXPECT_NE(description("obligations_check").find("zelvane/standing@1"), std::string::npos);
  EXPECT_NE(description("obligations_fallbacks").find("zelvane/fallbacks@1"), std::string::npos);
}

// Gives the merge three entries: a name that differs from a row only in case, an entry with no
// name, and one that matches. The first two must keep exactly the keys they had.
TEST(Catalogue, MergeSkipsEntriesWithoutARow) {
  json::Array tools = {
      json::Object{{"name", "Analyze"}, {"description", "x"}},
      json::Object{{"description", "no name"}},
      json::Object{{"name", "map"}},
  };
  merge_tool_annotations(tools);
  EXPECT_EQ(keys_of(tools[0]), (std::vector<std::string>{"name", "description"}));
  EXPECT_EQ(keys_of(tools[1]), (std::vector<std::string>{"description"}));
  // The entry has neither a description nor a schema, which shows that the merge needs only `name`
  // and appends after whatever keys are present. The row for `map` has the flags true, false,
  // true, false.
  EXPECT_EQ(json::to_string(tools[2]),
            R"({"name":"map","title":"Map the port","annotations":{"title":"Map the port",)"
            R"("readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,)"
            R"("openWorldHint":false}})");
}

// The dispatcher takes exactly the catalogue's tools, and an arm called with no arguments asks
// for a required argument before it runs anything: the first one the catalogue lists, but for
// `profile` and `go`, which read their workload before the repository.
TEST(Catalogue, DispatcherTakesTheSameToolsAndRequiredArguments) {
  // Copied from the table in order, so the comparison below fails if the dispatcher lists the same
  // names in another order.
  std::vector<std::string_view> catalogued;
  for (const ToolAnnotation& row : TOOL_ANNOTATIONS) {
    catalogued.push_back(row.name);
  }
  const auto names = tool_names();
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), catalogued);

  // Throws if it is reached, so a tool that starts its command without its required argument shows
  // up as a wrong message in the `catch` below, with the tool's name in it.
  const CommandRunner never = [](std::string_view name, const cli::Commands&) -> int {
    throw std::runtime_error("ran " + std::string(name));
  };
  const json::Value tools = mcp_tool_table();
  for (const json::Value& tool : tools.as_array()) {
    const std::string& name = tool.as_object().at("name").as_string();
    const json::Value* required = tool.as_object().at("inputSchema").find("required");
    // Skips the tool with no required argument, since there is no missing key for it to report.
    if (required == nullptr) {
      continue;
    }
    // For `bridge`, which requires `root` and `unit`, the expected message names `root`. `go`
    // lists `root` before `command` too, but there the message has to name `command`.
    const std::string first = name == "profile" || name == "go"
                                  ? std::string("command")
                                  : required->as_array().front().as_string();
    try {
      call_tool(name, json::Object{}, never);
      // Reached only when the call returns normally. It records the failure without ending the
      // loop, so the remaining tools are still checked.
      ADD_FAILURE() << name << " ran with no arguments";
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), "missing `" + first + "`") << name;
    }
  }
}

}  // namespace
}  // namespace zelvane::mcp
