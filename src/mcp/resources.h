// The skill documents served as resources under skill://zelvane/ and as the one skill of the
// skills extension, with per-document digests and cache hints.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"

namespace zelvane::mcp {

/// A JSON-RPC error of a method: its code and message.
struct MethodError {
  int code = 0;
  std::string message;
};

/// The result of a method, or its error.
using MethodOutcome = std::variant<json::Value, MethodError>;

inline constexpr std::string_view kSkillUriPrefix = "skill://zelvane/";

/// The text of the skill document at `path` (exact bytes), or none.
std::optional<std::string_view> skill_file(std::string_view path);

/// "sha256:" and the 64 lower-case hex digits of the SHA-256 of `text`.
std::string skill_digest(std::string_view text);

/// Appends `resultType`, `ttlMs` and `cacheScope` to a result object.
void add_cache_meta(json::Object& result);

/// The `resources/list` result.
json::Value list_resources();
/// The `resources/read` result for `params`; -32002 for a URI that names no document.
MethodOutcome read_resource(const json::Value& params);
/// The `skills/list` result.
json::Value list_skills();
/// The `skills/get` result for `params`; -32602 for any URI but the skill's.
MethodOutcome get_skill(const json::Value& params);

}  // namespace zelvane::mcp
