/*
 * Checks the resource and skill results against `skill_files()` itself, so document texts are not
 * repeated here. `read` feeds JSON text to `read_resource`, `error_of` flattens an outcome to one
 * comparable string, and `cache_hints` does the same for the trailing cache members. The tests
 * cover reading back each listed document, refusing near-miss URIs, and the skill entry's digests
 * and sizes.
 */
#include "mcp/resources.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <variant>

#include "base/hash.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/skills.h"

namespace zelvane::mcp {
namespace {

MethodOutcome read(std::string_view params) {
  return read_resource(json::parse(params));
}

// A success gives `no error` instead of throwing, so a wrong outcome shows up as a text mismatch.
std::string error_of(const MethodOutcome& outcome) {
  const auto* error = std::get_if<MethodError>(&outcome);
  return error == nullptr ? "no error" : fmt::format("{} {}", error->code, error->message);
}

// The last three keys of a result object.
std::string cache_hints(const json::Value& result) {
  const json::Object& object = result.as_object();
  std::string keys;
  // Needs at least three members, and also pins their order: hints placed anywhere but last would
  // change the text.
  for (auto it = object.end() - 3; it != object.end(); ++it)
    keys += it->first + "=" + json::to_string(it->second) + " ";
  return keys;
}

TEST(SkillResources, EveryDocumentIsListedAndReadByItsExactUri) {
  const json::Value list = list_resources();
  const json::Array& entries = list.find("resources")->as_array();
  ASSERT_EQ(entries.size(), skill_files().size());
  EXPECT_EQ(
      json::to_string(entries.front()),
      R"({"uri":"skill://zelvane/SKILL.md","name":"zelvane/SKILL.md","mimeType":"text/markdown"})");
  // One member means the list carries no cache hints, unlike the read results below.
  EXPECT_EQ(list.as_object().size(), 1u);

  for (const SkillFile& file : skill_files()) {
    const std::string uri = fmt::format("skill://zelvane/{}", file.path);
    const MethodOutcome outcome = read(fmt::format(R"({{"uri": "{}"}})", uri));
    ASSERT_TRUE(std::holds_alternative<json::Value>(outcome)) << uri;
    const json::Value& result = std::get<json::Value>(outcome);
    const json::Value& contents = result.find("contents")->as_array().at(0);
    EXPECT_EQ(contents.find("uri")->as_string(), uri);
    EXPECT_EQ(contents.find("text")->as_string(), file.text);
    EXPECT_EQ(cache_hints(result), R"(resultType="complete" ttlMs=300000 cacheScope="public" )");
  }
}

TEST(SkillResources, AnythingButAnExactPathIsNotFound) {
  // After the prefix is cut, the first four leave `languages/ts.md`, an empty path, `skill.md` and
  // `/SKILL.md`, none an exact match. A numeric `uri` and null params both count as an empty URI.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"uri": "skill://zelvane/languages/ts.md"})",
       "-32002 resource not found: `skill://zelvane/languages/ts.md`"},
      {R"({"uri": "skill://zelvane/"})", "-32002 resource not found: `skill://zelvane/`"},
      {R"({"uri": "skill://zelvane/skill.md"})",
       "-32002 resource not found: `skill://zelvane/skill.md`"},
      {R"({"uri": "skill://zelvane//SKILL.md"})",
       "-32002 resource not found: `skill://zelvane//SKILL.md`"},
      {R"({"uri": 5})", "-32002 resource not found: ``"},
      {"null", "-32002 resource not found: ``"},
  };
  for (const auto& [params, want] : cases)
    EXPECT_EQ(error_of(read(params)), want) << params;
  EXPECT_EQ(error_of(get_skill(json::parse(R"({"uri": "skill://zelvane/whole-app.md"})"))),
            "-32602 no skill at `skill://zelvane/whole-app.md`");
  EXPECT_EQ(error_of(get_skill(json::Value())), "-32602 no skill at ``");
}

TEST(SkillResources, TheSkillEntryDigestsEveryDocument) {
  const json::Value listed = list_skills();
  const MethodOutcome got = get_skill(json::parse(R"({"uri": "skill://zelvane/SKILL.md"})"));
  ASSERT_TRUE(std::holds_alternative<json::Value>(got));
  // Refers into `got`, which must stay alive and unchanged for the rest of the test.
  const json::Value& skill = *std::get<json::Value>(got).find("skill");
  EXPECT_EQ(listed.find("skills")->as_array().at(0), skill);
  EXPECT_EQ(cache_hints(listed), R"(resultType="complete" ttlMs=300000 cacheScope="public" )");

  const json::Object& front = skill.find("frontmatter")->as_object();
  // Pins the front matter to two keys in this order; the description's wording is left free.
  ASSERT_EQ(front.size(), 2u);
  EXPECT_EQ(front.begin()->first, "name");
  EXPECT_EQ(front.begin()->second.as_string(), "zelvane");
  EXPECT_EQ((front.begin() + 1)->first, "description");

  const json::Array& resources = skill.find("resources")->as_array();
  ASSERT_EQ(resources.size(), skill_files().size());
  for (size_t i = 0; i < resources.size(); ++i) {
    // Entries are matched by index, so the skill must list its documents in `skill_files()` order.
    const std::string_view text = skill_files()[i].text;
    EXPECT_EQ(resources[i].find("digest")->as_string(), "sha256:" + sha256_hex(text));
    EXPECT_EQ(resources[i].find("size")->as_u64(), text.size());
  }
}

}  // namespace
}  // namespace zelvane::mcp
