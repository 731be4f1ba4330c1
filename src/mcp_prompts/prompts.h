// The two prompts that start a coding agent on the workflow: port one unit, or port a whole
// app. Each turns into one user message: a task sentence, the skill's guides and the
// repository's port rules.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"

namespace zelvane::mcp_prompts {

/// One skill document: its path in the skill ("SKILL.md", "languages/go.md") and its text.
struct PromptDocument {
  std::string_view path;
  std::string_view text;
};

/// The names of the language guides ("languages/<name>.md"), in document order.
std::vector<std::string_view> skill_language_names(std::span<const PromptDocument> documents);

/// The `prompts/list` result.
json::Value list_prompts(std::span<const PromptDocument> documents);

/// The `prompts/get` result, or the message of its refusal (sent with code -32602).
std::variant<json::Value, std::string> get_prompt(std::string_view name,
                                                  const json::Value& arguments,
                                                  std::span<const PromptDocument> documents);

/// A document without its leading front matter, trimmed.
std::string_view document_body(std::string_view text);

}  // namespace zelvane::mcp_prompts
