/*
 * Builds the `tools/list` answer from an embedded JSON text and the compiled-in annotation table.
 * `mcp_tool_table` parses the text and adds the shared `crate` property, `merge_tool_annotations`
 * adds titles and hints by name, and `tools_list` runs the two in that order. Key order is part of
 * the result, so members are inserted in the order clients should see them.
 */
#include "mcp/catalogue.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/embedded.h"
#include "json/read.h"

namespace zelvane::mcp {
namespace {

// The tools whose first argument is the folder of a generated unit crate. Their entries in
// tools.json leave the property out; it is built once here and copied into each.
constexpr std::string_view kCrateTools[] = {
    "refresh", "record", "build", "diff",   "enable",  "disable",
    "report",  "bench",  "fuzz",  "shadow", "package", "gate",
};

json::Value crate_property() {
  return json::Object{{"type", "string"},
                      {"description", "Folder of the generated crate (holds zelvane.json)."}};
}

bool takes_crate(std::string_view name) {
  return std::find(std::begin(kCrateTools), std::end(kCrateTools), name) != std::end(kCrateTools);
}

// Puts `crate` first among the schema's properties.
void insert_crate_property(json::Object& schema, const json::Value& crate) {
  json::Object properties;
  properties.insert_or_assign("crate", crate);
  if (json::Value* rest = schema.find("properties")) {
    for (auto& [key, value] : rest->as_object()) {
      properties.insert_or_assign(key, std::move(value));
    }
  }
  schema.insert_or_assign("properties", std::move(properties));
}

}  // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed.
const ToolAnnotation* find_tool_annotation(std::string_view name) {
  for (const ToolAnnotation& row : TOOL_ANNOTATIONS) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

// Each call parses the text anew, so the caller owns the result and may change or move from it.
json::Value mcp_tool_table() {
  const json::Value crate = crate_property();
  json::Value tools = json::parse(template_text(Template::kMcpToolsJson));
  for (json::Value& tool : tools.as_array()) {
    if (takes_crate(tool.as_object().at("name").as_string())) {
      insert_crate_property(tool.as_object().at("inputSchema").as_object(), crate);
    }
  }
  return tools;
}

void merge_tool_annotations(json::Array& tools) {
  for (json::Value& tool : tools) {
    const json::Value* name = tool.find("name");
    // A missing or non-string name becomes an empty view, which matches no row, so the entry is
    // skipped.
    const std::string_view text = name != nullptr && name->is_string()
                                      ? std::string_view(name->as_string())
                                      : std::string_view();
    const ToolAnnotation* row = find_tool_annotation(text);
    if (row == nullptr || !tool.is_object()) {
      continue;
    }
    // Both keys are new to a catalogue entry and so land after `inputSchema`; the title is stored
    // twice, here and among the annotations.
    tool["title"] = row->title;
    tool["annotations"] = json::Object{
        {"title", row->title},
        {"readOnlyHint", row->read_only},
        {"destructiveHint", row->destructive},
        {"idempotentHint", row->idempotent},
        {"openWorldHint", row->open_world},
    };
  }
}

json::Array tools_list() {
  json::Array tools = std::move(mcp_tool_table().as_array());
  merge_tool_annotations(tools);
  return tools;
}

json::Value tools_list_result() {
  return json::Object{{"tools", tools_list()}};
}

}  // namespace zelvane::mcp
