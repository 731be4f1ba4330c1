/*
 * Publishes the documents of `skill_files()` in two forms: as separate resources, and as one skill
 * entry that lists them all with digest and size. Listing builds each URI as prefix plus path;
 * reading strips the same prefix and looks the rest up by exact match, so a listed URI can be read
 * back. The results of reading and of both skill methods get the cache members last;
 * `resources/list` goes without them.
 */
#include "mcp/resources.h"

#include <fmt/format.h>

#include <utility>

#include "base/hash.h"
#include "base/text.h"
#include "mcp/skills.h"

namespace zelvane::mcp {
namespace {

constexpr std::string_view kMarkdown = "text/markdown";
// Must stay `kSkillUriPrefix` plus `SKILL.md`, or the skill's URI would no longer match that
// document's resource URI.
constexpr std::string_view kSkillUri = "skill://zelvane/SKILL.md";

std::string uri_of(const SkillFile& file) {
  return fmt::format("{}{}", kSkillUriPrefix, file.path);
}

// `params.uri` when it is a string, else the empty text.
std::string uri_param(const json::Value& params) {
  const json::Value* uri = params.find("uri");
  return uri != nullptr && uri->is_string() ? uri->as_string() : std::string();
}

// The `key: value` lines of SKILL.md's front matter, each value a string.
json::Object front_matter() {
  json::Object out;
  std::string_view text = skill_file("SKILL.md").value_or("");
  // Skips the opening `---` and its line feed by length alone; a text under four bytes gives an
  // empty object.
  text = text.size() >= 4 ? text.substr(4) : std::string_view();
  // The block ends before the next line that starts with `---`; with no such line the result is
  // empty.
  const size_t end = text.find("\n---");
  const std::string_view block =
      end == std::string_view::npos ? std::string_view() : text.substr(0, end);
  if (block.empty()) return out;
  for (std::string_view line : split_on(block, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Splitting at the first colon keeps later ones in the value: `description: a: b` gives
    // `description` and `a: b`. A repeated key keeps its last value.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.insert_or_assign(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
  }
  return out;
}

json::Value skill_entry() {
  json::Array resources;
  for (const SkillFile& file : skill_files()) {
    resources.push_back(json::Object{
        {"uri", uri_of(file)},
        {"digest", skill_digest(file.text)},
        {"size", file.text.size()},
    });
  }
  return json::Object{
      {"uri", kSkillUri},
      {"frontmatter", front_matter()},
      {"resources", std::move(resources)},
  };
}

}  // namespace

std::optional<std::string_view> skill_file(std::string_view path) {
  for (const SkillFile& file : skill_files())
    if (file.path == path) return file.text;
  return std::nullopt;
}

std::string skill_digest(std::string_view text) {
  return "sha256:" + sha256_hex(text);
}

void add_cache_meta(json::Object& result) {
  result.insert_or_assign("resultType", "complete");
  result.insert_or_assign("ttlMs", 300000);
  result.insert_or_assign("cacheScope", "public");
}

json::Value list_resources() {
  json::Array entries;
  for (const SkillFile& file : skill_files()) {
    entries.push_back(json::Object{
        {"uri", uri_of(file)},
        {"name", fmt::format("zelvane/{}", file.path)},
        {"mimeType", kMarkdown},
    });
  }
  return json::Object{{"resources", std::move(entries)}};
}

MethodOutcome read_resource(const json::Value& params) {
  const std::string uri = uri_param(params);
  std::optional<std::string_view> text;
  if (uri.starts_with(kSkillUriPrefix)) text = skill_file(uri.substr(kSkillUriPrefix.size()));
  if (!text) return MethodError{-32002, fmt::format("resource not found: `{}`", uri)};
  json::Object result{{"contents", json::Array{json::Object{
                                       {"uri", uri},
                                       {"mimeType", kMarkdown},
                                       {"text", *text},
                                   }}}};
  add_cache_meta(result);
  return json::Value(std::move(result));
}

json::Value list_skills() {
  json::Object result{{"skills", json::Array{skill_entry()}}};
  add_cache_meta(result);
  return result;
}

MethodOutcome get_skill(const json::Value& params) {
  const std::string uri = uri_param(params);
  // The URIs of the skill's other documents are refused here, though `resources/read` serves them.
  if (uri != kSkillUri) return MethodError{-32602, fmt::format("no skill at `{}`", uri)};
  json::Object result{{"skill", skill_entry()}};
  add_cache_meta(result);
  return json::Value(std::move(result));
}

}  // namespace zelvane::mcp
