#include "app_record/http_probes.h"

#include <gtest/gtest.h>

namespace zelvane::app_record {
namespace {

http::HttpInput request(std::string path, std::optional<std::string> body = std::nullopt) {
  http::HttpInput input;
  input.path = std::move(path);
  input.body = std::move(body);
  return input;
}

std::vector<std::string> paths_of(const std::vector<http::HttpInput>& inputs) {
  std::vector<std::string> paths;
  for (const http::HttpInput& input : inputs)
    paths.push_back(input.path);
  return paths;
}

TEST(HttpProbes, ProbeValuesFollowTheFormOfTheSample) {
  struct Case {
    std::string sample;
    std::size_t count;
    std::string first;
  };
  for (const Case& c :
       std::vector<Case>{{"42", 8, "-7"},
                         {"-3", 8, "-7"},
                         {"170141183460469231731687303715884105728", 10, "h\u00e9llo w\u00f6rld"},
                         {"-", 10, "h\u00e9llo w\u00f6rld"},
                         {"1.5", 7, "-0.0"},
                         {"2e3", 7, "-0.0"},
                         {"1e", 10, "h\u00e9llo w\u00f6rld"},
                         {"abc", 10, "h\u00e9llo w\u00f6rld"}}) {
    const std::vector<std::string> values = probe_values_for(c.sample);
    EXPECT_EQ(values.size(), c.count) << c.sample;
    EXPECT_EQ(values.front(), c.first) << c.sample;
  }
}

TEST(HttpProbes, PercentCoding) {
  EXPECT_EQ(percent_encode_component("a b/\u00e9~"), "a%20b%2F%C3%A9~");
  EXPECT_EQ(percent_decode_lossy("a%20b+%c3%A9%zz%4"), "a b+\u00e9%zz%4");
  EXPECT_EQ(percent_decode_lossy("%FF"), "\ufffd");
}

TEST(HttpProbes, TrapGroupsVarySegmentsQueryValuesAndBodies) {
  // The first named segment is never varied; a probe equal to the sample is left out.
  EXPECT_TRUE(http_trap_groups(request("/users")).empty());
  const auto users42 = http_trap_groups(request("/users/42"));
  ASSERT_EQ(users42.size(), 1u);
  EXPECT_EQ(users42[0].size(), 8u);
  EXPECT_EQ(http_trap_groups(request("/users/0"))[0].size(), 7u);

  const auto query = http_trap_groups(request("/s?q=hi&flag&n=%31"));
  ASSERT_EQ(query.size(), 2u);
  EXPECT_EQ(query[0][0].path, "/s?q=h%C3%A9llo%20w%C3%B6rld&flag&n=%31");
  EXPECT_EQ(query[1][0].path, "/s?q=hi&flag&n=-7");

  const auto api = path_segment_variants({"42", "0", "a b"}, "42", {"", "api", "users", "42"}, 3,
                                         request("/api/users/42?x=1"), std::string("x=1"));
  EXPECT_EQ(paths_of(api), (std::vector<std::string>{"/api/users/0?x=1", "/api/users/a%20b?x=1"}));

  const auto number_body = http_trap_groups(request("/p", "5"));
  ASSERT_EQ(number_body.size(), 1u);
  EXPECT_EQ(number_body[0].size(), 4u);
  const auto array_body = http_trap_groups(request("/p", "[1]"));
  ASSERT_EQ(array_body[0].size(), 2u);
  EXPECT_EQ(*array_body[0][0].body, R"({"zebra":1,"apple":2,"10":3,"2":4,"é":5,"Apple":6})");
}

TEST(HttpProbes, SensitiveHeadersAreStripped) {
  std::map<std::string, std::string> headers = {
      {"Cookie", "a"},   {"X-Api-Key", "k"},    {"x-session-id", "s"}, {"Authorization", "t"},
      {"Accept", "*/*"}, {"Content-Type", "x"}, {"X-CSRF-Token", "c"}};
  strip_sensitive_headers(headers);
  EXPECT_EQ(headers,
            (std::map<std::string, std::string>{{"Accept", "*/*"}, {"Content-Type", "x"}}));
}

TEST(HttpProbes, ServerCommandGetsItsPort) {
  EXPECT_EQ(expand_server_command({"--port={port}", "{port}-{port}"}, "/nonexistent", 8123),
            (std::vector<std::string>{"--port=8123", "8123-8123"}));
}

}  // namespace
}  // namespace zelvane::app_record
